#include "dbengine/storage/TQLMBTreeIndex.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/storage/QLMBTreeIndexHelpers.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "platform/rtl/InvariantChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Pages below the root: an inner page must hold the two entries of a split
// root, and splits need at least three entries per page to make progress.
constexpr int32_t kMinEntriesPerPage = 3;

} // namespace

TQLMBTreeIndex::~TQLMBTreeIndex() = default;

int32_t TQLMBTreeIndex::SessionOf(const TQLMCursor& cursor) {
    if (!cursor.Session)
        throw EQLMException(20082, "Nil pointer occured");
    return cursor.Session->SessionID;
}

void TQLMBTreeIndex::BuildKeyRef() {
    TQLMIndexedTable& table = TableOf(indexManager_);
    keyRef_.Build(indexDef_, table.GetFieldManager(), table.KeyTexts());
    entryKey_.assign(static_cast<size_t>(keyRef_.KeySize), 0);
    recordKey_.assign(static_cast<size_t>(keyRef_.KeySize), 0);
    keyRef_.LeafPayloadSize = QLMRecordIDSize;
    const int32_t pageSize = IndexPageManager().PageSize();
    const int32_t entrySize = keyRef_.KeySize + keyRef_.LeafPayloadSize;
    if (keyRef_.KeySize > 0xFFFF ||
        (pageSize - TQLMBTreePage::HeaderSize) / entrySize < kMinEntriesPerPage)
        throw EQLMException::CreateFmt(20085,
                                       "Index '%s' key size %d is too large for the page size %d",
                                       {indexDef_.Name, keyRef_.KeySize, pageSize});
}

TQLMPageManager& TQLMBTreeIndex::IndexPageManager() const {
    if (!indexManager_)
        throw EQLMException(20084, "Nil pointer occured");
    return indexManager_->GetIndexPageManager(*this);
}

void TQLMBTreeIndex::RaiseDamagedStructure(int32_t pageNo) const {
    throw EQLMException::CreateFmt(20081, "Index error: damaged index structure, page number = %d",
                                   {pageNo});
}

// ---- page access

std::unique_ptr<TQLMBTreePage> TQLMBTreeIndex::AllocateIndexPage(int32_t sessionID) {
    ++pageChanges_;
    TQLMPage* page = IndexPageManager().AddNewPage(sessionID);
    auto view = std::make_unique<TQLMBTreePage>(page, *this);
    // The layout owns the whole page: nothing of the common header stays.
    std::memset(page->GetBuffer(), 0, static_cast<size_t>(page->GetPageSize()));
    view->ClearHeader();
    return view;
}

TQLMPage* TQLMBTreeIndex::FetchIndexPage(int32_t sessionID, int32_t pageNo) {
    if (pageNo < 0)
        RaiseDamagedStructure(pageNo);
    TQLMIndexedTable& table = TableOf(indexManager_);
    return IndexPageManager().GetPage(sessionID, pageNo, [&table](int32_t stateCounter, int32_t) {
        return table.NeedsPageReload(stateCounter);
    });
}

std::unique_ptr<TQLMBTreePage> TQLMBTreeIndex::GetIndexPage(int32_t sessionID, int32_t pageNo) {
    return std::make_unique<TQLMBTreePage>(*this, sessionID, pageNo);
}

void TQLMBTreeIndex::FreeIndexPage(int32_t sessionID, int32_t pageNo) {
    ++pageChanges_;
    IndexPageManager().FreePageInSession(sessionID, pageNo);
}

void TQLMBTreeIndex::SearchPage(int32_t sessionID, int32_t pageNo,
                                std::optional<TQLMBTreePage>& view) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::SeekPages)) {
        view.emplace(*this, sessionID, pageNo);
        return;
    }
    if (seekPages_)
        if (const TQLMPage* copy = seekPages_->Find(pageNo)) {
            view.emplace(*copy, *this, TQLMBTreePage::TCopyView{});
            return;
        }
    view.emplace(*this, sessionID, pageNo);
    if (seekPages_)
        seekPages_->Offer(*view->Page());
}

std::unique_ptr<TQLMBTreePage> TQLMBTreeIndex::GetRootPage(int32_t sessionID) {
    auto root = GetIndexPage(sessionID, RootPageNo());
    if (!root->IsRoot())
        RaiseDamagedStructure(RootPageNo());
    return root;
}

