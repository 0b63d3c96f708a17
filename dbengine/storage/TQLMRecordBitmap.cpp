/*
 * Holds the set's IDs in a TQLMRecordIDArray whose compare flags come from the kind of table.
 * AddRecordID and ContainsOrAdd build the set during a scan, InsertRecordID and RemoveRecordID
 * keep it current, and GetRecNo, GetRecordID and Navigate read it by 1-based position or by
 * neighbour. Two mutable positions, lastFound_ and lastPlace_, remember the last hit, so a walk in
 * set order avoids a full search.
 */
#include "dbengine/storage/TQLMRecordBitmap.h"

#include "dbengine/base/EQLMException.h"

#include <algorithm>

// The array starts empty with growth step 10 and maximum step 100, the same arguments ResetArray
// passes as step and maxStep.
TQLMRecordBitmap::TQLMRecordBitmap(TQLMRecordBitmapTable* table) : ids_(0, 10, 100), table_(table) {
    if (!table_)
        throw EQLMException(10425, "Nil pointer occured");
    ids_.ComparePageNoOnly = table_->IsMemoryTable();
    ids_.CompareWholeID = table_->IsTemporaryTable();
}

void TQLMRecordBitmap::SetActive(bool value) {
    active_ = value;
    // Any switch ends collect-all; switching off also empties the set and marks it sorted, so the
    // next AddRecordID starts a fresh sorted set.
    collectAll_ = false;
    if (!value) {
        ids_.SetCount(0);
        ids_.Sorted = true;
    }
}

void TQLMRecordBitmap::SizeForTable() {
    // Growth is sized from a tenth of the physical record count, or 1000 when that is zero or
    // less, capped to int32. 50,000 records give maxStep 5000 and step 50; 5,000 records give 500
    // and step max(5, 10) = 10.
    int64_t n = table_->GetPhysicalRecordCount() / 10;
    if (n <= 0)
        n = 1000;
    n = std::min<int64_t>(n, INT32_MAX);
    ResetArray(std::max<int32_t>(static_cast<int32_t>(n / 100), 10), static_cast<int32_t>(n));
}

// The array's growth rule is fixed when it is made, so a new array takes
// over the IDs and flags of the old one.
void TQLMRecordBitmap::ResetArray(int32_t step, int32_t maxStep) {
    TQLMRecordIDArray ids(0, step, maxStep);
    ids.ComparePageNoOnly = ids_.ComparePageNoOnly;
    ids.CompareWholeID = ids_.CompareWholeID;
    // IDs are copied in order, so every position, and so every record number, stays the same.
    for (int32_t i = 0; i < ids_.Count(); ++i)
        ids.Append(ids_[i]);
    ids.Sorted = ids_.Sorted;
    ids_ = std::move(ids);
}

int32_t TQLMRecordBitmap::Find(const TQLMRecordID& id) const {
    const int32_t count = ids_.Count();
    // Tries lastFound_ and the slot after it first: after a hit at index 7, looking up the ID at 8
    // succeeds without IndexOf. The bound on count guards a lastFound_ left beyond a set that has
    // shrunk.
    for (int32_t at = lastFound_; at < count && at <= lastFound_ + 1; ++at)
        if (ids_[at] == id) {
            lastFound_ = at;
            return at;
        }
    // A miss leaves lastFound_ where it was.
    const int32_t at = ids_.IndexOf(id);
    if (at >= 0)
        lastFound_ = at;
    return at;
}

int64_t TQLMRecordBitmap::GetRecNo(const TQLMRecordID& id) const {
    // An absent ID makes Find return -1, so the record number is 0.
    return Find(id) + 1;
}

TQLMRecordID TQLMRecordBitmap::GetRecordID(int64_t recNo) const {
    // The message reports a 0-based number: recNo 5 in a set of 3 shows ItemNo 4.
    if (recNo < 1 || recNo > ids_.Count())
        throw EQLMException::CreateFmt(11326, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       {recNo - 1, ids_.Count()});
    return ids_[static_cast<int32_t>(recNo - 1)];
}

