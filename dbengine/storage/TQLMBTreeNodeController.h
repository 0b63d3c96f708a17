#pragma once

#include "dbengine/storage/TQLMBTreePageController.h"

// Tree operations on an inner page, whose entries point to child pages,
// plus the upkeep of child entries when children split, merge or vanish.
class TQLMBTreeNodeController : public TQLMBTreePageController {
public:
    using TQLMBTreePageController::TQLMBTreePageController;

    void InsertEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                     const TQLMRecordID& recordID) override;
    bool DeleteEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                     const TQLMRecordID& recordID) override;
    void FreePages(int32_t sessionID, int32_t depth) override;
    bool FindEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                   const TQLMRecordID& recordID) override;
    bool First(int32_t sessionID, TQLMKeyPath& path) override;
    bool Last(int32_t sessionID, TQLMKeyPath& path) override;
    bool FindForCondition(int32_t sessionID, bool first, TQLMKeyPath& path, uint8_t kind,
                          const uint8_t* key, TQLMRecordID* found) override;
    void GetFirstKey(int32_t sessionID, uint8_t* key, int32_t depth) override;
    void GetLastKey(int32_t sessionID, uint8_t* key, int32_t depth) override;

    // The children [lo, hi] that can hold keys in the relation `kind` to
    // `key` (all children without a key); lo > hi when none can.
    void ChildRange(const uint8_t* key, uint8_t kind, int32_t& lo, int32_t& hi) const;
    // The child an insert of the key descends into; `onSeparator` tells
    // whether the key equals the separator of a child (a search for equal
    // keys then looks at the child before it too).
    int32_t InsertChild(const uint8_t* key, bool& onSeparator) const;
    // A new child entry behind the path's entry at the current level (at the
    // end while the page holds at most one entry); splits when overfull.
    void InsertChildEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                          int32_t childPageNo);
    // Removes the entry of a child that merged into its left or right
    // sibling (the path's entry at the current level) and keeps the
    // separators above right. `separator` is the smallest key of the right
    // sibling after a merge into it.
    void RemoveChildEntry(int32_t sessionID, TQLMKeyPath& path, bool mergedIntoLeft,
                          const uint8_t* separator);
    // While the root is an inner page with one entry, it takes over its only
    // child's content and the child's page is freed.
    void CollapseRoot(int32_t sessionID);

private:
    // ChildRange for keys equal to `key`, where the leftmost equal
    // separator is mostly the only one: its neighbour is compared before
    // the rightmost one is searched for.
    void EqualChildRange(const uint8_t* key, int32_t& lo, int32_t& hi) const;
};
