#pragma once

#include "dbengine/storage/TQLMBTreeKeyRef.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMBTreeSeekPages.h"
#include "dbengine/storage/TQLMBTreeSiblingRoom.h"
#include "dbengine/storage/TQLMIndex.h"
#include "dbengine/storage/TQLMKeptPage.h"
#include "dbengine/storage/TQLMKeyPath.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMTieOrder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The engine's index: (key, record ID) pairs in a B-tree of index pages
// (layout in TQLMBTreePage). Leaves hold the pairs in key order, inner pages
// one entry per child with the child's smallest key, the pages of each level
// are chained both ways, and the root keeps its page number for the life of
// the index (the definition's root page number; -1 while the index has no
// pages). Every leaf but the root and the first and last leaf stays at
// least half full unless no sibling can take its entries; keys added behind
// the end (or in front of the start) of a level leave full pages behind
// them. The tree grows by splitting the root and shrinks by collapsing it.
//
// The object holds no page between operations. One operation runs at a
// time: the key reference's compare column count is shared. Pages changed
// by an operation stay dirty in the session until it commits or rolls back.
// Damaged pages raise 20080 or 20081 instead of steering reads and writes.
class TQLMRowSort;
struct TQLMRowsInKeyOrder;

class TQLMBTreeIndex : public TQLMIndex {
public:
    using TQLMIndex::TQLMIndex;
    ~TQLMBTreeIndex() override;

    void CreateIndex(TQLMCursor& cursor, const TQLMIndexDef& indexDef) override;
    void DropIndex(int32_t sessionID) override;
    void OpenIndex(const TQLMIndexDef& indexDef) override;
    void Navigate(int32_t sessionID, TQLMNavigationRequest& request) override;
    std::unique_ptr<TQLMKeyPath> CreateKeyPath() override;
    void FreeKeyPath(std::unique_ptr<TQLMKeyPath>& path) override;
    bool FindKeyPosition(int32_t sessionID, const TQLMRecordID& recordID, TQLMKeyPath* path,
                         const void* recordBuffer) override;
    int CompareKeyPaths(const TQLMKeyPath* a, const TQLMKeyPath* b) override;
    int64_t GetRecNo(int32_t sessionID, const TQLMRecordID& recordID, TQLMRecordBitmap* bitmap,
                     const void* recordBuffer) override;
    void SetRecNo(int32_t sessionID, TQLMRecordBitmap* bitmap, TQLMRecordID& recordID,
                  int64_t recNo) override;
    void CollectRecordIDs(int32_t sessionID, TQLMRecordBitmap* bitmap) override;
    std::unique_ptr<TQLMIndexScanState> BeginScan() override;
    void EndScan(std::unique_ptr<TQLMIndexScanState>& state) override;
    bool ScanNext(int32_t sessionID, bool firstCall, TQLMIndexScanState* state,
                  TQLMRecordID& recordID, const void* recordBuffer,
                  const TQLMScanSearchCondition* second, const TQLMScanSearchCondition* first,
                  bool forward) override;
    int CompareRecordKeys(const void* a, const void* b, int32_t columnCount) override;
    int GetScanDirection(const TQLMScanSearchCondition& condition) override;
    int64_t CountInRange(int32_t sessionID, const TQLMScanSearchCondition& a,
                         const TQLMScanSearchCondition& b, int64_t limit) override;
    bool SeekFirst(int32_t sessionID, const TQLMScanSearchCondition& condition,
                   TQLMRecordID& recordID) override;
    bool IsKeyUnique(int32_t sessionID, const void* recordBuffer) override;
    bool IsKeyUniqueForUpdate(int32_t sessionID, const void* oldBuffer,
                              const void* newBuffer) override;
    void InsertKey(TQLMCursor& cursor) override;
    void DeleteKey(TQLMCursor& cursor) override;
    void UpdateKey(TQLMCursor& cursor) override;
    void BeginRemovalRun() override;
    void EndRemovalRun() override;

    // The same operations for a record given directly.
    void InsertRecordKey(int32_t sessionID, const TQLMRecordID& recordID, const void* recordBuffer);
    void DeleteRecordKey(int32_t sessionID, const TQLMRecordID& recordID, const void* recordBuffer);
    void UpdateRecordKey(int32_t sessionID, const TQLMRecordID& recordID, const void* oldBuffer,
                         const void* newBuffer);

