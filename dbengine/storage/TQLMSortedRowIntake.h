#pragma once

#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMIndexDef.h"
#include "dbengine/base/TQLMSortRequest.h"
#include "dbengine/base/TQLMSortedRows.h"
#include "dbengine/storage/TQLMBTreeKeyRef.h"
#include "dbengine/storage/TQLMInPlaceKeySort.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMKeySortOrder.h"
#include "dbengine/storage/TQLMRowSort.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TQLMBaseFieldManager;
class TQLMCursor;
class TQLMKeyTexts;

// The rows of a result table on their way through a sort on the keys of an
// index (TQLMSortedRows), held by the operator that makes them.
//
// A small result's rows are stored as they come, and only their keys are
// sorted (on their own, TQLMInPlaceKeySort, or as rows of the whole-row
// sort without records): the index then leads to them where they lie,
// which memory serves at once. Rows that would pass that share of the
// budget (inPlaceBytes), or whose keys would pass half of it, go through
// the sort whole instead, those stored so far taken back into it,
// and are stored once all have come, in key order, so that a result read in
// key order reads its rows one after another. Such a row's plain BLOB
// values handed over before the row (Carry) go with it through the sort and
// are stored with it: a row the sort does not keep leaves nothing behind.
// The texts of the key's MEMO and WIDEMEMO columns ride in the sort's key
// (TQLMKeySortOrder); those of values stored already are read once, as
// their row comes.
class TQLMSortedRowIntake : public TQLMSortedRows {
public:
    // Where the rows go; its calls are made while Holding.
    class TStorage {
    public:
        virtual ~TStorage() = default;
        // Stores a plain value of BLOB field `fieldNo` and points the field
        // of `record` at it.
        virtual void StoreValue(void* record, int32_t fieldNo, std::string_view bytes) = 0;
        virtual void AppendRow(const void* record) = 0;
        // Hands each row appended to `take`, in order; then they go.
        virtual void TakeBackRows(const std::function<void(const void* record)>& take) = 0;
        // The rows are stored, in the key order of `columns`: what a build
        // of an index over those keys needs to know of their order, and the
        // sorted runs they were taken in.
        virtual void RowsStored(std::vector<TQLMIndexColumn> columns, TQLMRowsInKeyOrder rows,
                                size_t runs) = 0;
        // Runs `work` under the storage's lock, which the calls above need:
        // a store of many rows takes it once.
        virtual void Holding(const std::function<void()>& work) = 0;
    };

    // What of the table the sort takes its rows for.
    struct TTable {
        // Its fields and the texts that order the index's MEMO columns.
        const TQLMBaseFieldManager& Fields;
        TQLMKeyTexts* Texts = nullptr;
        size_t RecordSize = 0;
        // The sort's budget, of which up to InPlaceBytes of rows are stored
        // as they come (0: none).
        size_t BudgetBytes = 0;
        size_t InPlaceBytes = 0;
        // A row `cursor` inserts comes to the sort while it lasts.
        TQLMCursor& Cursor;
    };

    // The rows `table` takes, sorted on the keys of `index`.
    TQLMSortedRowIntake(const TQLMIndexDef& index, const TTable& table,
                        const TQLMSortRequest& request, const TKept& kept,
                        std::unique_ptr<TStorage> storage);
    ~TQLMSortedRowIntake() override;
    TQLMSortedRowIntake(const TQLMSortedRowIntake&) = delete;
    TQLMSortedRowIntake& operator=(const TQLMSortedRowIntake&) = delete;

    // ---- TQLMSortedRows
    bool Carry(void* record, int32_t fieldNo, std::string_view bytes) override;
    bool OrdersByText(int32_t fieldNo) const noexcept override;
    void TakeKeyText(int32_t fieldNo, std::string_view text) override;
    void Add(const void* record) override;
    int32_t RefusingLeadField() const noexcept override;
    bool RefuseRowLedBy(std::string_view value) override;
    void Store() override;
    size_t Rows() const noexcept override { return sort_->Rows(); }
    size_t Runs() const noexcept override { return sort_->Runs(); }

private:
    // The values carried for the row being built: the first carriedCount_,
    // each to be stored with it unless it is stored already.
    struct TCarried {
        int32_t FieldNo = 0;
        std::string Bytes;
        bool Stored = false;
    };

    size_t InPlaceRowsToCome(const TQLMSortRequest& request) const noexcept;
    // Takes a carried value's room.
    TCarried& NextCarried();
    // The sort's key of the row `record` into key_ (the flags of the texts
    // carried, to be stored from it, into flags_).
    void MakeKey(const void* record);
    void AddInPlace(const void* record);
    // The rows stored as they came go through the sort whole from now on.
    void TakeRowsIntoSort();
    void AddToSort(const void* record, size_t carried);
    // Counts a row refused before it was built, as Add counts rows.
    void CountRefusedRow();
    TQLMRowsInKeyOrder StoreSorted();
    TQLMRowsInKeyOrder StoreInPlace();
    void NumberStoredRows(TQLMRowsInKeyOrder& rows) const;

    std::vector<TQLMIndexColumn> columns_;
    TQLMBTreeKeyRef keyRef_;
    TQLMKeySortOrder order_;
    TKept kept_;
    // What the sort itself is asked: its KeepRows the bound of rows it keeps
    // (none where the stored rows are told apart only once sorted).
    TQLMSortRequest request_;
    std::unique_ptr<TQLMRowSort> sort_;
    // The keys of the rows stored as they come, sorted apart from sort_
    // (which then counts their rows and keeps none) while their memory
    // stays within half the budget; none once the rows go through the sort
    // whole.
    std::unique_ptr<TQLMInPlaceKeySort> keys_;
    // The sort's refusal bound as asked since its last row came (it only
    // moves when a row comes): asked once, not once a refused row.
    std::optional<TQLMCollation::TSortPrefix> refusalBound_;
    bool boundAsked_ = false;
    std::unique_ptr<TStorage> storage_;
    TQLMCursor& cursor_;
    size_t recordSize_;
    size_t keySize_;
    // Rows are stored as they come, up to inPlaceBytes_ of them.
    bool inPlace_;
    size_t inPlaceBytes_;
    size_t storedBytes_ = 0;
    bool stored_ = false;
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
