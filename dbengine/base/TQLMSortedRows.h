#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The rows of a result table on their way through a sort on the keys of the
// index about to be built over them (TQLMCursor::SortRows). The operator that
// makes the rows holds it: it adds each row as it builds it, in the table's
// record layout, and once all have come has the sort store those it keeps,
// in key order, into the table; the index then built over those keys takes
// them in that order. Equal keys come in the order their rows came. While
// the sort lasts, a row that the table's cursor inserts (one the dataset's
// conversions built) comes to it as well; it must go before that cursor.
class TQLMSortedRows {
public:
    // What the sort stores of its rows in key order.
    struct TKept {
        // Rows of equal keys go into the index in the order they came, as the
        // sort stores them (else as a build row by row would place them).
        bool TiesInArrivalOrder = false;
        // Of each run of rows whose keys are equal, only the first.
        bool FirstOfEqualKeys = false;
        // So many of the rows kept go unstored before the first stored, and
        // at most so many are stored then (-1: all).
        int64_t SkipRows = 0;
        int64_t StoredRows = -1;
    };

    virtual ~TQLMSortedRows() = default;

    // The plain value of BLOB field `fieldNo` (table field list) of the row
    // being built in `record`, carried with the row and stored with it where
    // the sort stores it (the field then holds no place yet). False, with
    // nothing done, where the sort carries no values: the caller stores it.
    virtual bool Carry(void* record, int32_t fieldNo, std::string_view bytes) = 0;
    // Whether the key orders by the text of MEMO or WIDEMEMO field `fieldNo`.
    virtual bool OrdersByText(int32_t fieldNo) const noexcept = 0;
    // The text of such a value of the row being built that the caller stored
    // already: the sort takes it as it is rather than read it back.
    virtual void TakeKeyText(int32_t fieldNo, std::string_view text) = 0;
    // The next row, built in `record` with the values carried since the row
    // before.
    virtual void Add(const void* record) = 0;

    // The field whose value leads the key where the sort keeps only its
    // first rows and orders them by a text first (-1 otherwise): a row may
    // then be refused by that value alone, before it is built.
    virtual int32_t RefusingLeadField() const noexcept = 0;
    // Before anything of the next row is given: where its key would lead
    // with `value` (not null; the field's bytes as a record holds them, or
    // the text of a MEMO or WIDEMEMO) and the sort refuses every key of such
    // a lead as it stands, the row is counted as refused (it is not to be
    // added) and true returned.
    virtual bool RefuseRowLedBy(std::string_view value) = 0;

    // Stores the rows kept, as TKept says, in key order; once.
    virtual void Store() = 0;
    // The rows offered, refused ones included.
    virtual size_t Rows() const noexcept = 0;
    // The sorted runs they were taken in.
    virtual size_t Runs() const noexcept = 0;
};
