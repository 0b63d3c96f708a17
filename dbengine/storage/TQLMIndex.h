#pragma once

#include "dbengine/base/TQLMIndexDef.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/TQLMIndexScanState.h"
#include "dbengine/storage/TQLMKeyPath.h"

#include <cstdint>
#include <memory>
#include <optional>

class TQLMBaseIndexManager;
class TQLMCursor;
class TQLMRecordBitmap;
class TQLMScanSearchCondition;
struct TQLMNavigationRequest;

// The index contract: what a table asks of any index. Record buffers follow
// the cursor layout (QLMRecordBuffer.h); a cursor hands over its session,
// its current record ID, its record buffer and, for updates, its old record
// buffer.
class TQLMIndex {
public:
    explicit TQLMIndex(TQLMBaseIndexManager* indexManager) : indexManager_(indexManager) {}
    TQLMIndex(const TQLMIndex&) = delete;
    TQLMIndex& operator=(const TQLMIndex&) = delete;
    virtual ~TQLMIndex() = default;

    // Builds the index over every row of the cursor's table; the base takes
    // a copy of the definition.
    virtual void CreateIndex(TQLMCursor& cursor, const TQLMIndexDef& indexDef);
    // Frees every page of the index.
    virtual void DropIndex(int32_t sessionID) = 0;
    // The base takes a copy of the definition.
    virtual void OpenIndex(const TQLMIndexDef& indexDef);
    // First, last, next or prior record in key order from the request's
    // record; the record found is read into the request's buffer. A move
    // from a record that is gone gives result 3.
    virtual void Navigate(int32_t sessionID, TQLMNavigationRequest& request) = 0;
    virtual std::unique_ptr<TQLMKeyPath> CreateKeyPath() = 0;
    virtual void FreeKeyPath(std::unique_ptr<TQLMKeyPath>& path) = 0;
    // Positions the path on the entry of the buffer's key and that record.
    virtual bool FindKeyPosition(int32_t sessionID, const TQLMRecordID& recordID, TQLMKeyPath* path,
                                 const void* recordBuffer) = 0;
    // <0, 0, >0 by the two positions' order.
    virtual int CompareKeyPaths(const TQLMKeyPath* a, const TQLMKeyPath* b) = 0;
    // The record's 1-based number in key order, counting only members of an
    // active bitmap when one is given; -1 when the record is not found.
    virtual int64_t GetRecNo(int32_t sessionID, const TQLMRecordID& recordID,
                             TQLMRecordBitmap* bitmap, const void* recordBuffer) = 0;
    virtual void SetRecNo(int32_t sessionID, TQLMRecordBitmap* bitmap, TQLMRecordID& recordID,
                          int64_t recNo) = 0;
    // Feeds every entry's record ID in key order to the bitmap; of accepted
    // entries with equal keys only the first stays in the bitmap.
    virtual void CollectRecordIDs(int32_t sessionID, TQLMRecordBitmap* bitmap) = 0;
    virtual std::unique_ptr<TQLMIndexScanState> BeginScan() = 0;
    virtual void EndScan(std::unique_ptr<TQLMIndexScanState>& state) = 0;
    // The next record (in the given direction) whose key satisfies the one
    // or two bounds (none: every record); `recordBuffer` holds the values of
    // the record a continued scan starts from. A record reported twice, or
    // (where the state asks for the records) an entry that does not match
    // its record, raises 20081.
    virtual bool ScanNext(int32_t sessionID, bool firstCall, TQLMIndexScanState* state,
                          TQLMRecordID& recordID, const void* recordBuffer,
                          const TQLMScanSearchCondition* second,
                          const TQLMScanSearchCondition* first, bool forward) = 0;
    // The first record in key order whose key satisfies the condition (a
    // key comparison on this index, over its key field count; 0: all); false
    // when none does. What a scan with that one bound reports first, without
    // looking for the far end of its range.
    virtual bool SeekFirst(int32_t sessionID, const TQLMScanSearchCondition& condition,
                           TQLMRecordID& recordID) = 0;
    // The two buffers' keys compared over the first `columnCount` columns
    // (0: all).
    virtual int CompareRecordKeys(const void* a, const void* b, int32_t columnCount) = 0;
    // -1 for a lower bound, 1 for an upper bound, 0 otherwise.
    virtual int GetScanDirection(const TQLMScanSearchCondition& condition) = 0;
    // About how many keys lie between the bounds, from 0 to `limit`.
    virtual int64_t CountInRange(int32_t sessionID, const TQLMScanSearchCondition& a,
                                 const TQLMScanSearchCondition& b, int64_t limit) = 0;
    virtual bool IsKeyUnique(int32_t sessionID, const void* recordBuffer) = 0;
    virtual bool IsKeyUniqueForUpdate(int32_t sessionID, const void* oldBuffer,
                                      const void* newBuffer) = 0;
    virtual void InsertKey(TQLMCursor& cursor) = 0;
    virtual void DeleteKey(TQLMCursor& cursor) = 0;
    virtual void UpdateKey(TQLMCursor& cursor) = 0;
    // Between these, the index changes only by the key removals of one
    // session's rows (DeleteKey), one after another: an index may start a
    // removal where the one before ended. A second begin within a run
    // changes nothing.
    virtual void BeginRemovalRun() {}
    virtual void EndRemovalRun() {}
    // Asks the next DeleteKey to find, before its entry goes, the record a
    // move from that entry would reach (the next one, else the one before):
    // false where the index cannot, and then nothing is asked.
    virtual bool WatchRemovalNeighbour() { return false; }
    // What the watched removal found (none: no entry beside it, or no
    // removal); ends the watch.
    virtual std::optional<TQLMRecordID> TakeRemovalNeighbour() { return std::nullopt; }

    const TQLMIndexDef& IndexDef() const noexcept { return indexDef_; }
    bool NotStored() const noexcept { return notStored_; }
    TQLMBaseIndexManager* IndexManager() const noexcept { return indexManager_; }

protected:
    TQLMIndexDef indexDef_;
    TQLMBaseIndexManager* indexManager_;
    bool notStored_ = false;
};