void TQLMBTreeIndex::OpenRootPage(int32_t sessionID, std::optional<TQLMBTreePage>& root) {
    root.emplace(*this, sessionID, RootPageNo());
    if (!root->IsRoot())
        RaiseDamagedStructure(RootPageNo());
}

TQLMMemoryBlock TQLMBTreeIndex::KeyOf(const void* recordBuffer) const {
    if (!recordBuffer)
        throw EQLMException(20082, "Nil pointer occured");
    TQLMMemoryBlock key = keyRef_.AllocKey();
    keyRef_.KeyFromRecord(recordBuffer, key.Bytes());
    return key;
}

uint8_t* TQLMBTreeIndex::KeyInto(std::vector<uint8_t>& scratch, const void* recordBuffer) const {
    if (!recordBuffer)
        throw EQLMException(20082, "Nil pointer occured");
    scratch.assign(static_cast<size_t>(keyRef_.KeySize), 0);
    keyRef_.KeyFromRecord(recordBuffer, scratch.data());
    return scratch.data();
}

// ---- key paths

std::unique_ptr<TQLMKeyPath> TQLMBTreeIndex::CreateKeyPath() {
    return std::make_unique<TQLMKeyPath>();
}

void TQLMBTreeIndex::FreeKeyPath(std::unique_ptr<TQLMKeyPath>& path) {
    path.reset();
}

bool TQLMBTreeIndex::PathToFirst(int32_t sessionID, TQLMKeyPath& path) {
    if (RootPageNo() == -1)
        return false;
    path.Clear();
    return GetRootPage(sessionID)->First(sessionID, path);
}

bool TQLMBTreeIndex::PathToLast(int32_t sessionID, TQLMKeyPath& path) {
    if (RootPageNo() == -1)
        return false;
    path.Clear();
    return GetRootPage(sessionID)->Last(sessionID, path);
}

bool TQLMBTreeIndex::PathNext(int32_t sessionID, TQLMKeyPath& path) {
    if (path.Depth == 0)
        throw EQLMException(20069, "Index error: invalid position");
    for (;;) {
        int32_t level = path.Depth - 1;
        while (level >= 0 && path.Level(level).EntryNo >= path.Level(level).EntryCount - 1)
            --level;
        if (level < 0)
            return false;
        ++path.Level(level).EntryNo;
        for (int32_t deeper = level + 1; deeper < path.Depth; ++deeper) {
            const int32_t from = path.Level(deeper).PageNo;
            int32_t next = GetIndexPage(sessionID, from)->NextPage();
            if (next == -1)
                throw EQLMException(20070, "Index error: invalid page number");
            CheckSiblingStep(sessionID, path.Level(deeper - 1), from, next);
            path.Level(deeper) = {next, 0, GetIndexPage(sessionID, next)->Count()};
        }
        // Only a leaf without entries (never left by this index) is passed over.
        if (path.Deepest().EntryCount > 0)
            return true;
    }
}

bool TQLMBTreeIndex::PathPrior(int32_t sessionID, TQLMKeyPath& path) {
    if (path.Depth == 0)
        throw EQLMException(20069, "Index error: invalid position");
    for (;;) {
        int32_t level = path.Depth - 1;
        while (level >= 0 && path.Level(level).EntryNo <= 0)
            --level;
        if (level < 0)
            return false;
        --path.Level(level).EntryNo;
        for (int32_t deeper = level + 1; deeper < path.Depth; ++deeper) {
            const int32_t from = path.Level(deeper).PageNo;
            int32_t prior = GetIndexPage(sessionID, from)->PriorPage();
            if (prior == -1)
                throw EQLMException(20071, "Index error: invalid page number");
            CheckSiblingStep(sessionID, path.Level(deeper - 1), from, prior);
            int32_t count = GetIndexPage(sessionID, prior)->Count();
            path.Level(deeper) = {prior, count - 1, count};
        }
        if (path.Deepest().EntryCount > 0)
            return true;
    }
}

// A walk between siblings must land where the level above now points: a
// link back to a page already walked would take the walk there again, and
// the next step, searching from that record's true place, round again.
void TQLMBTreeIndex::CheckSiblingStep(int32_t sessionID, const TQLMKeyPathLevel& above,
                                      int32_t from, int32_t to) {
    if (GetIndexPage(sessionID, above.PageNo)->ChildPageAt(above.EntryNo) != to)
        RaiseDamagedStructure(from);
}

