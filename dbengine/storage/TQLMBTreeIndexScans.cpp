// The B-tree index's scans and estimates.
#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/QLMBTreeIndexHelpers.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMPageManager.h"

#include <cmath>

const uint8_t* TQLMBTreeIndex::ConditionKey(const TQLMScanSearchCondition& condition) {
    conditionKey_.assign(static_cast<size_t>(keyRef_.KeySize), 0);
    if (condition.Kind == TCondition::sckExpression)
        return conditionKey_.data();
    if (!condition.KeyBuffer)
        throw EQLMException(20082, "Nil pointer occured");
    keyRef_.KeyFromRecord(condition.KeyBuffer, conditionKey_.data());
    return conditionKey_.data();
}

bool TQLMBTreeIndex::FindForCondition(int32_t sessionID, const TQLMScanSearchCondition& condition,
                                      bool first, TQLMKeyPath& path, TQLMRecordID* found) {
    const uint8_t* key = ConditionKey(condition);
    TQLMBTreeKeyRef::TCompareColumns columns(keyRef_, condition.KeyFieldCount);
    path.Clear();
    TQLMPageManager& manager = IndexPageManager();
    if (!seekPages_ || &seekPages_->Manager() != &manager)
        seekPages_ = std::make_unique<TQLMBTreeSeekPages>(manager);
    seekPages_->BeginSearch(sessionID);
    bool result = false;
    try {
        std::optional<TQLMBTreePage> root;
        SearchPage(sessionID, RootPageNo(), root);
        if (!root->IsRoot())
            RaiseDamagedStructure(RootPageNo());
        result = root->FindForCondition(sessionID, first, path, condition.Kind, key, found);
    } catch (...) {
        // No later search may read copies the failed one left in use.
        TQLMPageManager::TStamp ignored;
        seekPages_->EndSearch(ignored);
        throw;
    }
    searchStamped_ = seekPages_->EndSearch(searchStamp_);
    return result;
}

// Where the one bound is the whole search, its first entry is the answer: a
// sound tree holds an entry at the far end of the range whenever it holds
// one at the start. The path is stamped as a navigation's is, so that a step
// from the record found starts from it.
bool TQLMBTreeIndex::SeekFirst(int32_t sessionID, const TQLMScanSearchCondition& condition,
                               TQLMRecordID& recordID) {
    if (RootPageNo() == -1)
        return false;
    TQLMKeyPath& path = seekPath_;
    if (!FindForCondition(sessionID, condition, true, path, &recordID))
        return false;
    KeepPosition(sessionID, recordID, path);
    // The stamp the search ended under.
    kept_.Stamped = searchStamped_;
    kept_.Stamp = searchStamp_;
    return true;
}

// An equal key found where the entry beyond it, in the same leaf, holds
// another key is both the first and the last entry with that key: the far
// end of the range is where it starts, without a second search from the
// root (in a sound tree that search ends on the same path).
bool TQLMBTreeIndex::EndIsStart(int32_t sessionID, const TQLMScanSearchCondition& condition,
                                bool forward, const TQLMKeyPath& start) {
    if (condition.Kind != TCondition::sckEqual || start.Depth == 0)
        return false;
    const TQLMKeyPathLevel& at = start.Deepest();
    const int32_t beyond = at.EntryNo + (forward ? 1 : -1);
    if (beyond < 0 || beyond >= at.EntryCount)
        return false;
    auto leaf = GetIndexPage(sessionID, at.PageNo);
    if (!leaf->IsLeaf() || leaf->Count() != at.EntryCount)
        return false;
    TQLMBTreeKeyRef::TCompareColumns columns(keyRef_, condition.KeyFieldCount);
    return keyRef_.CompareKeys(leaf->EntryKey(beyond), conditionKey_.data()) != 0;
}

std::unique_ptr<TQLMIndexScanState> TQLMBTreeIndex::BeginScan() {
    return std::make_unique<TQLMIndexScanState>();
}

void TQLMBTreeIndex::EndScan(std::unique_ptr<TQLMIndexScanState>& state) {
    state.reset();
}

bool TQLMBTreeIndex::PositionScan(int32_t sessionID, bool firstCall, TQLMIndexScanState& state,
                                  const TQLMRecordID& recordID, const void* recordBuffer,
                                  const TQLMScanSearchCondition* first, bool forward,
                                  bool& skipMove) {
    TQLMKeyPath& current = *state.CurrentPath;
    current.Clear();
    if (!first) {
        if (firstCall)
            return forward ? PathToFirst(sessionID, current) : PathToLast(sessionID, current);
        return FindKeyPosition(sessionID, recordID, &current, recordBuffer);
    }
    if (!FindForCondition(sessionID, *first, forward, current))
        return false;
    if (firstCall)
        return true;
    TQLMKeyPath record;
    if (!FindKeyPosition(sessionID, recordID, &record, recordBuffer))
        return false;
    int order = CompareKeyPaths(&record, &current);
    if (forward ? order < 0 : order > 0)
        // The record lies before the range: this call stops on the range's
        // own first entry instead of moving past it.
        skipMove = true;
    else
        current = record;
    return true;
}

