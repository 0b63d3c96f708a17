#include "dbengine/sql/TQLMJoinRowCopy.h"

#include "dbengine/base/TQLMVariant.h"

#include <cstring>

namespace {

constexpr size_t kAlignment = alignof(int64_t);

size_t Aligned(size_t size) {
    return (size + kAlignment - 1) / kAlignment * kAlignment;
}

} // namespace

TQLMJoinRowCopy::TQLMJoinRowCopy(const std::vector<int32_t>& capacities) : capacities_(capacities) {
    for (int32_t capacity : capacities_) {
        offsets_.push_back(width_);
        width_ += Aligned(sizeof(THeader) + static_cast<size_t>(capacity));
    }
}

void TQLMJoinRowCopy::Reserve(size_t rows) {
    bytes_.reserve(rows * width_);
}

void TQLMJoinRowCopy::AddRow() {
    bytes_.resize(bytes_.size() + width_);
}

bool TQLMJoinRowCopy::Put(size_t column, const TQLMVariant& value) {
    const bool null = value.IsNull();
    const int32_t size = null ? 0 : value.DataSize();
    if (size > capacities_[column] || (!null && size <= 0))
        return false;
    uint8_t* place = bytes_.data() + bytes_.size() - width_ + offsets_[column];
    const THeader header{static_cast<uint8_t>(value.DataType()), static_cast<uint8_t>(null), size};
    std::memcpy(place, &header, sizeof header);
    if (size > 0)
        std::memcpy(place + sizeof header, value.Data(), static_cast<size_t>(size));
    return true;
}

void TQLMJoinRowCopy::Get(size_t row, size_t column, TQLMVariant& value) const {
    const uint8_t* place = bytes_.data() + row * width_ + offsets_[column];
    THeader header;
    std::memcpy(&header, place, sizeof header);
    if (header.null)
        value.Clear(header.type);
    else
        value.SetBuffer(place + sizeof header, header.size, header.type, true);
}