TQLMRecordID TQLMBTreeIndex::ReadEntryRecordID(int32_t sessionID, const TQLMKeyPath& path) {
    return ReadEntry(sessionID, path, nullptr, nullptr);
}

TQLMRecordID TQLMBTreeIndex::ReadEntry(int32_t sessionID, const TQLMKeyPath& path, uint8_t* key,
                                       TQLMBTreePage* leafPage) {
    if (path.Depth == 0)
        throw EQLMException(20068, "Index error: invalid position");
    const TQLMKeyPathLevel& leaf = path.Deepest();
    TPageHandle fetched;
    if (!leafPage)
        leafPage = CurrentLeafCopy(sessionID, leaf.PageNo);
    if (!leafPage) {
        fetched = GetIndexPage(sessionID, leaf.PageNo);
        leafPage = fetched.get();
    }
    const TQLMRecordID recordID = leafPage->RecordIDAt(leaf.EntryNo);
    if (key)
        std::memcpy(key, leafPage->EntryKey(leaf.EntryNo), static_cast<size_t>(keyRef_.KeySize));
    if (fetched)
        OfferKeptLeaf(sessionID, *fetched);
    KeepPosition(sessionID, recordID, path);
    return recordID;
}

void TQLMBTreeIndex::KeepPosition(int32_t sessionID, const TQLMRecordID& recordID,
                                  const TQLMKeyPath& path) {
    kept_.Valid = true;
    kept_.SessionID = sessionID;
    kept_.RecordID = recordID;
    kept_.Path.TakeLevelsInUse(path);
    kept_.Stamped = false;
}

bool TQLMBTreeIndex::StampHolds() {
    TQLMPageManager::TStamp now;
    return IndexPageManager().TakeStamp(now) && now == kept_.Stamp;
}

bool TQLMBTreeIndex::TakeUnchangedKept(int32_t sessionID, const TQLMRecordID& recordID,
                                       TQLMKeyPath& path, TLeafRef* leafPage) {
    if (!kept_.Stamped)
        return false;
    const TQLMKeyPathLevel& at = kept_.Path.Deepest();
    TQLMBTreePage* leaf = KeptLeafCopy(sessionID, at.PageNo);
    TPageHandle fetched;
    if (!leaf) {
        if (!StampHolds())
            return false;
        fetched = GetIndexPage(sessionID, at.PageNo);
        // The fetch itself may have read the leaf again.
        if (!StampHolds())
            return false;
        leaf = fetched.get();
    }
    if (!leaf->IsLeaf() || at.EntryNo >= leaf->Count() ||
        !(leaf->RecordIDAt(at.EntryNo) == recordID))
        return false;
    if (fetched)
        OfferKeptLeaf(sessionID, *fetched);
    path.TakeLevelsInUse(kept_.Path);
    path.CurrentLevel = path.Depth;
    if (!leafPage)
        return true;
    if (fetched)
        leafPage->Hold(std::move(fetched));
    else
        leafPage->Page = leaf;
    return true;
}

// The copy was taken under some stamp; the kept position under another one
// perhaps. Only when both are the stamp of now does the copy read as the
// leaf the position stands on.
TQLMBTreePage* TQLMBTreeIndex::KeptLeafCopy(int32_t sessionID, int32_t pageNo) {
    TQLMBTreePage* copy = CurrentLeafCopy(sessionID, pageNo);
    return copy && keptLeaf_->Stamp() == kept_.Stamp ? copy : nullptr;
}

TQLMBTreePage* TQLMBTreeIndex::CurrentLeafCopy(int32_t sessionID, int32_t pageNo) {
    if (!keptLeaf_ || keptLeafManager_ != &IndexPageManager())
        return nullptr;
    const TQLMPage* copy = keptLeaf_->Find(sessionID, pageNo);
    if (!copy)
        return nullptr;
    // The view holds nothing but the page it reads.
    if (!keptLeafView_ || keptLeafView_->Page() != copy)
        keptLeafView_.emplace(*copy, *this, TQLMBTreePage::TCopyView{});
    return &*keptLeafView_;
}

