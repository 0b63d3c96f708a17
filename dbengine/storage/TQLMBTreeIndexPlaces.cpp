// The kept leaf place: a row's key check and its insert descend to the same
// leaf, and keys that arrive in order mostly land in the leaf the one
// before went to. Both start there instead of at the root while the place
// holds.
#include "dbengine/storage/QLMBTreeIndexHelpers.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMPageManager.h"

// The kept place serves a key only while all it rests on holds: same session and root, the key
// strictly between the tightest separators met on the way down, and the page manager's shape stamp
// still the one taken when the place was kept. A key equal to either bound is refused and takes
// the full descent.
bool TQLMBTreeIndex::PlaceCovers(int32_t sessionID, const uint8_t* key) {
    const TLeafPlace& place = leafPlace_;
    if (!place.Valid || place.SessionID != sessionID || place.RootPageNo != RootPageNo() ||
        (place.HasLower && keyRef_.CompareKeys(key, place.Lower.data()) <= 0) ||
        (place.HasUpper && keyRef_.CompareKeys(key, place.Upper.data()) >= 0))
        return false;
    TQLMPageManager::TStamp now;
    return IndexPageManager().TakeShapeStamp(now) && now == place.Stamp;
}

// True only where the kept leaf's last key is known and the key sorts after it, or the leaf was
// empty; the key comparison runs before PlaceCovers takes a stamp.
bool TQLMBTreeIndex::KeyAboveKnownLeaf(int32_t sessionID, const uint8_t* key) {
    const TLeafPlace& place = leafPlace_;
    return place.Valid && place.LastKnown &&
           (!place.HasLast || keyRef_.CompareKeys(key, place.Last.data()) > 0) &&
           PlaceCovers(sessionID, key);
}

void TQLMBTreeIndex::NoteLeafLast(const TQLMBTreePage& leaf) {
    TLeafPlace& place = leafPlace_;
    // Any leaf may be passed; only the kept leaf updates the place. An empty leaf leaves HasLast
    // false, so every covered key counts as above it.
    if (!place.Valid || leaf.GetPageNo() != place.LeafPageNo)
        return;
    place.LastKnown = true;
    place.HasLast = leaf.Count() > 0;
    if (place.HasLast) {
        const uint8_t* last = leaf.EntryKey(leaf.Count() - 1);
        place.Last.assign(last, last + keyRef_.KeySize);
    }
}

bool TQLMBTreeIndex::LeafAtPlace(int32_t sessionID, const uint8_t* key, TQLMKeyPath& above,
                                 std::optional<TQLMBTreePage>& leaf) {
    if (!PlaceCovers(sessionID, key))
        return false;
    const TLeafPlace& place = leafPlace_;
    leaf.emplace(*this, sessionID, place.LeafPageNo);
    // The fetch itself may have read pages again.
    TQLMPageManager::TStamp now;
    // The page must still be a leaf and not the root; the place is only kept below a root, so
    // either would mean the tree's shape changed.
    if (!IndexPageManager().TakeShapeStamp(now) || !(now == place.Stamp) || !leaf->IsLeaf() ||
        leaf->IsRoot()) {
        leaf.reset();
        return false;
    }
    above.TakeLevelsInUse(place.Above);
    return true;
}

bool TQLMBTreeIndex::DescendToLeaf(int32_t sessionID, const uint8_t* key, TQLMKeyPath& above,
                                   std::optional<TQLMBTreePage>& leaf) {
    TLeafPlace& place = leafPlace_;
    // The place is dropped before anything is read, so a descent that throws leaves none behind.
    place.Valid = false;
    place.LastKnown = false;
    TQLMPageManager::TStamp before;
    const bool stamped = IndexPageManager().TakeShapeStamp(before);
    const auto keySize = static_cast<size_t>(keyRef_.KeySize);
    place.HasLower = false;
    place.HasUpper = false;
    bool onSeparator = false;
    above.Clear();
    OpenRootPage(sessionID, leaf);
    while (!leaf->IsLeaf()) {
        // A path deeper than the key path can hold, or a child marked as root, is reported as
        // damage at that page.
        if (above.CurrentLevel >= TQLMKeyPath::MaxLevels - 1)
            RaiseDamagedStructure(leaf->GetPageNo());
        bool equal = false;
        const int32_t child = leaf->NodeController(20020).InsertChild(key, equal);
        onSeparator = onSeparator || equal;
        const int32_t count = leaf->Count();
        // Bounds narrow level by level: a lower separator replaces the kept one only when larger,
        // an upper one only when smaller, so after the walk they enclose the key range routed to
        // this leaf.
        if (child >= 1 && (!place.HasLower ||
                           keyRef_.CompareKeys(leaf->EntryKey(child), place.Lower.data()) > 0)) {
            place.Lower.assign(leaf->EntryKey(child), leaf->EntryKey(child) + keySize);
            place.HasLower = true;
        }
        if (child + 1 < count && (!place.HasUpper || keyRef_.CompareKeys(leaf->EntryKey(child + 1),
                                                                         place.Upper.data()) < 0)) {
            place.Upper.assign(leaf->EntryKey(child + 1), leaf->EntryKey(child + 1) + keySize);
            place.HasUpper = true;
        }
        above.Push(leaf->GetPageNo(), child, count);
        const int32_t childNo = leaf->ChildPageAt(child);
        leaf.reset();
        leaf.emplace(*this, sessionID, childNo);
        if (leaf->IsRoot())
            RaiseDamagedStructure(childNo);
    }
    // A root leaf leaves nothing to skip; pages read again on the way may
    // have been read in another state than the ones before them.
    TQLMPageManager::TStamp after;
    if (stamped && above.Depth > 0 && IndexPageManager().TakeShapeStamp(after) && after == before) {
        place.Valid = true;
        place.SessionID = sessionID;
        place.RootPageNo = RootPageNo();
        place.LeafPageNo = leaf->GetPageNo();
        place.Stamp = after;
        place.Above.TakeLevelsInUse(above);
    }
    // True when no separator on the way matched the key exactly; whether the place was kept does
    // not change this result.
    return !onSeparator;
}
