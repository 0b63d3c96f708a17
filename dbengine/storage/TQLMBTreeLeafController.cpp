/*
 * Carries out tree operations on a leaf page, whose entries pair a key with a record ID. Inserts
 * place the pair and then split an overfull page. Deletes find the pair, tell the index where it
 * was removed, take it out, and may merge an underfull leaf with a sibling. Searches end here by
 * pushing this page, the entry and the entry count onto the key path built by the node levels
 * above.
 */
#include "dbengine/storage/TQLMBTreeLeafController.h"

#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMKeyPath.h"

#include <algorithm>
#include <cstring>

void TQLMBTreeLeafController::InsertEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                                          const TQLMRecordID& recordID) {
    int32_t position = FindForInsert(key, 0).Entry;
    InsertEntryAt(key, &recordID, position);
    SplitIfOverfull(sessionID, path, position);
}

void TQLMBTreeLeafController::InsertGreatestEntry(int32_t sessionID, const uint8_t* key,
                                                  TQLMKeyPath& path, const TQLMRecordID& recordID) {
    // Appending at Count with no search keeps the order only when the key is not below the leaf's
    // last key.
    const int32_t position = page_.Count();
    InsertEntryAt(key, &recordID, position);
    SplitIfOverfull(sessionID, path, position);
}

void TQLMBTreeLeafController::InsertEntryBeforeLast(int32_t sessionID, const uint8_t* key,
                                                    TQLMKeyPath& path,
                                                    const TQLMRecordID& recordID) {
    // The pair goes just before the last entry. On an empty leaf Count - 1 is -1, so max makes the
    // position 0. With 5 entries the pair goes to 4 and the former last entry moves to 5.
    const int32_t position = std::max(page_.Count() - 1, 0);
    InsertEntryAt(key, &recordID, position);
    SplitIfOverfull(sessionID, path, position);
}

bool TQLMBTreeLeafController::DeleteEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                                          const TQLMRecordID& recordID) {
    // The index's hint is only a guess at where this record's entry sits; FindEntryNear checks it
    // before trusting it.
    const int32_t entry =
        FindEntryNear(key, recordID, page_.Index().RemovalHint(page_.GetPageNo(), recordID));
    if (entry < 0)
        return false;
    page_.Index().NoteRemovalLeaf(page_.GetPageNo(), entry);
    page_.Index().NoteRemovalNeighbour(sessionID, page_, path, entry);
    RemoveEntryAt(entry);
    // After a merge that goes through, this returns without marking the page dirty; in every other
    // case the shortened page is marked dirty.
    if (IsUnderfull() && MergeUnlessRefused(sessionID, path))
        return true;
    page_.SetDirty(true);
    return true;
}

int32_t TQLMBTreeLeafController::FindEntryNear(const uint8_t* key, const TQLMRecordID& recordID,
                                               int32_t hint) const {
    // A (key, record ID) pair is in the tree once: a match is the entry.
    for (const int32_t at : {hint, hint - 1})
        if (key && at >= 0 && at < page_.Count() &&
            std::memcmp(page_.PayloadAddress(at), &recordID, sizeof recordID) == 0 &&
            Compare(key, at) == 0)
            return at;
    // Neither the hint nor the entry before it holds the pair, or there is no key. The hint checks
    // compare the record ID bytes before making a key comparison.
    return FindEntryInPage(key, recordID);
}

bool TQLMBTreeLeafController::MergeUnlessRefused(int32_t sessionID, TQLMKeyPath& path) {
    TQLMBTreeIndex& index = page_.Index();
    const TQLMBTreeSiblingRoom* refused = index.RefusedMerge(page_.GetPageNo());
    // The earlier refusal still holds only while both siblings are the same pages and each one is
    // either absent (-1) or still lacks room. Any change lets TryMerge try again.
    if (refused && refused->PriorPageNo == page_.PriorPage() &&
        refused->NextPageNo == page_.NextPage() &&
        (refused->PriorPageNo == -1 || !FitsIn(refused->PriorRoom)) &&
        (refused->NextPageNo == -1 || !FitsIn(refused->NextRoom)))
        return false;
    TQLMBTreeSiblingRoom seen;
    if (TryMerge(sessionID, path, &seen))
        return true;
    // The sibling room that TryMerge saw is kept, so later deletions from this leaf can skip
    // fetching siblings that would refuse again.
    index.NoteRefusedMerge(seen);
    return false;
}

void TQLMBTreeLeafController::FreePages(int32_t sessionID, int32_t) {
    page_.Index().FreeIndexPage(sessionID, page_.GetPageNo());
}

bool TQLMBTreeLeafController::FindEntry(int32_t, const uint8_t* key, TQLMKeyPath& path,
                                        const TQLMRecordID& recordID) {
    int32_t entry = FindEntryInPage(key, recordID);
    if (entry < 0)
        return false;
    path.Push(page_.GetPageNo(), entry, page_.Count());
    return true;
}

bool TQLMBTreeLeafController::First(int32_t, TQLMKeyPath& path) {
    if (page_.Count() == 0)
        return false;
    path.Push(page_.GetPageNo(), 0, page_.Count());
    return true;
}

bool TQLMBTreeLeafController::Last(int32_t, TQLMKeyPath& path) {
    if (page_.Count() == 0)
        return false;
    path.Push(page_.GetPageNo(), page_.Count() - 1, page_.Count());
    return true;
}

bool TQLMBTreeLeafController::FindForCondition(int32_t, bool first, TQLMKeyPath& path, uint8_t kind,
                                               const uint8_t* key, TQLMRecordID* found) {
    if (!(first ? FirstSatisfying(key, kind, path) : LastSatisfying(key, kind, path)))
        return false;
    // FirstSatisfying and LastSatisfying leave the matching entry as the deepest path level, and
    // its record ID is read from there.
    if (found)
        *found = page_.RecordIDAt(path.Deepest().EntryNo);
    return true;
}

void TQLMBTreeLeafController::GetFirstKey(int32_t, uint8_t* key, int32_t) {
    // An empty leaf has no key to give, so it is reported as damaged.
    if (page_.Count() == 0)
        page_.RaiseDamaged();
    std::memcpy(key, page_.EntryKey(0), static_cast<size_t>(page_.KeySize()));
}

void TQLMBTreeLeafController::GetLastKey(int32_t, uint8_t* key, int32_t) {
    if (page_.Count() == 0)
        page_.RaiseDamaged();
    std::memcpy(key, page_.EntryKey(page_.Count() - 1), static_cast<size_t>(page_.KeySize()));
}