bool TQLMRecordBitmap::ContainsOrAdd(const TQLMRecordID& id) {
    // Returns true without looking; AddRecordID may still raise 11328 when the ID repeats the last
    // one added.
    if (collectAll_) {
        AddRecordID(id);
        return true;
    }
    return Find(id) >= 0;
}

void TQLMRecordBitmap::AddRecordID(const TQLMRecordID& id) {
    if (ids_.Count() == 0) {
        ids_.Append(id);
        lastAdded_ = id;
        return;
    }
    if (!ids_.Sorted) {
        ids_.Append(id);
        return;
    }
    // Only the last added ID is compared. Equal raises 11328, smaller appends it and marks the set
    // unsorted, and larger extends the sorted order: after 3 and 5, adding 4 leaves the set
    // unsorted.
    int order = ids_.Compare(id, lastAdded_);
    if (order == 0)
        throw EQLMException::CreateFmt(
            11328, "Error adding record to record map - duplicate record ID = %d %d",
            {id.PageNo, id.PageItemNo});
    ids_.Append(id);
    if (order < 0)
        ids_.Sorted = false;
    else
        lastAdded_ = id;
}

void TQLMRecordBitmap::InsertRecordID(const TQLMRecordID& id, const TQLMRecordID& afterID,
                                      bool append, bool atStart) {
    // The new ID's place follows the caller's position rather than ID order, so the set is marked
    // unsorted first.
    ids_.Sorted = false;
    if (append) {
        ids_.Append(id);
        return;
    }
    if (atStart) {
        ids_.Insert(0, id);
        return;
    }
    int32_t at = ids_.IndexOf(afterID);
    if (at < 0)
        throw EQLMException::CreateFmt(11332, "Record does not exist, ID = %d, %d",
                                       {afterID.PageNo, afterID.PageItemNo});
    ids_.Insert(at + 1, id);
}

void TQLMRecordBitmap::RemoveRecordID(const TQLMRecordID& id) {
    int32_t at = ids_.IndexOf(id);
    if (at < 0)
        throw EQLMException::CreateFmt(11327, "Record does not exist, ID = %d, %d",
                                       {id.PageNo, id.PageItemNo});
    ids_.Delete(at);
}

void TQLMRecordBitmap::Navigate(TQLMNavigationRequest& request) const {
    const int32_t count = ids_.Count();
    auto answer = [&](int32_t index) {
        request.RecordID = ids_[index];
        request.Result = nrFound;
        lastPlace_ = index;
    };
    // FromStart with nmNext lands on the first ID and FromEnd with nmPrior on the last; the
    // opposite moves report nrBOF or nrEOF.
    if (!active_) {
        request.Result = nrNotApplicable;
    } else if (count == 0) {
        request.Result = nrEOF;
    } else if (request.FromStart) {
        if (request.Mode == nmNext)
            answer(0);
        else
            request.Result = request.Mode == nmPrior ? nrBOF : nrNotApplicable;
    } else if (request.FromEnd) {
        if (request.Mode == nmPrior)
            answer(count - 1);
        else
            request.Result = request.Mode == nmNext ? nrEOF : nrNotApplicable;
    } else {
        // lastPlace_, where the last move ended, goes to IndexOf with the ID.
        const int32_t at = ids_.IndexOf(request.RecordID, lastPlace_);
        // An ID not in the set, or a mode ordered after nmPrior, is not applicable; a move past
        // either end reports nrEOF or nrBOF.
        if (at < 0 || request.Mode > nmPrior)
            request.Result = nrNotApplicable;
        else if (request.Mode == nmCurrent)
            request.Result = nrFound;
        else if (request.Mode == nmNext && at + 1 < count)
            answer(at + 1);
        else if (request.Mode == nmNext)
            request.Result = nrEOF;
        else if (at > 0)
            answer(at - 1);
        else
            request.Result = nrBOF;
    }
}