    // Page access for the page controllers.
    std::unique_ptr<TQLMBTreePage> AllocateIndexPage(int32_t sessionID);
    // The page, checked to be a sound index page of this index.
    std::unique_ptr<TQLMBTreePage> GetIndexPage(int32_t sessionID, int32_t pageNo);
    // The page as the cache holds it for the session, in use until released
    // (unchecked: TQLMBTreePage's fetching constructor checks it).
    TQLMPage* FetchIndexPage(int32_t sessionID, int32_t pageNo);
    void FreeIndexPage(int32_t sessionID, int32_t pageNo);
    // The leaf a key removal took its entry from (by the leaf controller).
    void NoteRemovalLeaf(int32_t pageNo, int32_t entryNo) noexcept {
        removalLeaf_ = pageNo;
        lastRemoval_ = {pageNo, entryNo};
    }
    // Where a key removal from this leaf looks first for the record's entry:
    // the last removal's place within a removal run, else the kept
    // position's where it stands on the record in this leaf (the seek or
    // step that found the row to delete), else -1. Only a hint.
    int32_t RemovalHint(int32_t leafPageNo, const TQLMRecordID& recordID) const noexcept;
    // Before the leaf's entry goes (by the leaf controller): the watched
    // neighbour, found from the path above the leaf.
    void NoteRemovalNeighbour(int32_t sessionID, const TQLMBTreePage& leaf,
                              const TQLMKeyPath& above, int32_t entryNo);
    bool WatchRemovalNeighbour() override;
    std::optional<TQLMRecordID> TakeRemovalNeighbour() override;
    // Within a removal run, where the last key removal took its entry from
    // when it was this leaf, else -1: rows removed in key order find theirs
    // there or just before. Only a hint: the entry found there is checked.
    int32_t LastRemovalEntry(int32_t leafPageNo) const noexcept {
        return removalRun_ && lastRemoval_.first == leafPageNo ? lastRemoval_.second : -1;
    }
    // Within a removal run, what the leaf's last merge attempt found of its
    // siblings when they refused, while every change of the index since was
    // a removal from that leaf; null otherwise. Removals only make the leaf
    // smaller, so the siblings' room decides a later attempt.
    const TQLMBTreeSiblingRoom* RefusedMerge(int32_t leafPageNo) const noexcept;
    void NoteRefusedMerge(const TQLMBTreeSiblingRoom& refused);
    // A page for a search from the root, in `view`: the kept copy while it
    // holds, else the page fetched and checked.
    void SearchPage(int32_t sessionID, int32_t pageNo, std::optional<TQLMBTreePage>& view);
    TQLMPageManager& IndexPageManager() const;
    // 20081: the tree's links or levels do not hold together.
    [[noreturn]] void RaiseDamagedStructure(int32_t pageNo) const;

    // Key-path moves (20068 - 20071 as the contract gives them).
    bool PathToFirst(int32_t sessionID, TQLMKeyPath& path);
    bool PathToLast(int32_t sessionID, TQLMKeyPath& path);
    bool PathNext(int32_t sessionID, TQLMKeyPath& path);
    bool PathPrior(int32_t sessionID, TQLMKeyPath& path);
    TQLMRecordID ReadEntryRecordID(int32_t sessionID, const TQLMKeyPath& path);

    // Raises 20081 naming the first page where the tree breaks its shape:
    // each level chained both ways in key order, every leaf on the deepest
    // level, the root flag on the root only, no page below the root without
    // entries, the keys of every leaf in order, and the key of every inner
    // entry but the first between the last key of the child before it and
    // the first key of its own child. The tree's height, 0 without pages.
    // The session's view is checked; debug builds check every index they
    // build, tests after their changes.
    int32_t CheckInvariants(int32_t sessionID);