void TQLMBTreeIndex::OfferKeptLeaf(int32_t sessionID, const TQLMBTreePage& leaf) {
    TQLMPageManager& manager = IndexPageManager();
    if (!keptLeaf_ || keptLeafManager_ != &manager) {
        keptLeafView_.reset();
        keptLeaf_ = std::make_unique<TQLMKeptPage>(manager);
        keptLeafManager_ = &manager;
    }
    keptLeaf_->Offer(sessionID, *leaf.Page());
}

// A kept position stands in for a search of the row's key, which compares
// that key with the index's: where keys may not compare (a BLOB column) the
// search runs, and fails where it fails.
bool TQLMBTreeIndex::KeepsPositions() const noexcept {
    return QLMShortcuts::On(QLMShortcuts::TShortcut::IndexPosition) &&
           !keyRef_.HasUnorderedColumn();
}

// The path FindEntry finds is the only way down to the entry, so a path whose
// pages lead, level by level from the root, to the same record ID under an
// equal key is the path a search would give. Changes around a walk shift
// entries within their pages, split pages and merge them: the kept path is
// found again page by page, its leaf's entry where a split or a merge under
// the same parent moved it too, so that a step costs the same however many
// equal keys the walk passes; only a change of the pages above the leaf's
// parent sends it back to a search.
TQLMBTreeIndex::TKeptMatch TQLMBTreeIndex::TakeKeptPosition(int32_t sessionID,
                                                            const TQLMRecordID& recordID,
                                                            const uint8_t* key, TQLMKeyPath& path,
                                                            TLeafRef* leafPage) {
    if (!kept_.Valid || kept_.SessionID != sessionID || !(kept_.RecordID == recordID) ||
        !KeepsPositions())
        return kmNone;
    const TQLMKeyPath& kept = kept_.Path;
    if (kept.Depth <= 0 || kept.Level(0).PageNo != RootPageNo())
        return kmNone;
    if (!key && TakeUnchangedKept(sessionID, recordID, path, leafPage))
        return kmTaken;
    path.Clear();
    const int32_t leafLevel = kept.Depth - 1;
    int32_t pageNo = kept.Level(0).PageNo;
    for (int32_t level = 0; level < leafLevel - 1; ++level) {
        auto page = GetIndexPage(sessionID, pageNo);
        const int32_t child = kept.Level(level + 1).PageNo;
        const int32_t entry =
            page->IsLeaf() ? -1 : page->FindChild(child, kept.Level(level).EntryNo);
        if (entry < 0)
            return kmNone;
        path.Level(level) = {pageNo, entry, page->Count()};
        pageNo = child;
    }
    TPageHandle page;
    int32_t entry = -1;
    if (leafLevel == 0) {
        page = GetIndexPage(sessionID, pageNo);
        entry = page->IsLeaf() ? page->FindRecordID(recordID, kept.Level(0).EntryNo) : -1;
    } else {
        entry = FindUnderKeptParent(sessionID, pageNo, recordID, path, page);
    }
    if (entry < 0)
        return kmNone;
    path.Level(leafLevel) = {page->GetPageNo(), entry, page->Count()};
    TAllColumns all(keyRef_, 0);
    if (key && keyRef_.CompareKeys(key, page->EntryKey(entry)) != 0)
        return kmOtherKey;
    path.Depth = kept.Depth;
    path.CurrentLevel = path.Depth;
    if (leafPage)
        leafPage->Hold(std::move(page));
    return kmTaken;
}

