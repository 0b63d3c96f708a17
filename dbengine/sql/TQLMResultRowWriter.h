#pragma once

#include "dbengine/base/QLMStoredCopy.h"
#include "dbengine/base/TQLMStoredBlob.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TQLMCursor;
class TQLMDataSet;
class TQLMTable;
class TQLMPlainRowAppender;
class TQLMSortedRows;
class TQLMVariant;

// Appends the rows of a statement's result to its result table. A temporary
// result table that nobody watches, whose fields all hold integers, 8-bit
// text, 8-byte floats or plain BLOB or MEMO values, gets each row written into its
// cursor's record buffer and inserted by the cursor: the bytes and errors the table's
// dataset would produce for such values, without the dataset's record
// buffers, value conversions and the read-back after each post. Every other
// row (a value of another type than its field's, any other table) goes
// through the dataset's Insert and Post.
//
// A field written into the record buffer whose value is a stored column of
// a browsed dataset's row, of the field's own type and size, takes that
// column's bytes as they stand in the row (the bytes its value would have
// put there), without a value in between; a BLOB or MEMO field takes the
// column's value, read whole from the browsed or walked row and stored apart by the
// result table as the dataset's post would, a compressed one in the form its
// column stores it, for a field of the same compression settings (any other
// such value, and any such value of a table without plain appends, goes
// through the dataset). A compressed value may also be given as stored
// (TakeStoredBlob), for a field of the same settings: it is copied so
// rather than compressed again. A row
// built so goes straight to the rows of a result table without indexes or
// constraints: nothing of the post's checks applies there.
//
// The rows of a result table that takes them through a sort (TQLMSortedRows)
// go to that sort instead: a row built here straight to it, its plain BLOB
// values carried with it; one that the dataset builds from the table's post.
// Where the sort keeps only its first rows, a row it refuses by the value
// that leads its key is not built at all.
class TQLMResultRowWriter {
public:
    // `fieldCount` values per row, for the table's fields in order; the rows
    // go to `sortedRows`, a sort of the table's rows, where given.
    TQLMResultRowWriter(TQLMTable& table, int32_t fieldCount, TQLMSortedRows* sortedRows = nullptr);
    ~TQLMResultRowWriter();
    TQLMResultRowWriter(const TQLMResultRowWriter&) = delete;
    TQLMResultRowWriter& operator=(const TQLMResultRowWriter&) = delete;

    TQLMTable& Table() const noexcept { return table_; }
    // Whether the rows go to a sort of the table's rows.
    bool Sorts() const noexcept { return sortedRows_ != nullptr; }
    // The values of the next row, to be filled by the caller.
    TQLMVariant& Value(int32_t field) { return *values_[static_cast<size_t>(field)]; }
    // The field's value is column `tableNo` (in the table field list) of
    // the rows `source` browses (none: not a stored column); ignored where
    // its bytes cannot be copied. Cheap when the field has that source.
    void TakeStoredColumn(int32_t field, TQLMDataSet* source, int32_t tableNo) {
        if (!direct_ || field < 0 || static_cast<size_t>(field) >= sources_.size())
            return;
        const TStoredSource& taken = sources_[static_cast<size_t>(field)];
        if (source == nullptr && taken.dataSet == nullptr)
            return;
        // A source whose cursor or layout changed is taken again when its
        // row is read (ReadStoredRows).
        if (taken.dataSet != source || taken.tableNo != tableNo)
            TakeNewSource(field, source, tableNo);
    }
    // Whether the next row takes the stored columns from the sources' rows
    // as they stand now; when not, every value is to be set. A source that
    // opened another cursor or layout since it was taken is taken again.
    bool ReadStoredRows();
    // For rows of `base` that its cursor reads while `base` stands
    // elsewhere: whether each of the first `fields` fields takes its bytes
    // from a stored column of `base`, as taken (TakeStoredColumn). Until
    // another source is taken, TakeWalkedRow then readies such a row.
    bool TakeWalkedRows(const TQLMDataSet& base, int32_t fields);
    // The next row takes those fields from `row`, bytes of the layout of
    // base's cursor, its BLOB values read from there now; false, readying
    // nothing, when base has opened another cursor or layout since or a
    // BLOB value there is no plain one (the row is then to be read
    // otherwise).
    bool TakeWalkedRow(const uint8_t* row) {
        rowsReady_ = false;
        if (walked_ == nullptr || !SameLayout(sources_.front()))
            return false;
        walkedRow_ = row;
        rowsReady_ = true;
        return ReadWalkedBlobs();
    }
    // The field's value comes from a source's row: it need not be set.
    bool FromStoredRow(int32_t field) const {
        return rowsReady_ && sources_[static_cast<size_t>(field)].usable;
    }
    // Whether the field takes its values as a column of `settings` stores
    // them (TakeStoredBlob): a BLOB or MEMO field that stores them so, of a
    // table whose rows the writer builds itself.
    bool TakesStoredBlobs(int32_t field, const TQLMCompressedBLOBDescriptor& settings) const;
    // The next row's value of the field, which TakesStoredBlobs, is the one
    // stored as `bytes` (in `blockCount` blocks, `uncompressedSize` > 0 bytes
    // read): copied as it is stored where the row is built here, read from
    // it where the row goes through the dataset. The field's value is not set.
    void TakeStoredBlob(int32_t field, int64_t blockCount, int64_t uncompressedSize,
                        std::string_view bytes);
    // Inserts the row of the values set.
    void Append();

private:
    // Where a field's bytes come from; no data set: from its value.
    struct TStoredSource {
        TQLMDataSet* dataSet = nullptr; // as given, also when not usable
        bool usable = false;
        const TQLMCursor* cursor = nullptr;
        uint64_t layout = 0; // the cursor's LayoutID when taken
        int32_t tableNo = -1;
        int32_t offset = 0;
        const uint8_t* row = nullptr;
    };

