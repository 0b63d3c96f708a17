#include "dbengine/sql/TQLMGroupRow.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/TQLMAO.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kNullSize = 0xFFFFFFFF;
constexpr size_t kHead = 1 + sizeof(uint32_t);

} // namespace

void TQLMGroupRow::SetColumns(const std::vector<int32_t>& columns, int32_t inputColumns) {
    columns_.clear();
    placeOf_.assign(static_cast<size_t>(std::max(inputColumns, 0)), -1);
    for (const int32_t column : columns) {
        int32_t& place = placeOf_.at(static_cast<size_t>(column));
        if (place >= 0)
            continue;
        place = static_cast<int32_t>(columns_.size());
        columns_.push_back(column);
    }
    loaded_.clear();
    for (size_t i = 0; i < columns_.size(); ++i)
        loaded_.push_back(std::make_unique<TQLMVariant>());
    shown_.assign(columns_.size(), TView{});
}

void TQLMGroupRow::Load(TQLMAO& input) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        TQLMVariant& value = *loaded_[i];
        input.GetColumnValue(value, columns_[i], true);
        TView& view = shown_[i];
        view.Type = value.DataType();
        view.Null = value.IsNull();
        view.Data = static_cast<const uint8_t*>(value.Data());
        view.Size = value.DataSize();
    }
}

size_t TQLMGroupRow::Size() const noexcept {
    size_t size = 0;
    for (const TView& view : shown_)
        size += kHead + (view.Null ? 0 : static_cast<size_t>(view.Size));
    return size;
}

void TQLMGroupRow::WriteTo(uint8_t* to) const noexcept {
    for (const TView& view : shown_) {
        const uint32_t size = view.Null ? kNullSize : static_cast<uint32_t>(view.Size);
        to[0] = static_cast<uint8_t>(view.Type);
        std::memcpy(to + 1, &size, sizeof size);
        to += kHead;
        if (!view.Null && view.Size > 0) {
            std::memcpy(to, view.Data, static_cast<size_t>(view.Size));
            to += view.Size;
        }
    }
}

void TQLMGroupRow::Write(std::string& out) const {
    const size_t at = out.size();
    out.resize(at + Size());
    WriteTo(reinterpret_cast<uint8_t*>(out.data() + at));
}

void TQLMGroupRow::Show(const uint8_t* bytes, size_t size) {
    const uint8_t* end = bytes + size;
    for (TView& view : shown_) {
        if (static_cast<size_t>(end - bytes) < kHead)
            throw EQLMException(11671, "Invalid group row");
        uint32_t stored = 0;
        std::memcpy(&stored, bytes + 1, sizeof stored);
        view.Type = bytes[0];
        view.Null = stored == kNullSize;
        view.Data = bytes + kHead;
        view.Size = view.Null ? 0 : static_cast<int32_t>(stored);
        bytes += kHead + static_cast<size_t>(view.Size);
        if (bytes > end)
            throw EQLMException(11671, "Invalid group row");
    }
}

bool TQLMGroupRow::Get(int32_t inputColumn, TQLMVariant& value) const {
    if (PlaceOf(inputColumn) < 0)
        return false;
    const TView& view = shown_[static_cast<size_t>(PlaceOf(inputColumn))];
    if (view.Null)
        value.Clear(view.Type);
    else
        value.SetBuffer(view.Data, view.Size, view.Type, true);
    return true;
}
