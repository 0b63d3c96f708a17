/*
 * Packs the values of several fixed-width columns, row after row, into one byte vector, where each
 * value takes a null flag byte followed by its bytes. AddRow appends a zeroed row and Put fills it
 * one column at a time, so Put needs AddRow first; Get reads any row already written.
 */
#include "dbengine/sql/TQLMJoinRowCopy.h"

#include "dbengine/base/TQLMVariant.h"

#include <cstring>

// Each column takes one flag byte plus its capacity: capacities {4, 8} give offsets 0 and 5 and a
// row width of 14.
TQLMJoinRowCopy::TQLMJoinRowCopy(const std::vector<int32_t>& capacities) {
    for (int32_t capacity : capacities) {
        columns_.push_back({width_, capacity});
        width_ += 1 + static_cast<size_t>(capacity);
    }
}

void TQLMJoinRowCopy::Reserve(size_t rows) {
    bytes_.reserve(rows * width_);
}

void TQLMJoinRowCopy::AddRow() {
    bytes_.resize(bytes_.size() + width_);
}

bool TQLMJoinRowCopy::Put(size_t column, const TQLMVariant& value) {
    TColumn& kept = columns_[column];
    // The first value seen fixes the column's type, and the first non-null value fixes its size.
    if (kept.type < 0)
        kept.type = value.DataType();
    const bool null = value.IsNull();
    if (!null && kept.size < 0)
        kept.size = value.DataSize();
    if (value.DataType() != kept.type ||
        (!null && (value.DataSize() != kept.size || kept.size <= 0 || kept.size > kept.capacity)))
        return false;
    uint8_t* place = bytes_.data() + bytes_.size() - width_ + kept.offset;
    place[0] = null ? 1 : 0;
    if (!null)
        std::memcpy(place + 1, value.Data(), static_cast<size_t>(kept.size));
    return true;
}

void TQLMJoinRowCopy::Get(size_t row, size_t column, TQLMVariant& value) const {
    const TColumn& kept = columns_[column];
    const uint8_t* place = bytes_.data() + row * width_ + kept.offset;
    if (place[0] != 0)
        value.Clear(kept.type);
    else
        value.SetBuffer(place + 1, kept.size, kept.type, true);
}
