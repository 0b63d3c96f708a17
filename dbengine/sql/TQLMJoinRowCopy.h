#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TQLMVariant;

// Values of some columns of a join's inner rows, row after row in one block,
// so that the columns read after a probe come from the block and not from
// the inner table's pages. Each column has room for values of a few bytes
// (a number, a date, a short text); a value that does not fit is refused.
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
    size_t RowCount() const noexcept { return width_ == 0 ? 0 : bytes_.size() / width_; }

private:
    struct THeader {
        uint8_t type;
        uint8_t null;
        int32_t size;
    };
    // Per column, where its header sits in a row; its bytes follow.
    std::vector<size_t> offsets_;
    std::vector<int32_t> capacities_;
    size_t width_ = 0;
    std::vector<uint8_t> bytes_;
};