    int32_t RootPageNo() const noexcept { return indexDef_.RootPageNo; }
    TQLMBTreeKeyRef& KeyRef() noexcept { return keyRef_; }

private:
    // The path of the entry last read, so that a walk from one entry to the
    // next does not search for its place again (with many equal keys that
    // search passes all of them). It is used only when its pages, from the
    // root down, still lead to the same record ID.
    // Stamped, a navigation found the path when the page manager's stamp
    // was Stamp: while the stamp stays, no page changed and the path holds
    // as it is.
    struct TKeptPosition {
        bool Valid = false;
        int32_t SessionID = 0;
        TQLMRecordID RecordID;
        TQLMKeyPath Path;
        bool Stamped = false;
        TQLMPageManager::TStamp Stamp;
    };
    // kmOtherKey: the kept path still leads to the record ID, but under
    // another key than the record's (a damaged index); a nil key is not
    // compared.
    enum TKeptMatch { kmNone, kmTaken, kmOtherKey };
    // Whether a kept position may stand in for a search of the row's key.
    bool KeepsPositions() const noexcept;
    using TPageHandle = std::unique_ptr<TQLMBTreePage>;
    // The leaf a step starts on: a page fetched and held, or the view of the
    // kept copy of the leaf (valid until the next step).
    struct TLeafRef {
        TPageHandle Fetched;
        TQLMBTreePage* Page = nullptr;
        void Hold(TPageHandle page) {
            Fetched = std::move(page);
            Page = Fetched.get();
        }
        void Reset() {
            Page = nullptr;
            Fetched.reset();
        }
    };
    // Taken, the leaf page goes to `leafPage` when given.
    TKeptMatch TakeKeptPosition(int32_t sessionID, const TQLMRecordID& recordID, const uint8_t* key,
                                TQLMKeyPath& path, TLeafRef* leafPage = nullptr);
    // The kept position taken as it is, when no page changed since it was
    // read: from the kept copy of its leaf, else fetching the leaf only.
    bool TakeUnchangedKept(int32_t sessionID, const TQLMRecordID& recordID, TQLMKeyPath& path,
                           TLeafRef* leafPage);
    bool StampHolds();
    // The view of the private copy of the leaf when it was taken at the
    // kept position's stamp and that stamp still holds; nullptr otherwise.
    TQLMBTreePage* KeptLeafCopy(int32_t sessionID, int32_t pageNo);
    // The view of the private copy of that leaf while no page changed since
    // it was copied; nullptr otherwise.
    TQLMBTreePage* CurrentLeafCopy(int32_t sessionID, int32_t pageNo);
    // A leaf the step fetched, for the copy (made when it is fetched twice
    // in a row).
    void OfferKeptLeaf(int32_t sessionID, const TQLMBTreePage& leaf);
    // The entry of the record ID in a leaf below the kept leaf's parent (-1
    // when none), the leaf in `leaf` and the parent's entry in `path`.
    int32_t FindUnderKeptParent(int32_t sessionID, int32_t parentNo, const TQLMRecordID& recordID,
                                TQLMKeyPath& path, TPageHandle& leaf);
    // 20081 naming `from` unless the level above leads to `to`.
    void CheckSiblingStep(int32_t sessionID, const TQLMKeyPathLevel& above, int32_t from,
                          int32_t to);
    // A Next or Prior from the kept position that stays on its leaf, read
    // from the kept copy of the leaf while no page changed since the position
    // was read: the entry becomes the kept position, `entryKey` points at its
    // key in that copy (which stays as it is until the index reads a page
    // again), and the leaf's page number is returned (-1 when the step cannot
    // be taken so).
    int32_t StepInKeptLeaf(int32_t sessionID, const TQLMRecordID& recordID, bool next,
                           const uint8_t*& entryKey);
    // Tells the table of the record `kLookAhead` entries on from the entry
    // at `to` in the leaf's `count` entries, `at` being its number.
    void LookAhead(const uint8_t* to, int32_t at, int32_t count, int32_t step, int32_t payload,
                   bool next);
    // The end of a step that found its entry (request.RecordID): the
    // record read into the request's buffer unless only the position was
    // asked, and checked against the entry's key `entryKey`.
    void ReadNavigatedRecord(TQLMNavigationRequest& request, int32_t leafPageNo,
                             const uint8_t* entryKey);
    // Hands the step's kept stamp to the read of its record, where it holds.
    void PassKeptStamp(TQLMNavigationRequest& request);
    // Where a move from the request's record starts: the kept position, else
    // the record's place found by its stored key (false when the record or
    // its entry is gone).
    bool FindStepStart(int32_t sessionID, TQLMNavigationRequest& request, TQLMKeyPath& path,
                       TLeafRef& leafPage);
    // The request's record into its buffer; false when it is gone.
    bool ReadStoredRecord(int32_t sessionID, TQLMNavigationRequest& request);
    // FindKeyPosition, trying the kept position first when asked.
    bool LocateEntry(int32_t sessionID, const TQLMRecordID& recordID, const void* recordBuffer,
                     TQLMKeyPath& path, bool tryKept);
    // ReadEntryRecordID that also copies the entry's key (when `key` is set),
    // from the path's leaf page when the caller holds it.
    TQLMRecordID ReadEntry(int32_t sessionID, const TQLMKeyPath& path, uint8_t* key,
                           TQLMBTreePage* leafPage);
    // Within a removal run, the key's entry removed from the leaf the last
    // removal took its entry from, when that leaf holds it: a (key, record
    // ID) pair is in the tree once, and the leaf is still in the tree while
    // no page of the index was allocated or freed since. The inner pages
    // above are then as that removal found them, so its path serves a
    // merge. False when the removal must search from the root.
    bool RemoveInLastLeaf(int32_t sessionID, const uint8_t* key, const TQLMRecordID& recordID);
    // Removes the entry at the kept position's leaf when a stamped seek or
    // step found that record there with no page changed since. False when
    // the removal must search from the root.
    bool RemoveAtKeptEntry(int32_t sessionID, const uint8_t* key, const TQLMRecordID& recordID);
    void ForgetRemovalPlace() noexcept;
    // The entry just read becomes the kept position, unstamped.
    void KeepPosition(int32_t sessionID, const TQLMRecordID& recordID, const TQLMKeyPath& path);
    // 20081 naming the leaf unless the record's key is `entryKey`.
    void CheckEntryMatchesRecord(const void* recordBuffer, int32_t leafPageNo,
                                 const uint8_t* entryKey);
    // The leaf a key belongs in, from the kept leaf place when the key lies
    // strictly between its bounds and no page changed shape since: the leaf
    // in `leaf`, the levels above it in `above`. False otherwise, with
    // nothing held.
    bool LeafAtPlace(int32_t sessionID, const uint8_t* key, TQLMKeyPath& above,
                     std::optional<TQLMBTreePage>& leaf);
    // The descent from the root an insert of the key takes, to the leaf in
    // `leaf` with the levels above in `above`; it becomes the kept leaf
    // place. False when the key equals a separator on the way, where a
    // search for equal keys may look at the child before too.
    bool DescendToLeaf(int32_t sessionID, const uint8_t* key, TQLMKeyPath& above,
                       std::optional<TQLMBTreePage>& leaf);
    // Whether the kept leaf place holds for the key: the session's, the
    // key strictly between its bounds, and no page changed shape since.
    bool PlaceCovers(int32_t sessionID, const uint8_t* key);
    // A key the kept place covers that is above every key its leaf held
    // when last seen is in no leaf: a search for it ends there.
    bool KeyAboveKnownLeaf(int32_t sessionID, const uint8_t* key);
    // The leaf's last key, when it is the kept place's leaf.
    void NoteLeafLast(const TQLMBTreePage& leaf);
    // An insert or update elsewhere forgets the kept place: its leaf may
    // hold a key above the last one known. A removal leaves what is known
    // an upper bound, and its merges move the shape stamp.
    void ForgetLeafPlace() noexcept { leafPlace_.Valid = false; }
    void BuildKeyRef();
    std::unique_ptr<TQLMBTreePage> GetRootPage(int32_t sessionID);
    // The root page in `root`, made in place: a key's check and insert,
    // once a row each, allocate no view of it.
    void OpenRootPage(int32_t sessionID, std::optional<TQLMBTreePage>& root);
    // InsertRecordKey for the record's key bytes.
    void InsertKeyBytes(int32_t sessionID, const TQLMRecordID& recordID, const uint8_t* key);
    // CreateIndex's entries for the table's rows, read in storage order
    // (TQLMBTreeIndexBuild.cpp).
    void InsertTableRows(int32_t sessionID, TQLMCursor& cursor);
    // Counts a key put in row by row by a build; every so many the build's
    // pages go to their storage (TQLMIndexedTable::SettleIndexPages).
    void SettleNowAndThen(int32_t sessionID, size_t& sinceSettled);
    // The entries of `keys` (one of KeySize bytes per record ID, in storage
    // order) put in as InsertTableRows does, sorted by their prefixes where
    // `prefixed` (UsesSortPrefixes, and room for them).
    void InsertCollectedKeys(int32_t sessionID, const std::vector<uint8_t>& keys,
                             const std::vector<TQLMRecordID>& recordIDs, bool prefixed);
    // Whether a sorted build sorts on the keys' sort prefixes.
    bool UsesSortPrefixes() const;
    // Whether no key of the sorted rows is there more than twice; keys whose
    // sort prefixes (when given, one per row) differ are not compared.
    bool FewTies(const std::vector<uint32_t>& order, const std::vector<uint8_t>& keys,
                 size_t keySize, const std::vector<TQLMCollation::TSortPrefix>& prefixes);
    // Whether a sorted build reads the texts its keys are compared by
    // together, once a sort, and then compares its keys by their ranks.
    bool SortsTextsOnce() const;
    // InsertCollectedKeys where SortsTextsOnce.
    void InsertKeysByTheirTexts(int32_t sessionID, const std::vector<uint8_t>& keys,
                                const std::vector<TQLMRecordID>& recordIDs, bool prefixed);
    // What a sort knows of the place of a key among the keys before it.
    enum TKnownPlace : uint8_t {
        kpUnknown,
        kpGreatest,    // greater than every one
        kpEqualToLast, // equal to the one just before, greater than the others
        kpLast,        // behind every one, in an order known to be the keys'
    };
    // Whether rows with many equal keys are put in in the order a row-by-row
    // build gives them, played over their ranks (TQLMTieOrder).
    bool PlaysTieOrder() const;
    // The entries of all rows, each behind the last, in the order a
    // row-by-row build gives keys of these ranks (one a row: equal keys,
    // equal ranks).
    void AppendInPlayedOrder(int32_t sessionID, const std::vector<uint32_t>& ranks,
                             const std::vector<uint8_t>& keys,
                             const std::vector<TQLMRecordID>& recordIDs);
    // The page geometry a played tie order follows.
    TQLMTieOrder::TGeometry TieGeometry() const;
    // InsertTableRows where a sort stored the rows in key order: their
    // entries, each behind the last, equal keys in the order the index puts
    // them as a build over the rows as they came would.
    void InsertRowsInKeyOrder(int32_t sessionID, const TQLMRowsInKeyOrder& sorted);
    // Where the next entry of a build in key order goes: the last leaf and
    // the path to it, held from one entry to the next until a split adds a
    // page or the finished pages are settled.
    struct TAppendPlace {
        std::optional<TQLMBTreePage> Leaf;
        TQLMKeyPath Path;
        uint64_t Changes = 0;
        size_t SinceSettled = 0;
    };
    // One entry of AppendInKeyOrder (see there); every so many entries the
    // pages the build has finished with go to the table's storage.
    void AppendKey(int32_t sessionID, TAppendPlace& place, const uint8_t* key,
                   const TQLMRecordID& recordID, TKnownPlace known);
    // The descent to the last leaf, the levels above it in `above`.
    void DescendToLastLeaf(int32_t sessionID, TQLMKeyPath& above,
                           std::optional<TQLMBTreePage>& leaf);
    // The entries of the rows in `order`, sorted by key, into a tree with
    // no greater key: each goes into the last leaf (the second of two equal
    // keys in front of the first), which is held from one entry to the next
    // until a split adds a page.
    // Where `known` (one a place in `order`, or none) tells the key's place,
    // it goes there without a comparison: last, or in front of the last key
    // of a leaf that no page change has left since that key went in.
    void AppendInKeyOrder(int32_t sessionID, const std::vector<uint32_t>& order,
                          const std::vector<uint8_t>& keys,
                          const std::vector<TQLMRecordID>& recordIDs,
                          const std::vector<TKnownPlace>& known);
    // The key of a record buffer (20082 for none).
    TQLMMemoryBlock KeyOf(const void* recordBuffer) const;
    // KeyOf built into `scratch`, one of the buffers below, so that a key
    // written per row allocates nothing; valid until the buffer is reused.
    uint8_t* KeyInto(std::vector<uint8_t>& scratch, const void* recordBuffer) const;
    // The key of the condition's key buffer, in conditionKey_.
    const uint8_t* ConditionKey(const TQLMScanSearchCondition& condition);
    // Whether the range of an equal condition, just found at `start` (with
    // its key in conditionKey_), ends where it starts.
    bool EndIsStart(int32_t sessionID, const TQLMScanSearchCondition& condition, bool forward,
                    const TQLMKeyPath& start);
    // With `found` the record ID of the entry found too.
    bool FindForCondition(int32_t sessionID, const TQLMScanSearchCondition& condition, bool first,
                          TQLMKeyPath& path, TQLMRecordID* found = nullptr);
    bool PositionScan(int32_t sessionID, bool firstCall, TQLMIndexScanState& state,
                      const TQLMRecordID& recordID, const void* recordBuffer,
                      const TQLMScanSearchCondition* first, bool forward, bool& skipMove);
    bool PassedEnd(const TQLMIndexScanState& state, bool forward);
    // The entry the scan stands on: 20081 for a record the scan reported
    // before, or (when the state reads records) for a key not its record's.
    TQLMRecordID ReadScanEntry(int32_t sessionID, TQLMIndexScanState& state);
    // Walks the leaf chain from the first leaf; `visit` gets each leaf and
    // returns false to stop.
    template <class Visit>
    void WalkLeaves(int32_t sessionID, int32_t firstLeaf, bool backwards, Visit visit);
    // 20082 for a cursor without a session.
    static int32_t SessionOf(const TQLMCursor& cursor);