    // A stored column's copy from the row of the source that field `source`
    // takes (see sources_) to the built record.
    struct TColumnCopy {
        size_t source = 0;
        TQLMColumnCopy column;
    };

    // The source's cursor and its layout are the ones taken.
    static bool SameLayout(const TStoredSource& taken);
    void TakeNewSource(int32_t field, TQLMDataSet* source, int32_t tableNo);
    bool CanWriteDirectly() const;
    bool RowFitsFields() const;
    // Whether every source still has the cursor and layout it was taken with.
    bool SourcesKeepTheirLayout() const;
    // Takes again each usable source whose cursor or layout changed.
    void TakeChangedSources();
    // Plans the copies of the stored columns as the sources stand.
    void PlanCopies();
    // Takes changed sources again and plans anew, unless the plan holds.
    void PlanWhereStale();
    void CopyStoredColumns(char* buffer) const;
    // The row the field's bytes come from this time.
    const uint8_t* RowOf(size_t field) const {
        return walkedRow_ != nullptr && static_cast<int32_t>(field) < walkedFields_
                   ? walkedRow_
                   : sources_[field].row;
    }
    bool ReadStoredBlobs();
    // The BLOB values of a row without stored rows where some are given as
    // stored (TakeStoredBlob) and the others null; false where none is given.
    bool TakeGivenBlobs();
    void ForgetRow() noexcept;
    // The walked row's BLOB values, read before it is taken: a row whose
    // values are not all plain ones is not taken (TakeWalkedRow).
    bool ReadWalkedBlobs();
    // Whether the sort refuses the walked row by its lead's text as the
    // row's load read it, before any value of the row is copied (and counts
    // it so); asked where the lead is the one BLOB field (leadIsOnlyBlob_).
    bool RefusedByLoadedLead();
    // Stores the BLOB values read into the built row.
    void StoreBlobs(char* buffer);
    void AppendToCursor();
    // Whether the row, ready to be built, is refused by the sort the result's
    // rows go through on its key's first value alone (and counted so).
    bool SkipsRefusedRow();
    // Writes a non-null value of the field's own type that copies as bytes
    // into its slot of the row built in `buffer`, as the cursor would.
    void WriteBytes(const TQLMVariant& value, size_t field, char* buffer) const;
    // Makes record_ a new row as the dataset's insert starts it: zeroed,
    // initialised by the cursor, without a record ID.
    void StartRow();
    // Stores the row built in `buffer` as the cursor's post would.
    void PostBuilt(char* buffer);
    void AppendThroughDataSet();

    TQLMTable& table_;
    TQLMCursor* cursor_ = nullptr;
    // The result table's own rows while a row may go straight to them: no
    // indexes, constraints or BLOB columns there (until a row finds more).
    TQLMPlainRowAppender* plainRows_ = nullptr;
    bool direct_ = false;
    std::vector<std::unique_ptr<TQLMVariant>> values_;
    std::vector<int> fieldTypes_;
    // Per field, where the buffer has it: its place and size, and among
    // the table fields.
    std::vector<int32_t> fieldOffsets_;
    std::vector<int32_t> fieldSizes_;
    std::vector<int32_t> fieldNumbers_;
    std::vector<TStoredSource> sources_;
    // While planned_: the fields whose source's row is read once a row (one
    // per source), the stored columns' copies, and the fields set from values.
    bool planned_ = false;
    std::vector<size_t> rowSources_;
    std::vector<TColumnCopy> copies_;
    int32_t refusingCopy_ = -1; // the refusing lead's among copies_ (-1: none)
    std::vector<size_t> valueFields_;
    // The BLOB fields, and their values of the row being built; per field
    // taking a stored BLOB column, the field whose source's row it is in.
    std::vector<size_t> blobFields_;
    std::vector<size_t> blobSources_;
    std::vector<std::string> blobs_;
    // Per BLOB field, whether it compresses, and its values read as stored
    // where it does.
    std::vector<bool> compressed_;
    std::vector<TQLMStoredBlob> storedBlobs_;
    // Per field, its place among the BLOB fields (-1: none); per BLOB field,
    // whether the row's value was given as stored (TakeStoredBlob).
    std::vector<int32_t> blobPlaces_;
    std::vector<bool> givenBlobs_;
    bool blobsGiven_ = false;
    // The sort the rows go to (none: the table), and the field whose value
    // may refuse a row (-1: none), which stays the same for the sort's life.
    TQLMSortedRows* sortedRows_ = nullptr;
    int32_t refusingLead_ = -1;
    // The refusing lead is the one BLOB field, and stores plain values.
    bool leadIsOnlyBlob_ = false;
    // Per BLOB field, its settings where it compresses and its text orders
    // the sort.
    std::vector<std::optional<TQLMCompressedBLOBDescriptor>> keyTextSettings_;
    bool blobsRead_ = false; // blobs_ holds the ready row's values
    // The sort refused the walked row by its loaded lead: it goes no further.
    bool leadRefused_ = false;
    bool rowsReady_ = false;
    // While rows of walked_ are taken as bytes: the row (TakeWalkedRow).
    const TQLMDataSet* walked_ = nullptr;
    int32_t walkedFields_ = 0;
    const uint8_t* walkedRow_ = nullptr;
    int32_t usableSources_ = 0;
    std::string record_;
    std::string blank_; // a started row, for a cursor whose rows all start alike
};
