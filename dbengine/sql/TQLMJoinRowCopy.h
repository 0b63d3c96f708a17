#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TQLMVariant;

// Values of some columns of a join's inner rows, row after row in one block,
// so that the columns read after a probe come from the block and not from
// the inner table's pages. A column's values share one type and, when not
// null, one size of a few bytes (a number, a date, a text of a fixed width),
// so that a value takes a null flag and its bytes; a value of another type
// or size is refused.
class TQLMJoinRowCopy {
public:
    // Per column, the most bytes a value may have.
    explicit TQLMJoinRowCopy(const std::vector<int32_t>& capacities);

    void Reserve(size_t rows);
    // A new row; its values follow, one Put per column.
    void AddRow();
    // False, keeping nothing, when the value does not fit its column.
    bool Put(size_t column, const TQLMVariant& value);
    // The value as Put took it: its type, bytes and null.
    void Get(size_t row, size_t column, TQLMVariant& value) const;
    // Asks for the row's values to be brought into the cache.
    void Prefetch(size_t row) const noexcept { __builtin_prefetch(bytes_.data() + row * width_); }

private:
    struct TColumn {
        size_t offset;     // of its null flag in a row; the bytes follow
        int32_t capacity;  // bytes
        int type = -1;     // taken from the first value
        int32_t size = -1; // taken from the first value that is not null
    };
    std::vector<TColumn> columns_;
    size_t width_ = 0;
    std::vector<uint8_t> bytes_;
};
