#pragma once

#include "dbengine/base/TQLMCompressedBLOBDescriptor.h"
#include "dbengine/base/TQLMStoredBlob.h"
#include "dbengine/base/TQLMVariant.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TQLMAO;

// The values of one input row that a GROUP BY reads: those of its grouped
// columns and of the columns its aggregates, expressions and shown columns
// read. Loaded from the input's current row, written as bytes (a group's
// last row in its slot, a row handed to the sort) and shown again from
// such bytes, so that a group's rows are read from where they were kept
// rather than from the input at random.
//
// Bytes: per column its base type (a byte) and its size (four bytes, all
// ones for NULL), then the value's bytes as the variant holds them. A value
// kept as stored (KeepStored) has the type's top bit set and its stored form
// as bytes: its block count and read size (eight bytes each), then the
// stored bytes.
class TQLMGroupRow {
public:
    // The input columns (the first of each); `inputColumns` is how many the
    // input has.
    void SetColumns(const std::vector<int32_t>& columns, int32_t inputColumns);
    const std::vector<int32_t>& Columns() const noexcept { return columns_; }
    // The place of an input column among the columns; -1 where it is not one.
    int32_t PlaceOf(int32_t inputColumn) const noexcept {
        return inputColumn >= 0 && static_cast<size_t>(inputColumn) < placeOf_.size()
                   ? placeOf_[static_cast<size_t>(inputColumn)]
                   : -1;
    }

    // The BLOB or MEMO value at `place` is kept as the input stores it,
    // where it reads so (TQLMAO::ReadStoredColumn) with `settings`: a value
    // that goes on as stored is then not compressed again. Until the next
    // SetColumns.
    void KeepStored(size_t place, const TQLMCompressedBLOBDescriptor& settings);
    // Reads the columns from the input's current row.
    void Load(TQLMAO& input);
    // The value of the row loaded, by its place among the columns.
    const TQLMVariant& Loaded(size_t place) const { return *loaded_[place]; }
    // Appends the row shown (loaded or shown from bytes) as bytes.
    void Write(std::string& out) const;
    // The bytes Write appends, and the same written at `to`.
    size_t Size() const noexcept;
    void WriteTo(uint8_t* to) const noexcept;
    // Shows the row written as `bytes`, which stay where they are until the
    // next Show or Load.
    void Show(const uint8_t* bytes, size_t size);
    void Show(const std::string& bytes) {
        Show(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // The shown row's value of the input column into `value`; false for a
    // column that is not among them.
    bool Get(int32_t inputColumn, TQLMVariant& value) const;
    // The shown row's value at `place` as stored; false where it is kept as
    // a value.
    struct TStored {
        int64_t BlockCount = 0;
        int64_t UncompressedSize = 0;
        std::string_view Bytes;
    };
    bool Stored(size_t place, TStored& stored) const;

private:
    struct TView {
        int Type = 0;
        bool Null = true;
        const uint8_t* Data = nullptr;
        int32_t Size = 0;
    };
    std::vector<int32_t> columns_;
    // Per input column, its place among the columns (-1: not read).
    std::vector<int32_t> placeOf_;
    std::vector<std::unique_ptr<TQLMVariant>> loaded_;
    std::vector<TView> shown_;
    // Whether any value is kept as stored; per place, whether its value is
    // and with which settings, and the stored form loaded (as bytes).
    bool keptStored_ = false;
    std::vector<uint8_t> keepsStored_;
    std::vector<TQLMCompressedBLOBDescriptor> storedSettings_;
    std::vector<std::string> storedLoaded_;
    TQLMStoredBlob read_;

    // Loads the value at `place` as stored; false where the input does not
    // read it so with the settings kept.
    bool LoadStored(TQLMAO& input, size_t place);
    void GetStored(size_t place, TQLMVariant& value) const;
};