// The kept leaf, where its parent now has it, else the page a split moved
// the entry to (the next child) or the sibling a merge moved it to (the
// child before or, without the kept leaf, the one now in its place).
int32_t TQLMBTreeIndex::FindUnderKeptParent(int32_t sessionID, int32_t parentNo,
                                            const TQLMRecordID& recordID, TQLMKeyPath& path,
                                            TPageHandle& leaf) {
    const TQLMKeyPath& kept = kept_.Path;
    const int32_t level = kept.Depth - 2;
    const int32_t keptLeaf = kept.Level(level + 1).PageNo;
    auto parent = GetIndexPage(sessionID, parentNo);
    if (parent->IsLeaf())
        return -1;
    const int32_t at = parent->FindChild(keptLeaf, kept.Level(level).EntryNo);
    const int32_t was = kept.Level(level).EntryNo;
    const std::array<int32_t, 3> candidates = at >= 0 ? std::array<int32_t, 3>{at, at + 1, at - 1}
                                                      : std::array<int32_t, 3>{was - 1, was, -1};
    for (int32_t child : candidates) {
        if (child < 0 || child >= parent->Count())
            continue;
        leaf = GetIndexPage(sessionID, parent->ChildPageAt(child));
        if (!leaf->IsLeaf())
            break;
        const int32_t hint = leaf->GetPageNo() == keptLeaf ? kept.Level(level + 1).EntryNo : 0;
        const int32_t entry = leaf->FindRecordID(recordID, hint);
        if (entry >= 0) {
            path.Level(level) = {parentNo, child, parent->Count()};
            return entry;
        }
    }
    leaf.reset();
    return -1;
}

int TQLMBTreeIndex::CompareKeyPaths(const TQLMKeyPath* a, const TQLMKeyPath* b) {
    if (!a)
        throw EQLMException(10384, "Nil pointer occured");
    if (!b)
        throw EQLMException(10385, "Nil pointer occured");
    if (a->Depth != b->Depth)
        throw EQLMException(20051, "Invalid index key path");
    for (int32_t level = 0; level < a->Depth; ++level) {
        const TQLMKeyPathLevel& x = a->Level(level);
        const TQLMKeyPathLevel& y = b->Level(level);
        if (x.PageNo != y.PageNo)
            throw EQLMException(20052, "Invalid index key path");
        if (x.EntryNo != y.EntryNo)
            return x.EntryNo < y.EntryNo ? -1 : 1;
    }
    return 0;
}

// ---- shape

// A page number twice on one level breaks the links of one of its places,
// so every level lists distinct pages and the walk ends.
int32_t TQLMBTreeIndex::CheckInvariants(int32_t sessionID) {
    if (RootPageNo() == -1)
        return 0;
    TAllColumns all(keyRef_, 0);
    TQLMMemoryBlock bound = keyRef_.AllocKey();
    std::vector<int32_t> level{RootPageNo()};
    for (int32_t depth = 0; depth < TQLMKeyPath::MaxLevels; ++depth) {
        std::vector<int32_t> below;
        bool leaves = false;
        for (size_t j = 0; j < level.size(); ++j) {
            const int32_t pageNo = level[j];
            auto page = GetIndexPage(sessionID, pageNo);
            if (j == 0)
                leaves = page->IsLeaf();
            const bool linked = page->PriorPage() == (j > 0 ? level[j - 1] : -1) &&
                                page->NextPage() == (j + 1 < level.size() ? level[j + 1] : -1);
            if (!linked || page->IsRoot() != (depth == 0) || page->IsLeaf() != leaves ||
                (depth > 0 && page->Count() == 0))
                RaiseDamagedStructure(pageNo);
            if (leaves) {
                for (int32_t i = 1; i < page->Count(); ++i)
                    if (keyRef_.CompareKeys(page->EntryKey(i - 1), page->EntryKey(i)) > 0)
                        RaiseDamagedStructure(pageNo);
                continue;
            }
            for (int32_t i = 0; i < page->Count(); ++i) {
                below.push_back(page->ChildPageAt(i));
                if (i == 0)
                    continue;
                GetIndexPage(sessionID, page->ChildPageAt(i))
                    ->GetFirstKey(sessionID, bound.Bytes(), 0);
                if (keyRef_.CompareKeys(page->EntryKey(i), bound.Bytes()) > 0)
                    RaiseDamagedStructure(pageNo);
                GetIndexPage(sessionID, page->ChildPageAt(i - 1))
                    ->GetLastKey(sessionID, bound.Bytes(), 0);
                if (keyRef_.CompareKeys(page->EntryKey(i), bound.Bytes()) < 0)
                    RaiseDamagedStructure(pageNo);
            }
        }
        if (leaves)
            return depth + 1;
        level = std::move(below);
    }
    RaiseDamagedStructure(RootPageNo());
}

// ---- building and dropping

