#pragma once

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/QLMStoredCopy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDataSet;

// The rows of an engine dataset (a statement's result) copied into a table
// from the bytes the source's cursor reads, column by column, without the
// field values of either dataset: each copied column has its field's type
// and size in the table and copies as bytes (QLMStoredCopy), or is a BLOB
// or MEMO column whose plain value is read whole. The row so built holds
// the bytes the field assignments would have put there, and is posted with
// the same checks (TQLMDataSet::PostNewInPlace).
//
// A row whose value would not go so (a BLOB value that is not plain or
// does not read, an integer outside what its field takes, which the field
// way logs and leaves null, an empty text that is not null, which the field
// way makes null) is refused before anything of it is written: the caller
// copies it the field way.
class TQLMStoredRowCopy {
public:
    // The copy of each field of `source` into the field of `destination`
    // that `targets` names for it (an index among its fields; -1 or no
    // entry: none), as CopyDataSetRecords maps them; null where rows cannot
    // be copied so (see TQLMDataSet::AppendsInPlace; a pair of columns that
    // differ in type or size, a type not copied as bytes, a source whose
    // rows cannot be read below it).
    static std::unique_ptr<TQLMStoredRowCopy> Plan(TDataSet& source, TQLMDataSet& destination,
                                                   const std::vector<int>& targets);

    TQLMDataSet& Source() const noexcept { return source_; }
    // Whether rows may still go so after others' code ran (an event handler
    // may have set events since).
    bool StillHolds(const TQLMDataSet& destination) const;
    // Takes `row` (the source cursor's bytes) as the next row: reads its
    // BLOB values and checks its integers; false where the row is to go the
    // field way. The row's bytes must stay until Write.
    bool Take(const uint8_t* row);
    // Writes the columns of the row taken into `native`, a new row of the
    // destination as TQLMDataSet::StartRowInPlace starts it: a null value
    // leaves the column as it started.
    void Write(std::string& native) const;
    // The row's BLOB values, by the destination's field (empty: null).
    const std::vector<std::string>& Blobs() const noexcept { return blobs_; }
    // The destination's fields its post looks at.
    const TQLMDataSet::TNewRowFields& NewRowFields() const noexcept { return newRowFields_; }

private:
    // An integer column whose field takes fewer values than its type holds.
    struct TRangeCheck {
        int32_t from = 0;
        int32_t fromNullByte = 0;
        uint8_t fromNullMask = 0;
        int type = 0;
        int64_t low = 0;
        int64_t high = 0;
    };
    struct TBlobColumn {
        int32_t tableNo = 0; // in the source's table field list
        int32_t fromNullByte = 0;
        uint8_t fromNullMask = 0;
        size_t field = 0; // the destination's
    };

    TQLMStoredRowCopy(TQLMDataSet& source, size_t fields);
    static bool Applies(const TQLMDataSet& source, const TQLMDataSet& destination);
    bool AddColumn(const TQLMDataSet& destination, int sourceField, int target);

    TQLMDataSet& source_;
    std::vector<TQLMColumnCopy> columns_;
    std::vector<size_t> texts_; // the text columns among them
    std::vector<TRangeCheck> ranges_;
    std::vector<TBlobColumn> blobColumns_;
    std::vector<std::string> blobs_;
    TQLMDataSet::TNewRowFields newRowFields_;
    const uint8_t* row_ = nullptr;
};