bool TQLMBTreeIndex::PassedEnd(const TQLMIndexScanState& state, bool forward) {
    if (!state.EndPath)
        return false;
    int order = CompareKeyPaths(state.CurrentPath.get(), state.EndPath.get());
    return forward ? order > 0 : order < 0;
}

bool TQLMBTreeIndex::ScanNext(int32_t sessionID, bool firstCall, TQLMIndexScanState* state,
                              TQLMRecordID& recordID, const void* recordBuffer,
                              const TQLMScanSearchCondition* second,
                              const TQLMScanSearchCondition* first, bool forward) {
    if (!state)
        throw EQLMException(20077, "Pointer is nil");
    if (firstCall && state->Started)
        throw EQLMException(20078, "Index error: invalid params");
    if (RootPageNo() == -1)
        return false;
    bool skipMove = false;
    if ((firstCall || !state->Started) && !PositionScan(sessionID, firstCall, *state, recordID,
                                                        recordBuffer, first, forward, skipMove))
        return false;
    if (!state->Started && first) {
        // The far end of the range; a range with no such end holds nothing.
        auto end = std::make_unique<TQLMKeyPath>();
        if (firstCall && !second && EndIsStart(sessionID, *first, forward, *state->CurrentPath))
            *end = *state->CurrentPath;
        else if (!FindForCondition(sessionID, second ? *second : *first, !forward, *end))
            return false;
        state->EndPath = std::move(end);
    }
    if (!firstCall && !skipMove) {
        TQLMKeyPath& current = *state->CurrentPath;
        if (!(forward ? PathNext(sessionID, current) : PathPrior(sessionID, current)))
            return false;
    }
    // Checked on the first call too: a range whose start lies beyond its
    // end holds nothing.
    if (PassedEnd(*state, forward))
        return false;
    recordID = ReadScanEntry(sessionID, *state);
    if (!state->Started) {
        state->Direction = forward ? 1 : 0;
        state->Started = true;
    }
    return true;
}

// A record indexed twice would be reported twice, and whoever steps from
// record to record by ID would go round between its two places for ever.
// Where the caller reads the records anyway, an entry under another key than
// its record's is caught too.
TQLMRecordID TQLMBTreeIndex::ReadScanEntry(int32_t sessionID, TQLMIndexScanState& state) {
    const TQLMKeyPath& path = *state.CurrentPath;
    void* record = state.RecordBuffer;
    const TQLMRecordID recordID =
        ReadEntry(sessionID, path, record ? entryKey_.data() : nullptr, nullptr);
    const int32_t leafPageNo = path.Deepest().PageNo;
    const uint64_t packed = (uint64_t{uint32_t(recordID.PageNo)} << 32) | recordID.PageItemNo;
    if (!state.Reported.Insert(packed))
        RaiseDamagedStructure(leafPageNo);
    if (!record)
        return recordID;
    TQLMNavigationRequest request;
    request.SessionID = sessionID;
    request.Mode = nmCurrent;
    request.RecordID = recordID;
    request.RecordBuffer = record;
    TableOf(indexManager_).NavigateRecords(request);
    // An entry without its record is the caller's to pass over.
    state.RecordFound = request.Result == nrFound;
    if (state.RecordFound)
        CheckEntryMatchesRecord(record, leafPageNo, entryKey_.data());
    return recordID;
}

int TQLMBTreeIndex::CompareRecordKeys(const void* a, const void* b, int32_t columnCount) {
    const uint8_t* keyA = KeyInto(firstKey_, a);
    const uint8_t* keyB = KeyInto(secondKey_, b);
    TQLMBTreeKeyRef::TCompareColumns columns(keyRef_, columnCount);
    return keyRef_.CompareKeys(keyA, keyB);
}

int TQLMBTreeIndex::GetScanDirection(const TQLMScanSearchCondition& condition) {
    switch (condition.Kind) {
    case TCondition::sckGreater:
    case TCondition::sckGreaterOrEqual:
        return -1;
    case TCondition::sckLess:
    case TCondition::sckLessOrEqual:
        return 1;
    default:
        return 0;
    }
}

int64_t TQLMBTreeIndex::CountInRange(int32_t sessionID, const TQLMScanSearchCondition& a,
                                     const TQLMScanSearchCondition& b, int64_t limit) {
    if (RootPageNo() == -1 || limit <= 0)
        return 0;
    const bool aIsLower = GetScanDirection(a) < 0;
    const TCondition& lower = aIsLower ? a : b;
    const TCondition& upper = aIsLower ? b : a;
    TQLMKeyPath path;
    if (!FindForCondition(sessionID, lower, true, path))
        return 0;
    const double start = path.GetPosition();
    if (!FindForCondition(sessionID, upper, false, path))
        return 0;
    const double end = path.GetPosition();
    const double estimate = std::round((end - start) * static_cast<double>(limit));
    if (estimate <= 0)
        return 0;
    return estimate >= static_cast<double>(limit) ? limit : static_cast<int64_t>(estimate);
}