void TQLMBTreeIndex::CreateIndex(TQLMCursor& cursor, const TQLMIndexDef& indexDef) {
    TQLMIndex::CreateIndex(cursor, indexDef);
    BuildKeyRef();
    const int32_t sessionID = SessionOf(cursor);
    {
        auto root = AllocateIndexPage(sessionID);
        root->InitRootLeaf();
        root->SetDirty(true);
        indexDef_.RootPageNo = root->GetPageNo();
    }
    InsertTableRows(sessionID, cursor);
    if (InvariantChecks::Enabled())
        CheckInvariants(sessionID);
}

void TQLMBTreeIndex::DropIndex(int32_t sessionID) {
    ForgetRemovalPlace();
    ForgetLeafPlace();
    if (RootPageNo() == -1)
        return;
    GetRootPage(sessionID)->FreePages(sessionID, 0);
    indexDef_.RootPageNo = -1;
}

void TQLMBTreeIndex::OpenIndex(const TQLMIndexDef& indexDef) {
    TQLMIndex::OpenIndex(indexDef);
    ForgetLeafPlace();
    BuildKeyRef();
}

// ---- uniqueness and key upkeep

bool TQLMBTreeIndex::IsKeyUnique(int32_t sessionID, const void* recordBuffer) {
    if (RootPageNo() == -1 || (!indexDef_.Unique && !indexDef_.Primary))
        return true;
    const uint8_t* key = KeyInto(firstKey_, recordBuffer);
    TAllColumns all(keyRef_, 0);
    TQLMKeyPath path;
    if (QLMShortcuts::On(QLMShortcuts::TShortcut::KeptKeyLeaves)) {
        // Off a separator the search takes the insert's way down: the key
        // is in the tree when that leaf holds it, and the insert that
        // follows starts there.
        if (KeyAboveKnownLeaf(sessionID, key))
            return true;
        std::optional<TQLMBTreePage> leaf;
        if (LeafAtPlace(sessionID, key, path, leaf) || DescendToLeaf(sessionID, key, path, leaf)) {
            NoteLeafLast(*leaf);
            return !leaf->FindForCondition(sessionID, true, path, TCondition::sckEqual, key);
        }
        path.Clear();
    }
    std::optional<TQLMBTreePage> root;
    OpenRootPage(sessionID, root);
    return !root->FindForCondition(sessionID, true, path, TCondition::sckEqual, key);
}

bool TQLMBTreeIndex::IsKeyUniqueForUpdate(int32_t sessionID, const void* oldBuffer,
                                          const void* newBuffer) {
    if (CompareRecordKeys(oldBuffer, newBuffer, 0) == 0)
        return true;
    return IsKeyUnique(sessionID, newBuffer);
}

void TQLMBTreeIndex::InsertRecordKey(int32_t sessionID, const TQLMRecordID& recordID,
                                     const void* recordBuffer) {
    InsertKeyBytes(sessionID, recordID, KeyInto(firstKey_, recordBuffer));
}

void TQLMBTreeIndex::InsertKeyBytes(int32_t sessionID, const TQLMRecordID& recordID,
                                    const uint8_t* key) {
    ForgetRemovalPlace();
    TAllColumns all(keyRef_, 0);
    TQLMKeyPath path;
    if (RootPageNo() == -1) {
        ForgetLeafPlace();
        std::unique_ptr<TQLMBTreePage> first = AllocateIndexPage(sessionID);
        first->InitRootLeaf();
        first->SetDirty(true);
        indexDef_.RootPageNo = first->GetPageNo();
        first->InsertEntry(sessionID, key, path, recordID);
        return;
    }
    std::optional<TQLMBTreePage> start;
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::KeptKeyLeaves)) {
        ForgetLeafPlace();
        OpenRootPage(sessionID, start);
        start->InsertEntry(sessionID, key, path, recordID);
        return;
    }
    if (!LeafAtPlace(sessionID, key, path, start))
        DescendToLeaf(sessionID, key, path, start);
    // Known again only once the insert is done: one cut short may leave
    // the key in the leaf.
    leafPlace_.LastKnown = false;
    start->InsertEntry(sessionID, key, path, recordID);
    // A split moved the shape stamp: the place is gone then.
    NoteLeafLast(*start);
}

