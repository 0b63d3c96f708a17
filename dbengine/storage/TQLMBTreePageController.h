#pragma once

#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/TQLMBTreeSiblingRoom.h"

#include <cstddef>
#include <cstdint>

class TQLMBTreePage;
class TQLMKeyPath;

// The operations on one index page that the leaf and the node controller
// share: binary search within the page, entry insertion and removal,
// capacity tests, positioning on entries that satisfy a condition, and the
// splits and merges that keep every page between half full and full (the
// last page of a level may hold less while keys are appended to it). The
// tree operations themselves differ by page kind and are declared here.
//
// Key paths: a tree operation starts at the root with an empty path; each
// inner page pushes the child it descends into, so while a leaf works the
// path's current level is the leaf's own level and the levels above hold its
// ancestors. Splits and merges move the current level up to reach the parent
// (fetching it again; it is the same page the caller holds).
class TQLMBTreePageController {
public:
    enum TFindMode { fmLeftmost = 0, fmRightmost = 1, fmAny = 2 };
    // What FindInPage met: an equal entry, the place a key would go, or an
    // empty page.
    enum TFindResult { frFound = 1, frNotFound = 2, frEmpty = 5 };
    struct TFound {
        int32_t Entry;
        TFindResult Result;
        bool Found() const noexcept { return Result == frFound; }
    };

    explicit TQLMBTreePageController(TQLMBTreePage& page) : page_(page) {}
    virtual ~TQLMBTreePageController() = default;
    TQLMBTreePageController(const TQLMBTreePageController&) = delete;
    TQLMBTreePageController& operator=(const TQLMBTreePageController&) = delete;

    bool HasRoom() const;
    bool IsOverfull() const;
    // Less than half full; never the root.
    bool IsUnderfull() const;
    // Both pages' entries fit in one page with room to spare; an empty page
    // always merges, as it moves nothing.
    bool CanMergeWith(const TQLMBTreePage& other) const;
    // The bytes the other page has free for this page's entries.
    int64_t RoomIn(const TQLMBTreePage& other) const;
    // Room for one entry beyond the page size, so that an insert can go in
    // before the page is split.
    void GrowBuffer();

    // Binary search over the entries from `start`, comparing by the key
    // reference's current column count.
    TFound FindInPage(const uint8_t* key, int32_t start, TFindMode mode) const;
    // FindInPage in mode fmAny for a key about to be inserted. A key above
    // the last entry costs one comparison: keys added in ascending order
    // always are, on every level.
    TFound FindForInsert(const uint8_t* key, int32_t start) const;
    // Shifts entries i.. up; the key (zero bytes when nil) and the payload
    // (a record ID on a leaf, a child page number on a node) go in at i.
    void InsertEntryAt(const uint8_t* key, const void* payload, int32_t i);
    // 20025 on an empty page.
    void RemoveEntryAt(int32_t i);
    // The entry of that key and record ID, -1 when none; without a key
    // every entry's record ID is compared.
    int32_t FindEntryInPage(const uint8_t* key, const TQLMRecordID& recordID) const;
    // The first (last) entry of the page whose key stands in the relation
    // `kind` (a TQLMScanSearchCondition kind; 0 = none) to `key`; pushed
    // onto the path when found.
    bool FirstSatisfying(const uint8_t* key, uint8_t kind, TQLMKeyPath& path) const;
    bool LastSatisfying(const uint8_t* key, uint8_t kind, TQLMKeyPath& path) const;

    // Tree operations.
    virtual void InsertEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                             const TQLMRecordID& recordID) = 0;
    // InsertEntry of a key the caller knows to be greater than every key of
    // the page: a leaf puts it last without comparing it with another.
    virtual void InsertGreatestEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                                     const TQLMRecordID& recordID) {
        InsertEntry(sessionID, key, path, recordID);
    }
    // InsertEntry of a key the caller knows to equal the page's last key,
    // the only one not smaller: a leaf puts it in front of that key, where
    // the search would, without comparing it with another.
    virtual void InsertEntryBeforeLast(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                                       const TQLMRecordID& recordID) {
        InsertEntry(sessionID, key, path, recordID);
    }
    virtual bool DeleteEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                             const TQLMRecordID& recordID) = 0;
    // Frees the page and, on a node, the pages below it. `depth` counts the
    // levels above, so that a damaged tree cannot recurse without end.
    virtual void FreePages(int32_t sessionID, int32_t depth) = 0;
    virtual bool FindEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                           const TQLMRecordID& recordID) = 0;
    virtual bool First(int32_t sessionID, TQLMKeyPath& path) = 0;
    virtual bool Last(int32_t sessionID, TQLMKeyPath& path) = 0;
    // With `found` the record ID of the entry found goes there too, read
    // while its leaf is at hand.
    virtual bool FindForCondition(int32_t sessionID, bool first, TQLMKeyPath& path, uint8_t kind,
                                  const uint8_t* key, TQLMRecordID* found) = 0;
    virtual void GetFirstKey(int32_t sessionID, uint8_t* key, int32_t depth) = 0;
    virtual void GetLastKey(int32_t sessionID, uint8_t* key, int32_t depth) = 0;

protected:
    int Compare(const uint8_t* key, int32_t i) const;
    // After an insert at entry `inserted`: split an overfull page, else
    // mark it dirty.
    void SplitIfOverfull(int32_t sessionID, TQLMKeyPath& path, int32_t inserted);
    // How many entries an overfull page keeps on the left when it splits:
    // half of them, except when the new entry went behind every other on
    // the last page of its level, or in front on the first. Keys arriving
    // in ascending order (the usual case for a row ID or a time), or in
    // descending order, would otherwise leave every page behind them half
    // empty for good, so there the new entry goes on alone and the others
    // stay together on a full page.
    int32_t SplitPoint(int32_t inserted) const;
    // Entries from `keep` on move to a new page to the right; the parent
    // gets an entry for it. A split that fails changes nothing.
    void SplitPage(int32_t sessionID, TQLMKeyPath& path, int32_t keep);
    // Entries below `keep` and the rest move to two new pages below the
    // root, which keeps its number and becomes an inner page with two
    // entries.
    void SplitRoot(int32_t sessionID, int32_t keep);
    // Gives back a page a failed split took, as far as that goes.
    void FreeUnlinkedPage(int32_t sessionID, int32_t pageNo) noexcept;
    // After a removal: an under-half page merges into a sibling when they
    // fit in one page. True when this page is gone. When it stays, `refused`
    // (if given) gets the room each sibling had for this page's entries.
    bool TryMerge(int32_t sessionID, TQLMKeyPath& path, TQLMBTreeSiblingRoom* refused = nullptr);
    bool MergeWith(int32_t sessionID, TQLMKeyPath& path, int32_t siblingNo,
                   int64_t* room = nullptr);
    // Whether this page's entries fit beside a sibling's with that room.
    bool FitsIn(int64_t room) const;
    // Descends further only while the path has levels left (20081 otherwise).
    void CheckDescent(const TQLMKeyPath& path) const;

    TQLMBTreePage& page_;

private:
    // Asks for the lines of the entries the first halvings between lo and
    // hi will compare, all at once.
    static void PrefetchFirstProbes(const uint8_t* entries, ptrdiff_t entrySize, int32_t lo,
                                    int32_t hi);
};
