// The B-tree index's navigation and record numbers.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/QLMBTreeIndexHelpers.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMRecordBitmap.h"

#include <algorithm>
#include <cstring>

namespace {

// How many entries ahead a step in a leaf tells the table of the record it
// reads then: far enough that the row's bytes arrive from memory while the
// rows between are handled.
constexpr int32_t kLookAhead = 4;

} // namespace

template <class Visit>
void TQLMBTreeIndex::WalkLeaves(int32_t sessionID, int32_t firstLeaf, bool backwards, Visit visit) {
    // A chain longer than the storage's page count runs in a circle.
    const int64_t limit = int64_t{IndexPageManager().GetPageCount()} + 1;
    int64_t steps = 0;
    for (int32_t pageNo = firstLeaf; pageNo != -1;) {
        if (++steps > limit)
            RaiseDamagedStructure(pageNo);
        auto page = GetIndexPage(sessionID, pageNo);
        if (!page->IsLeaf())
            RaiseDamagedStructure(pageNo);
        if (!visit(*page, steps == 1))
            return;
        pageNo = backwards ? page->PriorPage() : page->NextPage();
    }
}

void TQLMBTreeIndex::Navigate(int32_t sessionID, TQLMNavigationRequest& request) {
    if (request.Mode == nmCurrent)
        throw EQLMException(20053, "Invalid get record mode for index: grmCurrent");
    if (RootPageNo() == -1) {
        const bool fromRecord = !request.FromStart && !request.FromEnd;
        request.Result =
            fromRecord && !ReadStoredRecord(sessionID, request) ? nrNotApplicable : nrEOF;
        return;
    }
    const bool next = request.Mode == nmNext;
    if (!request.FromStart && !request.FromEnd) {
        const uint8_t* entryKey = nullptr;
        const int32_t keptLeaf = StepInKeptLeaf(sessionID, request.RecordID, next, entryKey);
        if (keptLeaf != -1) {
            request.Result = nrFound;
            request.RecordID = kept_.RecordID;
            PassKeptStamp(request);
            ReadNavigatedRecord(request, keptLeaf, entryKey);
            return;
        }
    }
    // Every move below sets the path's depth and the levels it uses.
    TQLMKeyPath& path = stepPath_;
    path.Clear();
    TLeafRef leafPage; // the start's leaf, held for a step that stays on it
    bool moved;
    if (request.FromStart)
        // Nothing lies before the start, as in storage order.
        moved = next && PathToFirst(sessionID, path);
    else if (request.FromEnd)
        moved = !next && PathToLast(sessionID, path);
    else if (!FindStepStart(sessionID, request, path, leafPage)) {
        request.Result = nrNotApplicable;
        return;
    } else
        moved = next ? PathNext(sessionID, path) : PathPrior(sessionID, path);
    if (!moved) {
        request.Result = next ? nrEOF : nrBOF;
        request.FromEnd = next ? 1 : 0;
        request.FromStart = next ? 0 : 1;
        return;
    }
    request.Result = nrFound;
    if (leafPage.Page && leafPage.Page->GetPageNo() != path.Deepest().PageNo)
        leafPage.Reset();
    // A step that read nothing but the leaf copy checked against the kept
    // stamp (the page manager was not asked in between) holds under that
    // stamp still; any other step takes the stamp of now.
    const bool copyOnly = leafPage.Page && !leafPage.Fetched;
    request.RecordID = ReadEntry(sessionID, path, entryKey_.data(), leafPage.Page);
    // The path was found or checked just now, unlike one a caller kept.
    kept_.Stamped = copyOnly || IndexPageManager().TakeStamp(kept_.Stamp);
    leafPage.Reset();
    ReadNavigatedRecord(request, path.Deepest().PageNo, entryKey_.data());
}

// A step in the kept leaf found the kept stamp to be the stamp of now just
// before. While the step holds the page manager's critical section, as a
// read that holds the pages does from before the step until after the
// record is read, nothing changes that stamp: the record's read need not
// take it again.
void TQLMBTreeIndex::PassKeptStamp(TQLMNavigationRequest& request) {
    // The kept leaf's manager, which the step found to be the index's.
    TQLMPageManager* manager = keptLeafManager_;
    if (!kept_.Stamped || manager == nullptr || !manager->HeldByThisThread() ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::IndexPosition))
        return;
    request.StampOf = manager;
    request.StampChanges = kept_.Stamp.Changes;
    request.StampCounter = kept_.Stamp.Counter;
}