void TQLMBTreeIndex::DeleteRecordKey(int32_t sessionID, const TQLMRecordID& recordID,
                                     const void* recordBuffer) {
    const uint8_t* key = KeyInto(firstKey_, recordBuffer);
    TAllColumns all(keyRef_, 0);
    if (RemoveInLastLeaf(sessionID, key, recordID))
        return;
    ForgetRemovalPlace();
    if (RemoveAtKeptEntry(sessionID, key, recordID))
        return;
    TQLMKeyPath path;
    const uint64_t pageChanges = pageChanges_;
    removalLeaf_ = -1;
    if (RootPageNo() == -1 || !GetRootPage(sessionID)->DeleteEntry(sessionID, key, path, recordID))
        throw EQLMException(20027, "Index error: cannot delete entry. Entry not found");
    // A root leaf has no path to keep; after a merge the inner pages differ.
    if (removalRun_ && pageChanges == pageChanges_ && path.Depth > 0 && removalLeaf_ != -1)
        removalPlace_ = TRemovalPlace{sessionID, RootPageNo(), removalLeaf_, pageChanges_, path};
}

bool TQLMBTreeIndex::RemoveInLastLeaf(int32_t sessionID, const uint8_t* key,
                                      const TQLMRecordID& recordID) {
    if (!removalRun_ || !removalPlace_)
        return false;
    const TRemovalPlace& place = *removalPlace_;
    if (place.SessionID != sessionID || place.RootPageNo != RootPageNo() ||
        place.PageChanges != pageChanges_)
        return false;
    auto leaf = GetIndexPage(sessionID, place.LeafPageNo);
    if (!leaf->IsLeaf() || leaf->IsRoot())
        return false;
    TQLMKeyPath path;
    path.TakeLevelsInUse(place.Path);
    return leaf->DeleteEntry(sessionID, key, path, recordID);
}

// The entry a seek or step found just before, with no page changed since,
// is where its path ends: the removal starts at that leaf with the levels
// above it, as the descent from the root would reach it.
bool TQLMBTreeIndex::RemoveAtKeptEntry(int32_t sessionID, const uint8_t* key,
                                       const TQLMRecordID& recordID) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::KeptRemovals) || !kept_.Valid ||
        !kept_.Stamped || kept_.SessionID != sessionID || !(kept_.RecordID == recordID) ||
        kept_.Path.Depth < 2 || kept_.Path.Depth > TQLMKeyPath::MaxLevels || !StampHolds())
        return false;
    const TQLMKeyPathLevel at = kept_.Path.Deepest();
    // Held in place: every removed key comes here.
    std::optional<TQLMBTreePage> leaf;
    leaf.emplace(*this, sessionID, at.PageNo);
    // The fetch itself may have read the leaf again.
    if (!StampHolds() || !leaf->IsLeaf() || leaf->IsRoot() || at.EntryNo >= leaf->Count() ||
        !(leaf->RecordIDAt(at.EntryNo) == recordID))
        return false;
    TQLMKeyPath above;
    above.TakeLevelsInUse(kept_.Path);
    above.Pop();
    above.CurrentLevel = above.Depth;
    return leaf->DeleteEntry(sessionID, key, above, recordID);
}

int32_t TQLMBTreeIndex::RemovalHint(int32_t leafPageNo,
                                    const TQLMRecordID& recordID) const noexcept {
    const int32_t last = LastRemovalEntry(leafPageNo);
    if (last >= 0)
        return last;
    const TQLMKeyPath& kept = kept_.Path;
    if (!kept_.Valid || !(kept_.RecordID == recordID) || kept.Depth <= 0 ||
        kept.Depth > TQLMKeyPath::MaxLevels || kept.Level(kept.Depth - 1).PageNo != leafPageNo)
        return -1;
    return kept.Level(kept.Depth - 1).EntryNo;
}

bool TQLMBTreeIndex::WatchRemovalNeighbour() {
    neighbourWatch_ = true;
    removalNeighbour_.reset();
    return true;
}

std::optional<TQLMRecordID> TQLMBTreeIndex::TakeRemovalNeighbour() {
    neighbourWatch_ = false;
    return std::exchange(removalNeighbour_, std::nullopt);
}

