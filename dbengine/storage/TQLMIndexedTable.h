#pragma once

#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/base/TQLMSortRequest.h"

#include <cstdint>
#include <optional>
#include <vector>

class TQLMBaseFieldManager;
class TQLMIndexDef;
class TQLMKeyTexts;
class TQLMPageManager;
struct TQLMNavigationRequest;

// A table's rows as a sort stored them (TQLMSortedRows), in the key order
// of an index about to be built over them: per row in storage order, its
// number among the rows as they came (0 first, of the rows stored), and
// whether its key equals the one before; and the index's keys of the rows
// in that order, one after another, where the sort kept them (empty
// otherwise: the build makes them from the rows).
struct TQLMRowsInKeyOrder {
    std::vector<uint32_t> Arrival;
    std::vector<bool> EqualToBefore;
    std::vector<uint8_t> Keys;
    // The rows lie in the order they came, not in key order: the row of a
    // place in key order is its Arrival.
    bool StoredAsCame = false;
    // Equal keys go into the index in key order as given, that of the rows'
    // arrival, not as a build row by row would place them.
    bool TiesAsGiven = false;
};

// What an index manager and its indexes need of the table they belong to.
// The table object implements it; tests use a small stand-in.
class TQLMIndexedTable {
public:
    virtual ~TQLMIndexedTable() = default;

    // Where the table's stored indexes keep their pages.
    virtual TQLMPageManager* GetPageManager() = 0;
    // The columns that keys are built from.
    virtual TQLMBaseFieldManager* GetFieldManager() = 0;
    virtual int32_t GetRecordBufferSize() = 0;
    // Whether a cached page read at that state counter must be read again.
    virtual bool NeedsPageReload(int32_t stateCounter) = 0;
    // The record manager's move in storage order (mode 0 reads the record
    // at the request's ID into the request's buffer).
    virtual void NavigateRecords(TQLMNavigationRequest& request) = 0;
    // A hint that a walk reads the record soon (an index walk looking
    // ahead): the table may bring its bytes nearer. Changes nothing.
    virtual void ReadsSoon(const TQLMRecordID& /*recordID*/) {}
    // A new object ID of the table's database.
    virtual int32_t NextObjectID() = 0;
    // Whether an index built over all the rows may take their keys in key
    // order. Its entries read the same, but its pages are packed otherwise
    // than by the row by row build, which a table kept in a file must not
    // show.
    virtual bool BuildsIndexesInKeyOrder() const { return false; }
    // The texts that order the keys of MEMO and WIDEMEMO columns; none
    // where such keys keep the order of their bytes.
    virtual TQLMKeyTexts* KeyTexts() { return nullptr; }
    // The rows in the key order of `index`, where a sort stored them so for
    // an index of its keys (none otherwise); once, for the build of that
    // index.
    virtual std::optional<TQLMRowsInKeyOrder> TakeRowsInKeyOrder(const TQLMIndexDef& /*index*/) {
        return std::nullopt;
    }
    // The record ID of the row stored at that place (0 first), where
    // TakeRowsInKeyOrder gave rows.
    virtual TQLMRecordID RecordIDOfPlace(uint32_t /*place*/) { return {}; }
    // The memory a sort of the table's keys takes.
    virtual size_t SortBudgetBytes() const noexcept { return TQLMSortRequest::kBudgetBytes; }
    // Told how many sorted runs a sort of its keys or rows took them in.
    virtual void NoteSortRuns(size_t /*runs*/) noexcept {}
    // The index pages a build has finished with go to their storage, so
    // that it holds few of them in memory at once.
    virtual void SettleIndexPages(int32_t /*sessionID*/) {}
};
