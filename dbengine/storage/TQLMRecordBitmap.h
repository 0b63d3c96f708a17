#pragma once

#include "dbengine/base/TQLMRecordIDArray.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMRecordBitmapTable.h"

#include <cstdint>

// A cursor's own set of record IDs: the records that pass its filter or
// range, with record count, record numbers and navigation over the set.
// While a scan collects IDs in storage order the set stays sorted and is
// searched by halving; IDs collected in index order leave it unsorted, and
// then the order of the IDs is the order of navigation.
//
// Private to one cursor; used under the owning table's critical section.
class TQLMRecordBitmap {
public:
    // A nil table raises 10425.
    explicit TQLMRecordBitmap(TQLMRecordBitmapTable* table);

    // Switching off also empties the set.
    void SetActive(bool value);
    bool Active() const noexcept { return active_; }
    void SetIndexOrdered(bool value) noexcept { indexOrdered_ = value; }
    bool IndexOrdered() const noexcept { return indexOrdered_; }
    // Every record counts as a member, and is added on first sight.
    void SetCollectAll(bool value) noexcept { collectAll_ = value; }
    bool CollectAll() const noexcept { return collectAll_; }

    // Sizes the array's growth for a full scan of the table.
    void SizeForTable();

    int64_t GetRecordCount() const { return ids_.Count(); }
    // 1-based position of the ID in the set; 0 when absent.
    int64_t GetRecNo(const TQLMRecordID& id) const;
    // The ID at a 1-based position; outside 1..count raises 11326.
    TQLMRecordID GetRecordID(int64_t recNo) const;
    bool ContainsOrAdd(const TQLMRecordID& id);
    // Appends an ID found by a scan; the same ID right after itself in a
    // sorted set raises 11328.
    void AddRecordID(const TQLMRecordID& id);
    // Keeps a built set current after a post: at the end, at the start, or
    // right behind afterID (absent: 11332).
    void InsertRecordID(const TQLMRecordID& id, const TQLMRecordID& afterID, bool append,
                        bool atStart);
    // Absent raises 11327.
    void RemoveRecordID(const TQLMRecordID& id);
    // Answers a move within the set; it reads no record.
    void Navigate(TQLMNavigationRequest& request) const;

    const TQLMRecordIDArray& IDs() const noexcept { return ids_; }

private:
    void ResetArray(int32_t step, int32_t maxStep);
    // IndexOf that first tries the place of the last ID found and the one
    // after it: a walk through the set in its order (an UPDATE reading its
    // listed rows one by one) then finds each ID at once, even in a set in
    // index order, which is otherwise searched from the start. Changes of the
    // set keep IndexOf, which takes the first of repeated IDs.
    int32_t Find(const TQLMRecordID& id) const;

    TQLMRecordIDArray ids_;
    TQLMRecordBitmapTable* table_;
    bool active_ = false;
    bool indexOrdered_ = false;
    bool collectAll_ = false;
    // Where the last move within the set ended: the next move of a walk
    // starts there and need not search for its ID.
    mutable int32_t lastPlace_ = -1;
    TQLMRecordID lastAdded_;
    mutable int32_t lastFound_ = 0;
};