// The steps are Navigate's from the entry: the next entry, else the one
// before, found while the entry still stands where a search finds it. The
// position kept is the neighbour's, as that move would have left it.
void TQLMBTreeIndex::NoteRemovalNeighbour(int32_t sessionID, const TQLMBTreePage& leaf,
                                          const TQLMKeyPath& above, int32_t entryNo) {
    if (!neighbourWatch_)
        return;
    neighbourWatch_ = false;
    TQLMKeyPath& path = stepPath_;
    const auto fromEntry = [&] {
        path.TakeLevelsInUse(above);
        path.CurrentLevel = path.Depth;
        path.Push(leaf.GetPageNo(), entryNo, leaf.Count());
    };
    fromEntry();
    if (entryNo + 1 < leaf.Count()) {
        ++path.Deepest().EntryNo;
        removalNeighbour_ = leaf.RecordIDAt(entryNo + 1);
    } else if (PathNext(sessionID, path)) {
        removalNeighbour_ =
            GetIndexPage(sessionID, path.Deepest().PageNo)->RecordIDAt(path.Deepest().EntryNo);
    } else {
        fromEntry();
        if (!PathPrior(sessionID, path))
            return;
        removalNeighbour_ =
            GetIndexPage(sessionID, path.Deepest().PageNo)->RecordIDAt(path.Deepest().EntryNo);
    }
    KeepPosition(sessionID, *removalNeighbour_, path);
}

void TQLMBTreeIndex::ForgetRemovalPlace() noexcept {
    removalPlace_.reset();
    refusedMerge_.reset();
}

const TQLMBTreeSiblingRoom* TQLMBTreeIndex::RefusedMerge(int32_t leafPageNo) const noexcept {
    if (!removalRun_ || !refusedMerge_ || refusedMerge_->LeafPageNo != leafPageNo ||
        refusedMerge_->PageChanges != pageChanges_)
        return nullptr;
    return &*refusedMerge_;
}

void TQLMBTreeIndex::NoteRefusedMerge(const TQLMBTreeSiblingRoom& refused) {
    if (!removalRun_)
        return;
    refusedMerge_ = refused;
    refusedMerge_->PageChanges = pageChanges_;
}

void TQLMBTreeIndex::BeginRemovalRun() {
    if (removalRun_)
        return;
    removalRun_ = true;
    ForgetRemovalPlace();
}

void TQLMBTreeIndex::EndRemovalRun() {
    removalRun_ = false;
    ForgetRemovalPlace();
}

void TQLMBTreeIndex::UpdateRecordKey(int32_t sessionID, const TQLMRecordID& recordID,
                                     const void* oldBuffer, const void* newBuffer) {
    ForgetRemovalPlace();
    // Most updates leave the key's columns as they were.
    if (oldBuffer && newBuffer && keyRef_.SameKeyBytes(oldBuffer, newBuffer))
        return;
    const uint8_t* oldKey = KeyInto(firstKey_, oldBuffer);
    const uint8_t* newKey = KeyInto(secondKey_, newBuffer);
    TAllColumns all(keyRef_, 0);
    if (keyRef_.CompareKeys(oldKey, newKey) == 0)
        return;
    ForgetLeafPlace();
    if (RootPageNo() == -1)
        throw EQLMException(20027, "Index error: cannot delete entry. Entry not found");
    auto root = GetRootPage(sessionID);
    TQLMKeyPath path;
    if (!root->DeleteEntry(sessionID, oldKey, path, recordID))
        throw EQLMException(20027, "Index error: cannot delete entry. Entry not found");
    path.Clear();
    try {
        root->InsertEntry(sessionID, newKey, path, recordID);
    } catch (...) {
        // The row keeps its old key: its entry goes back where it was, into
        // the room its removal left.
        try {
            path.Clear();
            root->InsertEntry(sessionID, oldKey, path, recordID);
        } catch (...) {
            // The insert's error is the one reported.
        }
        throw;
    }
}

void TQLMBTreeIndex::InsertKey(TQLMCursor& cursor) {
    InsertRecordKey(SessionOf(cursor), cursor.CurrentRecordID, cursor.RecordBuffer);
}

void TQLMBTreeIndex::DeleteKey(TQLMCursor& cursor) {
    DeleteRecordKey(SessionOf(cursor), cursor.CurrentRecordID, cursor.RecordBuffer);
}

void TQLMBTreeIndex::UpdateKey(TQLMCursor& cursor) {
    UpdateRecordKey(SessionOf(cursor), cursor.CurrentRecordID, cursor.OldRecordBuffer,
                    cursor.RecordBuffer);
}
