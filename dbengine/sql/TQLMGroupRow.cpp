/*
 * Loads the chosen input columns of the current row into variants and describes each as a view of
 * type, null flag, data and size. WriteTo turns the views into flat bytes, and Show points them at
 * such bytes again, so Get reads whichever row was shown last. SetColumns comes first, as it sizes
 * every per-place vector the other methods index. After Load the views borrow the variants and
 * storedLoaded_; after Show they borrow the caller's bytes; either way they last only until the
 * next Load, Show or SetColumns.
 */
#include "dbengine/sql/TQLMGroupRow.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMFieldDef.h"
#include "dbengine/sql/TQLMAO.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The size written for a NULL value; Show turns it back into Null with a size of 0.
constexpr uint32_t kNullSize = 0xFFFFFFFF;
// Each column has one type byte and a four-byte size, five bytes in all: a 4-byte integer takes 9
// bytes, a NULL takes 5.
constexpr size_t kHead = 1 + sizeof(uint32_t);
// A value kept as stored: its type with this bit, its sizes before the bytes.
constexpr int kStoredType = 0x80;
// The block count and uncompressed size that come before the stored bytes: 16 bytes.
constexpr size_t kStoredHead = 2 * sizeof(int64_t);

// The value of a stored form as the dataset gives its column's.
void TakeStoredValue(const TQLMStoredBlob& stored, const TQLMCompressedBLOBDescriptor& settings,
                     int type, TQLMVariant& value) {
    // Decodes the stored form with the settings, then gives the variant the decoded bytes under
    // the column's type.
    const std::string bytes = stored.Value(settings);
    value.Clear(type);
    value.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), type, true);
}

} // namespace

// A duplicate column keeps its first place, and placeOf_.at throws std::out_of_range for a column
// outside 0..inputColumns-1. Example: columns {3,1,3} with 5 input columns give columns_ {3,1} and
// placeOf_ {-1,1,-1,0,-1}.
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
    keptStored_ = false;
    keepsStored_.assign(columns_.size(), 0);
    storedSettings_.assign(columns_.size(), TQLMCompressedBLOBDescriptor{});
    storedLoaded_.assign(columns_.size(), std::string());
}

void TQLMGroupRow::KeepStored(size_t place, const TQLMCompressedBLOBDescriptor& settings) {
    keepsStored_.at(place) = 1;
    keptStored_ = true;
    storedSettings_[place] = settings;
}

bool TQLMGroupRow::LoadStored(TQLMAO& input, size_t place) {
    const TQLMFieldDef* def = input.ReadStoredColumn(columns_[place], read_);
    // An empty value reads as null, a value too large for a variant raises:
    // both as the column's value.
    if (def == nullptr || (def->DataType != bftBlob && def->DataType != bftMemo) ||
        !TQLMCompressedBLOBDescriptor::SettingsOf(*def).SameSettingsAs(storedSettings_[place]) ||
        read_.UncompressedSize <= 0 || read_.UncompressedSize > std::numeric_limits<int32_t>::max())
        return false;
    // The value is loaded too, so Loaded(place) answers as it does for a plain read.
    TakeStoredValue(read_, storedSettings_[place], def->DataType, *loaded_[place]);
    std::string& kept = storedLoaded_[place];
    // Layout: the block count, the uncompressed size, then the stored bytes; 100 stored bytes make
    // 116.
    kept.resize(kStoredHead + read_.Bytes.size());
    std::memcpy(kept.data(), &read_.BlockCount, sizeof(int64_t));
    std::memcpy(kept.data() + sizeof(int64_t), &read_.UncompressedSize, sizeof(int64_t));
    std::memcpy(kept.data() + kStoredHead, read_.Bytes.data(), read_.Bytes.size());
    TView& view = shown_[place];
    // The flag bit travels in the type byte that WriteTo writes, so Show and Get still know the
    // value is stored.
    view.Type = def->DataType | kStoredType;
    view.Null = false;
    view.Data = reinterpret_cast<const uint8_t*>(kept.data());
    view.Size = static_cast<int32_t>(kept.size());
    return true;
}

void TQLMGroupRow::Load(TQLMAO& input) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        // A stored read that is refused falls back to the ordinary value read.
        if (keptStored_ && keepsStored_[i] != 0 && LoadStored(input, i))
            continue;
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

// `to` must have room for Size() bytes; a non-NULL value of size 0 writes only its header.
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

// Reads as many columns as the last SetColumns gave. It throws 11671 when a header or a value runs
// past the end; bytes left after the last column are not checked.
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
    const auto place = static_cast<size_t>(PlaceOf(inputColumn));
    const TView& view = shown_[place];
    // The stored flag is tested before Null: a flagged view goes through Stored, which throws
    // 11671 for one that is NULL or shorter than its 16-byte head.
    if ((view.Type & kStoredType) != 0)
        GetStored(place, value);
    else if (view.Null)
        value.Clear(view.Type);
    else
        value.SetBuffer(view.Data, view.Size, view.Type, true);
    return true;
}

void TQLMGroupRow::GetStored(size_t place, TQLMVariant& value) const {
    TStored stored;
    Stored(place, stored);
    // The stored bytes are copied into a blob, and the type is passed on without the flag bit.
    const TQLMStoredBlob blob{stored.BlockCount, stored.UncompressedSize,
                              std::string(stored.Bytes)};
    TakeStoredValue(blob, storedSettings_[place], shown_[place].Type & ~kStoredType, value);
}

bool TQLMGroupRow::Stored(size_t place, TStored& stored) const {
    const TView& view = shown_.at(place);
    if ((view.Type & kStoredType) == 0)
        return false;
    if (view.Null || static_cast<size_t>(view.Size) < kStoredHead)
        throw EQLMException(11671, "Invalid group row");
    std::memcpy(&stored.BlockCount, view.Data, sizeof(int64_t));
    std::memcpy(&stored.UncompressedSize, view.Data + sizeof(int64_t), sizeof(int64_t));
    stored.Bytes = {reinterpret_cast<const char*>(view.Data) + kStoredHead,
                    static_cast<size_t>(view.Size) - kStoredHead};
    return true;
}