    TQLMBTreeKeyRef keyRef_;
    TKeptPosition kept_;
    // The path of a navigation step, kept between steps so that a step does
    // not set up all its levels anew.
    TQLMKeyPath stepPath_;
    // The same for a seek's path (searches clear it first).
    TQLMKeyPath seekPath_;
    // A walk's steps within one leaf read this copy of it instead of
    // fetching the leaf from the cache each time.
    std::unique_ptr<TQLMKeptPage> keptLeaf_;
    TQLMPageManager* keptLeafManager_ = nullptr;
    std::optional<TQLMBTreePage> keptLeafView_;
    // Key buffers of a navigation step.
    std::vector<uint8_t> entryKey_;
    std::vector<uint8_t> recordKey_;
    // Key buffers of the key upkeep of one written row (old and new key).
    mutable std::vector<uint8_t> firstKey_;
    mutable std::vector<uint8_t> secondKey_;
    std::vector<uint8_t> conditionKey_;
    // Pages of the index allocated or freed: the tree's inner pages may
    // have changed.
    uint64_t pageChanges_ = 0;
    int32_t removalLeaf_ = -1;
    std::pair<int32_t, int32_t> lastRemoval_{-1, -1};
    // Set by WatchRemovalNeighbour until the next removal or the take.
    bool neighbourWatch_ = false;
    std::optional<TQLMRecordID> removalNeighbour_;
    // The last removal of a removal run: its session, root, leaf and the
    // path of inner pages to that leaf, valid while pageChanges_ stays.
    struct TRemovalPlace {
        int32_t SessionID = 0;
        int32_t RootPageNo = -1;
        int32_t LeafPageNo = -1;
        uint64_t PageChanges = 0;
        TQLMKeyPath Path;
    };
    bool removalRun_ = false;
    std::optional<TRemovalPlace> removalPlace_;
    // Copies of the pages searches from the root pass, and the stamp the
    // last such search ended under (when known).
    std::unique_ptr<TQLMBTreeSeekPages> seekPages_;
    TQLMPageManager::TStamp searchStamp_;
    bool searchStamped_ = false;
    // Goes with removalPlace_: set by a removal from its leaf.
    std::optional<TQLMBTreeSiblingRoom> refusedMerge_;
    // Where the last descent from the root for a key ended: the leaf, the
    // path of inner pages to it, and the tightest separators passed on the
    // way, the greatest one at or below the key (Lower) and the least one
    // above it (Upper). Every key strictly between them takes the same
    // children, so it belongs in the same leaf, while the inner pages read
    // as they did: only a split or merge, which adds or frees a page,
    // changes them, and the shape stamp moves with those, with a commit, a
    // rollback and a page read again. The leaf's keys change only by this
    // index's own changes, so its last key, once seen, stays known while
    // every change is an insert here.
    struct TLeafPlace {
        bool Valid = false;
        int32_t SessionID = 0;
        int32_t RootPageNo = -1;
        int32_t LeafPageNo = -1;
        TQLMPageManager::TStamp Stamp;
        TQLMKeyPath Above;
        bool HasLower = false;
        bool HasUpper = false;
        std::vector<uint8_t> Lower;
        std::vector<uint8_t> Upper;
        // The leaf's last key is known: Last, or none in an empty leaf.
        bool LastKnown = false;
        bool HasLast = false;
        std::vector<uint8_t> Last;
    };
    TLeafPlace leafPlace_;
};
