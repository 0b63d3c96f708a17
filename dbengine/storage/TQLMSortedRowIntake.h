#pragma once

#include "dbengine/base/TQLMIndexDef.h"
#include "dbengine/base/TQLMLeadRefusal.h"
#include "dbengine/base/TQLMSortRequest.h"
#include "dbengine/storage/TQLMBTreeKeyRef.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMKeySortOrder.h"
#include "dbengine/storage/TQLMRowSort.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TQLMBaseFieldManager;
class TQLMKeyTexts;

// The rows of a result table on their way through a sort on the keys of an
// index (TQLMSortedRows).
//
// A small result's rows are stored as they come, and only their keys are
// sorted: the index then leads to them where they lie, which memory serves
// at once. Rows that would pass that share of the budget (inPlaceBytes) go
// through the sort whole instead, those stored so far taken back into it,
// and are stored once all have come, in key order, so that a result read in
// key order reads its rows one after another. Such a row's plain BLOB
// values handed over before the row (Carry) go with it through the sort and
// are stored with it: a row the sort does not keep (KeepRows) leaves
// nothing behind. The texts of the key's MEMO and WIDEMEMO columns ride in
// the sort's key (TQLMKeySortOrder); those of values stored already are
// read once, as their row comes.
class TQLMSortedRowIntake {
public:
    // Where the rows go.
    class TStorage {
    public:
        // Stores a plain value of BLOB field `fieldNo` and points the field
        // of `record` at it.
        virtual void StoreValue(void* record, int32_t fieldNo, std::string_view bytes) = 0;
        virtual void AppendRow(const void* record) = 0;
        // Hands each row appended to `take`, in order; then they go.
        virtual void TakeBackRows(const std::function<void(const void* record)>& take) = 0;

    protected:
        ~TStorage() = default;
    };

    // `texts` are the table's, which order the index's MEMO columns; rows
    // are `recordSize` bytes; `budget` is the sort's, of which up to
    // `inPlaceBytes` of rows are stored as they come (0: none).
    TQLMSortedRowIntake(const TQLMIndexDef& index, const TQLMBaseFieldManager& fields,
                        TQLMKeyTexts* texts, size_t recordSize, const TQLMSortRequest& request,
                        size_t budget, size_t inPlaceBytes, TStorage& storage);

    // The index's key columns.
    const std::vector<TQLMIndexColumn>& Columns() const noexcept { return columns_; }
    // Whether a row's plain BLOB values may be carried (Carry): not while
    // rows are stored as they come.
    bool CarriesValues() const noexcept { return !inPlace_; }
    // Takes the plain value of BLOB field `fieldNo` of the row being built
    // in `record`, to be stored with the row: until then the field holds no
    // place (its null flag is cleared).
    void Carry(void* record, int32_t fieldNo, std::string_view bytes);
    // The text of a value of the row being built that is stored already,
    // where the key orders by it (OrdersByText): the sort takes it as it is,
    // rather than read it back.
    void TakeKeyText(int32_t fieldNo, std::string_view text);
    bool OrdersByText(int32_t fieldNo) const noexcept;
    // The next row: `record` and the values carried since the row before.
    void Add(const void* record);
    // The field whose value leads the key where the sort keeps only its
    // first rows and orders them by a text first (-1 otherwise): a row may
    // then be refused by that value alone (SkipRowLedBy).
    int32_t RefusingLeadField() const noexcept;
    // Before anything of the next row is given: where its key leads with
    // `value` (not null; the field's bytes as a record holds them, or the
    // text of a MEMO or WIDEMEMO), of field RefusingLeadField, and the sort
    // would refuse any key of that lead, the row is counted as refused
    // (it is not to be added) and true returned; false otherwise.
    // Rows refused by `refusal` since the last question (`refusedBefore`)
    // are counted so first; `refusal` learns what the sort refuses now,
    // while `sorts` (the table's count of sorts begun and ended) stays.
    bool SkipRowLedBy(int32_t fieldNo, std::string_view value, size_t refusedBefore,
                      TQLMLeadRefusal& refusal, const std::atomic<uint64_t>& sorts);
    // Counts rows refused by a TQLMLeadRefusal this sort gave as refused.
    void CountRefusedRows(size_t count);
    // Stores the rows kept that are not stored yet, in key order; what a
    // build of the index over the rows needs to know of their order.
    TQLMRowsInKeyOrder Store();

    size_t Rows() const noexcept { return sort_->Rows(); }
    size_t Runs() const noexcept { return sort_->Runs(); }

private:
    // The values carried for the row being built: the first carriedCount_,
    // each to be stored with it unless it is stored already.
    struct TCarried {
        int32_t FieldNo = 0;
        std::string Bytes;
        bool Stored = false;
    };

    // Takes a carried value's room.
    TCarried& NextCarried();
    // The sort's key of the row `record` into key_ (the flags of the texts
    // carried, to be stored from it, into flags_).
    void MakeKey(const void* record);
    void AddInPlace(const void* record);
    // The rows stored as they came go through the sort whole from now on.
    void TakeRowsIntoSort();
    void AddToSort(const void* record, size_t carried);
    TQLMRowsInKeyOrder StoreInPlace();
    void NumberStoredRows(TQLMRowsInKeyOrder& rows) const;

    std::vector<TQLMIndexColumn> columns_;
    TQLMBTreeKeyRef keyRef_;
    TQLMKeySortOrder order_;
    TQLMSortRequest request_;
    std::unique_ptr<TQLMRowSort> sort_;
    TStorage& storage_;
    size_t recordSize_;
    size_t keepRows_;
    size_t keySize_;
    // Rows are stored as they come, up to inPlaceBytes_ of them.
    bool inPlace_;
    size_t inPlaceBytes_;
    size_t storedBytes_ = 0;
    // The key's columns ordered by texts, in key order.
    std::vector<const TQLMBTreeKeyColumn*> textColumns_;
    std::vector<TCarried> carried_;
    size_t carriedCount_ = 0;
    std::string key_;
    std::string flags_;
    // The values carried beside the key's texts, as the record holds them.
    std::string others_;
    // Whether a row carries a value to be stored with it (else every
    // record is the row's bytes alone).
    bool carries_ = false;
};
