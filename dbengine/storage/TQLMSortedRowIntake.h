#pragma once

#include "dbengine/base/TQLMIndexDef.h"
#include "dbengine/base/TQLMSortRequest.h"
#include "dbengine/storage/TQLMBTreeKeyRef.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMKeySortOrder.h"
#include "dbengine/storage/TQLMRowSort.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TQLMBaseFieldManager;
class TQLMKeyTexts;

// The rows of a result table on their way through a sort on the keys of an
// index (TQLMSortedRows), before any of them is stored. A row's plain BLOB
// values handed over before the row (Carry) go with it through the sort
// and are stored with it, in key order: a row the sort does not keep
// leaves nothing behind, and a result read in key order reads its values
// one after another. The texts of the key's MEMO and WIDEMEMO columns ride
// in the sort's key (TQLMKeySortOrder); those of a row whose values were
// stored already are read once, as it comes.
class TQLMSortedRowIntake {
public:
    // Where the rows go once sorted.
    class TStorage {
    public:
        // Stores a plain value of BLOB field `fieldNo` and points the field
        // of `record` at it.
        virtual void StoreValue(void* record, int32_t fieldNo, std::string_view bytes) = 0;
        virtual void AppendRow(const void* record) = 0;

    protected:
        ~TStorage() = default;
    };

    // `texts` are the table's, which order the index's MEMO columns; rows
    // are `recordSize` bytes; `budget` is the sort's.
    TQLMSortedRowIntake(const TQLMIndexDef& index, const TQLMBaseFieldManager& fields,
                        TQLMKeyTexts* texts, size_t recordSize, const TQLMSortRequest& request,
                        size_t budget);

    // The index's key columns.
    const std::vector<TQLMIndexColumn>& Columns() const noexcept { return columns_; }
    // Takes the plain value of BLOB field `fieldNo` of the row being built
    // in `record`, to be stored with the row: until then the field holds no
    // place (its null flag is cleared).
    void Carry(void* record, int32_t fieldNo, std::string_view bytes);
    // The next row: `record` and the values carried since the row before.
    void Add(const void* record);
    // Stores the rows kept, in key order, through `storage`; what a build
    // of the index over them needs to know of their order.
    TQLMRowsInKeyOrder Store(TStorage& storage);

    size_t Rows() const noexcept { return sort_.Rows(); }
    size_t Runs() const noexcept { return sort_.Runs(); }

private:
    std::vector<TQLMIndexColumn> columns_;
    TQLMBTreeKeyRef keyRef_;
    TQLMKeySortOrder order_;
    TQLMRowSort sort_;
    size_t recordSize_;
    size_t keepRows_;
    size_t keySize_;
    // The values carried for the row being built: the first carriedCount_.
    std::vector<std::pair<int32_t, std::string>> carried_;
    size_t carriedCount_ = 0;
    std::string key_;
    // The values carried beside the key's texts, as the record holds them.
    std::string others_;
};