// The kept position's leaf copy, still the leaf as it is now, gives the
// step's entry when the step stays on that leaf: the step is the one a walk
// from the kept path would take, with nothing fetched and no path copied.
int32_t TQLMBTreeIndex::StepInKeptLeaf(int32_t sessionID, const TQLMRecordID& recordID, bool next,
                                       const uint8_t*& entryKey) {
    if (!kept_.Valid || !kept_.Stamped || kept_.SessionID != sessionID ||
        !(kept_.RecordID == recordID) || !KeepsPositions())
        return -1;
    TQLMKeyPath& kept = kept_.Path;
    if (kept.Depth <= 0 || kept.Level(0).PageNo != RootPageNo())
        return -1;
    TQLMKeyPathLevel& at = kept.Deepest();
    const int32_t target = next ? at.EntryNo + 1 : at.EntryNo - 1;
    if (target < 0 || target >= at.EntryCount)
        return -1;
    const TQLMBTreePage* leaf = KeptLeafCopy(sessionID, at.PageNo);
    if (!leaf || !leaf->IsLeaf() || leaf->Count() != at.EntryCount)
        return -1;
    // Both entries lie within the leaf's count, checked here and above:
    // their places follow from the first entry's and the entry size.
    if (at.EntryNo < 0 || at.EntryNo >= at.EntryCount)
        leaf->RaiseDamaged();
    const uint8_t* from = leaf->EntryAddress(at.EntryNo);
    const int32_t step = next ? leaf->EntrySize() : -leaf->EntrySize();
    const uint8_t* to = from + step;
    const int32_t payload = leaf->KeySize();
    if (!(GetLE<TQLMRecordID>(from + payload) == recordID))
        return -1;
    at.EntryNo = target;
    kept_.RecordID = GetLE<TQLMRecordID>(to + payload);
    // Only a walk that hops from page to page looks ahead: rows that follow
    // each other on a page are near already, or come in order.
    if (kept_.RecordID.PageNo != recordID.PageNo)
        LookAhead(to, target, at.EntryCount, step, payload, next);
    entryKey = to;
    return at.PageNo;
}

void TQLMBTreeIndex::LookAhead(const uint8_t* to, int32_t at, int32_t count, int32_t step,
                               int32_t payload, bool next) {
    const int32_t ahead = next ? at + kLookAhead : at - kLookAhead;
    if (ahead < 0 || ahead >= count)
        return;
    const auto soon = GetLE<TQLMRecordID>(to + kLookAhead * step + payload);
    if (soon.PageNo != kept_.RecordID.PageNo)
        TableOf(indexManager_).ReadsSoon(soon);
}

void TQLMBTreeIndex::ReadNavigatedRecord(TQLMNavigationRequest& request, int32_t leafPageNo,
                                         const uint8_t* entryKey) {
    request.FromStart = 0;
    request.FromEnd = 0;
    if (request.PositionOnly)
        return;
    const uint8_t mode = request.Mode;
    request.Mode = nmCurrent;
    try {
        TableOf(indexManager_).NavigateRecords(request);
    } catch (...) {
        request.Mode = mode;
        request.StampOf = nullptr;
        throw;
    }
    request.Mode = mode;
    request.StampOf = nullptr;
    if (request.Result == nrFound)
        CheckEntryMatchesRecord(request.RecordBuffer, leafPageNo, entryKey);
}

bool TQLMBTreeIndex::FindStepStart(int32_t sessionID, TQLMNavigationRequest& request,
                                   TQLMKeyPath& path, TLeafRef& leafPage) {
    if (TakeKeptPosition(sessionID, request.RecordID, nullptr, path, &leafPage) == kmTaken)
        return true;
    // The move starts from the record's stored key, not from whatever the
    // caller's buffer holds.
    if (!ReadStoredRecord(sessionID, request))
        return false;
    // The kept position, which did not hold without the key, does not with it.
    return LocateEntry(sessionID, request.RecordID, request.RecordBuffer, path, false);
}

bool TQLMBTreeIndex::ReadStoredRecord(int32_t sessionID, TQLMNavigationRequest& request) {
    TQLMNavigationRequest current = request;
    current.SessionID = sessionID;
    current.Mode = nmCurrent;
    TableOf(indexManager_).NavigateRecords(current);
    return current.Result != nrNotApplicable;
}

// The walk checks each entry it steps onto against its record: an entry whose
// key is not its record's makes the next step search from another place.
void TQLMBTreeIndex::CheckEntryMatchesRecord(const void* recordBuffer, int32_t leafPageNo,
                                             const uint8_t* entryKey) {
    // The same bytes are the same key; only keys that differ in their bytes
    // (a text in another case, say) need the columns compared.
    if (keyRef_.KeyBytesOfRecord(recordBuffer, entryKey))
        return;
    keyRef_.KeyFromRecord(recordBuffer, recordKey_.data());
    TAllColumns all(keyRef_, 0);
    if (keyRef_.CompareKeys(recordKey_.data(), entryKey) != 0)
        RaiseDamagedStructure(leafPageNo);
}

