#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMCursor;
class TQLMTable;
class TQLMVariant;

// Appends the rows of a statement's result to its result table. A temporary
// result table that nobody watches, whose fields all hold integers, 8-bit
// text or 8-byte floats, gets each row written into its cursor's record
// buffer and inserted by the cursor: the bytes and errors the table's
// dataset would produce for such values, without the dataset's record
// buffers, value conversions and the read-back after each post. Every other
// row (a value of another type than its field's, any other table) goes
// through the dataset's Insert and Post.
class TQLMResultRowWriter {
public:
    // `fieldCount` values per row, for the table's fields in order.
    TQLMResultRowWriter(TQLMTable& table, int32_t fieldCount);
    ~TQLMResultRowWriter();
    TQLMResultRowWriter(const TQLMResultRowWriter&) = delete;
    TQLMResultRowWriter& operator=(const TQLMResultRowWriter&) = delete;

    TQLMTable& Table() const noexcept { return table_; }
    // The values of the next row, to be filled by the caller.
    TQLMVariant& Value(int32_t field) { return *values_[static_cast<size_t>(field)]; }
    // Inserts the row of the values set.
    void Append();

private:
    bool CanWriteDirectly() const;
    bool RowFitsFields() const;
    void AppendToCursor();
    void AppendThroughDataSet();

    TQLMTable& table_;
    TQLMCursor* cursor_ = nullptr;
    bool direct_ = false;
    std::vector<std::unique_ptr<TQLMVariant>> values_;
    std::vector<int> fieldTypes_;
    std::string record_;
};