bool TQLMBTreeIndex::FindKeyPosition(int32_t sessionID, const TQLMRecordID& recordID,
                                     TQLMKeyPath* path, const void* recordBuffer) {
    if (!path)
        throw EQLMException(20082, "Nil pointer occured");
    if (RootPageNo() == -1)
        return false;
    return LocateEntry(sessionID, recordID, recordBuffer, *path, true);
}

bool TQLMBTreeIndex::LocateEntry(int32_t sessionID, const TQLMRecordID& recordID,
                                 const void* recordBuffer, TQLMKeyPath& path, bool tryKept) {
    path.Clear();
    TQLMMemoryBlock key = KeyOf(recordBuffer);
    const TKeptMatch kept =
        tryKept ? TakeKeptPosition(sessionID, recordID, key.Bytes(), path) : kmNone;
    if (kept == kmTaken)
        return true;
    path.Clear();
    TAllColumns all(keyRef_, 0);
    const bool found = GetRootPage(sessionID)->FindEntry(sessionID, key.Bytes(), path, recordID);
    // The record ID sits in the tree twice: the walk that stood on the other
    // entry would step from here back to it without end.
    if (found && kept == kmOtherKey)
        RaiseDamagedStructure(path.Deepest().PageNo);
    return found;
}

int64_t TQLMBTreeIndex::GetRecNo(int32_t sessionID, const TQLMRecordID& recordID,
                                 TQLMRecordBitmap* bitmap, const void* recordBuffer) {
    TQLMKeyPath path;
    if (!FindKeyPosition(sessionID, recordID, &path, recordBuffer))
        return -1;
    const bool filtered = bitmap && bitmap->Active();
    const TQLMKeyPathLevel leaf = path.Deepest();
    int64_t number = 0;
    WalkLeaves(sessionID, leaf.PageNo, true, [&](TQLMBTreePage& page, bool own) {
        int32_t last = own ? leaf.EntryNo : page.Count() - 1;
        if (!filtered) {
            number += last + 1;
            return true;
        }
        for (int32_t i = 0; i <= last; ++i)
            if (bitmap->ContainsOrAdd(page.RecordIDAt(i)))
                ++number;
        return true;
    });
    return number;
}

void TQLMBTreeIndex::SetRecNo(int32_t sessionID, TQLMRecordBitmap* bitmap, TQLMRecordID& recordID,
                              int64_t recNo) {
    TQLMKeyPath path;
    if (!PathToFirst(sessionID, path))
        throw EQLMException(20074, "Cannot retreive record from empty index");
    const bool filtered = bitmap && bitmap->Active();
    recNo = std::max<int64_t>(recNo, 1);
    int64_t counted = 0;
    bool found = false;
    WalkLeaves(sessionID, path.Deepest().PageNo, false, [&](TQLMBTreePage& page, bool) {
        if (filtered) {
            for (int32_t i = 0; i < page.Count(); ++i) {
                TQLMRecordID id = page.RecordIDAt(i);
                if (bitmap->ContainsOrAdd(id) && ++counted == recNo) {
                    recordID = id;
                    found = true;
                    return false;
                }
            }
            return true;
        }
        if (counted + page.Count() < recNo) {
            counted += page.Count();
            return true;
        }
        recordID = page.RecordIDAt(static_cast<int32_t>(recNo - 1 - counted));
        found = true;
        return false;
    });
    if (!found)
        throw EQLMException(20075, "Cannot set RecNo greater than RecordCount");
}

void TQLMBTreeIndex::CollectRecordIDs(int32_t sessionID, TQLMRecordBitmap* bitmap) {
    if (!bitmap)
        throw EQLMException(20076, "Pointer is nil");
    TQLMKeyPath path;
    if (!PathToFirst(sessionID, path))
        return;
    TAllColumns all(keyRef_, 0);
    TQLMMemoryBlock lastKey = keyRef_.AllocKey();
    bool keeping = false;
    WalkLeaves(sessionID, path.Deepest().PageNo, false, [&](TQLMBTreePage& page, bool) {
        for (int32_t i = 0; i < page.Count(); ++i) {
            TQLMRecordID id = page.RecordIDAt(i);
            if (!bitmap->ContainsOrAdd(id))
                continue;
            if (keeping && keyRef_.CompareKeys(page.EntryKey(i), lastKey.Bytes()) == 0) {
                bitmap->RemoveRecordID(id);
                continue;
            }
            std::memcpy(lastKey.Bytes(), page.EntryKey(i), static_cast<size_t>(keyRef_.KeySize));
            keeping = true;
        }
        return true;
    });
}
