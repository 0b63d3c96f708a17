/*
 * Implements the page-level work shared by leaf and inner pages: binary search within a page,
 * finding the first or last entry that meets a condition, inserting and removing entries, and the
 * split and merge that keep pages within their size. An insert first places the entry, growing the
 * buffer by one entry if needed. SplitIfOverfull then either only marks the page dirty or splits
 * it; the new right page is linked into its level and announced to the parent through the node
 * controller. TryMerge moves all of a page's entries into a sibling, unlinks the page, removes its
 * parent entry and frees it. SplitPage and MergeWith move the key path up to reach the parent, so
 * the path's current level must be this page's.
 */
#include "dbengine/storage/TQLMBTreePageController.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBTreeKeyRef.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMKeyPath.h"

#include <cstring>

using TCondition = TQLMScanSearchCondition;

bool TQLMBTreePageController::HasRoom() const {
    // This is true when one more entry still fits; the product is widened to 64 bits before the
    // comparison.
    return int64_t{page_.Count() + 1} * page_.EntrySize() + page_.EntriesOffset() <=
           page_.GetPageSize();
}

bool TQLMBTreePageController::IsOverfull() const {
    return int64_t{page_.Count()} * page_.EntrySize() + page_.EntriesOffset() > page_.GetPageSize();
}

bool TQLMBTreePageController::IsUnderfull() const {
    if (page_.IsRoot())
        return false;
    // Less than half of the entry area is in use. Example: a 4096-byte page with an 18-byte header
    // has 4078 bytes for entries, half of that is 2039; with 16-byte entries, 127 entries (2032
    // bytes) are underfull and 128 (2048) are not.
    return int64_t{page_.Count()} * page_.EntrySize() <
           (page_.GetPageSize() - page_.EntriesOffset()) / 2;
}

bool TQLMBTreePageController::CanMergeWith(const TQLMBTreePage& other) const {
    return FitsIn(RoomIn(other));
}

int64_t TQLMBTreePageController::RoomIn(const TQLMBTreePage& other) const {
    // These are the bytes left in `other` after its own entries, measured with this page's header
    // and entry sizes, which merging pages share.
    return int64_t{other.GetPageSize()} - page_.EntriesOffset() -
           int64_t{other.Count()} * page_.EntrySize();
}

bool TQLMBTreePageController::FitsIn(int64_t room) const {
    // The test is strictly less, so a merge that would fill the sibling exactly is refused; an
    // empty page always fits because it adds nothing.
    return page_.Count() == 0 || int64_t{page_.Count()} * page_.EntrySize() < room;
}

void TQLMBTreePageController::GrowBuffer() {
    // Room for exactly one entry is added so that an insert can be made before the split.
    // Addresses into the page taken earlier are invalid afterwards.
    page_.Resize(page_.GetPageSize() + page_.EntrySize());
}

int TQLMBTreePageController::Compare(const uint8_t* key, int32_t i) const {
    return page_.KeyRef().CompareKeys(key, page_.EntryKey(i));
}

TQLMBTreePageController::TFound
TQLMBTreePageController::FindInPage(const uint8_t* key, int32_t start, TFindMode mode) const {
    const int32_t count = page_.Count();
    if (count == 0)
        return {0, frEmpty};
    // The layout read once for the whole search, not for every entry looked at.
    const uint8_t* entries = page_.EntryAddress(0);
    const auto entrySize = static_cast<ptrdiff_t>(page_.EntrySize());
    PrefetchFirstProbes(entries, entrySize, start, count - 1);
    const TQLMBTreeKeyRef& keyRef = page_.KeyRef();
    auto compare = [&](int32_t i) { return keyRef.CompareKeys(key, entries + i * entrySize); };
    int32_t lo = start;
    int32_t hi = count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int c = compare(mid);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            // Among equal keys the bisection stops at any one of them; this walk moves to the
            // first of the run (not below `start`) or to its last, and its cost grows with the
            // run's length.
            if (mode == fmLeftmost)
                while (mid > start && compare(mid - 1) == 0)
                    --mid;
            else if (mode == fmRightmost)
                while (mid < count - 1 && compare(mid + 1) == 0)
                    ++mid;
            return {mid, frFound};
        }
    }
    // When the key is not found, lo is where it would be inserted, the first entry greater than
    // the key. Example: keys 10, 20, 30 and key 25: mid 1 (20) moves lo to 2, then mid 2 (30)
    // moves hi to 1, so 2 is returned.
    return {lo, frNotFound};
}

// The first halvings of a search over a page that is not in the processor's
// cache each wait for memory in turn, one line after another. Asking for the
// lines of the first levels' middles at once lets those waits overlap; the
// search then finds them on their way or in cache. The middles are those the
// search below picks.
void TQLMBTreePageController::PrefetchFirstProbes(const uint8_t* entries, ptrdiff_t entrySize,
                                                  int32_t lo, int32_t hi) {
    constexpr int kLevels = 3;
    constexpr ptrdiff_t kWorthFrom = 512; // bytes of entries: fewer lie in a line or two
    if ((hi - lo + 1) * entrySize < kWorthFrom)
        return;
    struct TRange {
        int32_t Lo, Hi;
    };
    // Three levels prefetch 1 + 2 + 4 = 7 middles; the array holds the 8 ranges that the last
    // level splits into.
    TRange ranges[1 << kLevels];
    int32_t n = 1;
    ranges[0] = {lo, hi};
    for (int level = 0; level < kLevels; ++level) {
        // Walking i downward lets the halves be written in place: slots 2i and 2i+1 are at or
        // above i, where only ranges already split lie.
        for (int32_t i = n - 1; i >= 0; --i) {
            const TRange r = ranges[i];
            const int32_t mid = r.Lo + (r.Hi - r.Lo) / 2;
            __builtin_prefetch(entries + mid * entrySize);
            ranges[2 * i] = {r.Lo, mid - 1};
            ranges[2 * i + 1] = {mid + 1, r.Hi};
        }
        n *= 2;
    }
}

TQLMBTreePageController::TFound TQLMBTreePageController::FindForInsert(const uint8_t* key,
                                                                       int32_t start) const {
    const int32_t count = page_.Count();
    // An append past the last entry, as with ascending keys, is decided with one comparison
    // instead of a search. The check needs at least one entry from `start` on.
    if (count > start && Compare(key, count - 1) > 0)
        return {count, frNotFound};
    return FindInPage(key, start, fmAny);
}

void TQLMBTreePageController::InsertEntryAt(const uint8_t* key, const void* payload, int32_t i) {
    const int32_t count = page_.Count();
    // i == count appends; any position outside 0..count is treated as damage.
    if (i < 0 || i > count)
        page_.RaiseDamaged();
    // The buffer is grown before EntryAddress is taken, because growing may move it.
    if (!HasRoom())
        GrowBuffer();
    const auto entrySize = static_cast<size_t>(page_.EntrySize());
    uint8_t* entry = page_.EntryAddress(i);
    std::memmove(entry + entrySize, entry, static_cast<size_t>(count - i) * entrySize);
    // Zeroing leaves defined bytes where nothing is written below, such as the key when none is
    // given, as for the never-compared entry 0 of an inner page.
    std::memset(entry, 0, entrySize);
    if (key)
        std::memcpy(entry, key, static_cast<size_t>(page_.KeySize()));
    std::memcpy(entry + page_.KeySize(), payload, static_cast<size_t>(page_.PayloadSize()));
    page_.SetCount(count + 1);
}

void TQLMBTreePageController::RemoveEntryAt(int32_t i) {
    const int32_t count = page_.Count();
    if (count == 0)
        throw EQLMException(20025, "Index error: page is empty");
    if (i < 0 || i >= count)
        page_.RaiseDamaged();
    const auto entrySize = static_cast<size_t>(page_.EntrySize());
    uint8_t* entry = page_.EntryAddress(i);
    std::memmove(entry, entry + entrySize, static_cast<size_t>(count - 1 - i) * entrySize);
    page_.SetCount(count - 1);
    // Also for a page about to be merged away and freed: a changed page
    // left clean would stay in the shared cache with the session's change,
    // which a rollback would not undo and other sessions would read.
    page_.SetDirty(true);
}

int32_t TQLMBTreePageController::FindEntryInPage(const uint8_t* key,
                                                 const TQLMRecordID& recordID) const {
    const int32_t count = page_.Count();
    int32_t i = 0;
    // With a key, only the run of entries equal to it is scanned, starting from its leftmost
    // entry; without a key, every entry is scanned. The record ID is compared byte for byte with
    // the stored payload.
    if (key) {
        TFound found = FindInPage(key, 0, fmLeftmost);
        if (!found.Found())
            return -1;
        i = found.Entry;
    }
    for (; i < count && (!key || Compare(key, i) == 0); ++i)
        if (std::memcmp(page_.PayloadAddress(i), &recordID, sizeof recordID) == 0)
            return i;
    return -1;
}

bool TQLMBTreePageController::FirstSatisfying(const uint8_t* key, uint8_t kind,
                                              TQLMKeyPath& path) const {
    const int32_t count = page_.Count();
    int32_t entry;
    // Each case picks the first entry in the page that can meet the condition, or gives up.
    // Example for sckGreater with keys 10, 20, 20, 30 and key 20: the rightmost 20 is entry 2, so
    // entry 3 is taken.
    switch (kind) {
    case TCondition::sckEqual: {
        TFound found = FindInPage(key, 0, fmLeftmost);
        if (!found.Found())
            return false;
        entry = found.Entry;
        break;
    }
    case TCondition::sckLess:
        // The entries are sorted, so if nothing lies before the key's leftmost position, no entry
        // is smaller; otherwise entry 0 is.
        if (FindInPage(key, 0, fmLeftmost).Entry == 0)
            return false;
        entry = 0;
        break;
    case TCondition::sckGreater: {
        TFound found = FindInPage(key, 0, fmRightmost);
        entry = found.Found() ? found.Entry + 1 : found.Entry;
        break;
    }
    case TCondition::sckLessOrEqual: {
        TFound found = FindInPage(key, 0, fmLeftmost);
        // Found at 0 still qualifies because entry 0 equals the key; not found at 0 means every
        // entry is greater.
        if (!found.Found() && found.Entry == 0)
            return false;
        entry = 0;
        break;
    }
    case TCondition::sckGreaterOrEqual:
        entry = FindInPage(key, 0, fmLeftmost).Entry;
        break;
    default:
        entry = 0;
        break;
    }
    // A position past the end means every entry fails the condition, and nothing is pushed.
    if (entry >= count)
        return false;
    path.Push(page_.GetPageNo(), entry, count);
    return true;
}

bool TQLMBTreePageController::LastSatisfying(const uint8_t* key, uint8_t kind,
                                             TQLMKeyPath& path) const {
    const int32_t count = page_.Count();
    int32_t entry = count - 1;
    // Mirrors FirstSatisfying, starting from the page's last entry. Example for sckLess with keys
    // 10, 20, 20, 30 and key 20: the leftmost 20 is entry 1, so entry 0 is taken.
    switch (kind) {
    case TCondition::sckEqual: {
        TFound found = FindInPage(key, 0, fmRightmost);
        if (!found.Found())
            return false;
        entry = found.Entry;
        break;
    }
    case TCondition::sckLess:
        entry = FindInPage(key, 0, fmLeftmost).Entry - 1;
        break;
    case TCondition::sckGreater: {
        TFound found = FindInPage(key, 0, fmRightmost);
        // Some entry must lie beyond the last one equal to the key; if one does, the page's last
        // entry is the answer.
        if ((found.Found() ? found.Entry + 1 : found.Entry) >= count)
            return false;
        break;
    }
    case TCondition::sckLessOrEqual: {
        TFound found = FindInPage(key, 0, fmRightmost);
        // When the key is not found, the insertion position is the first greater key, so the entry
        // before it is the last one not greater.
        entry = found.Found() ? found.Entry : found.Entry - 1;
        break;
    }
    case TCondition::sckGreaterOrEqual:
        // When the key's position is within the page, the page's last entry is not less than the
        // key.
        if (FindInPage(key, 0, fmAny).Entry >= count)
            return false;
        break;
    default:
        break;
    }
    // A value of -1 arises when every entry is greater than the key (sckLessOrEqual) or no entry
    // is smaller (sckLess).
    if (entry < 0)
        return false;
    path.Push(page_.GetPageNo(), entry, count);
    return true;
}

void TQLMBTreePageController::CheckDescent(const TQLMKeyPath& path) const {
    // A descent needs a free path level below the current one; reaching the path's limit is
    // reported as a damaged structure.
    if (path.CurrentLevel >= TQLMKeyPath::MaxLevels - 1)
        page_.Index().RaiseDamagedStructure(page_.GetPageNo());
}

void TQLMBTreePageController::SplitIfOverfull(int32_t sessionID, TQLMKeyPath& path,
                                              int32_t inserted) {
    if (!IsOverfull()) {
        page_.SetDirty(true);
        return;
    }
    try {
        if (page_.IsRoot())
            SplitRoot(sessionID, SplitPoint(inserted));
        else
            SplitPage(sessionID, path, SplitPoint(inserted));
    } catch (...) {
        // A split refused (no memory part way) changed nothing: without the
        // entry the page is as it was, and the insert fails as a whole.
        RemoveEntryAt(inserted);
        throw;
    }
}

int32_t TQLMBTreePageController::SplitPoint(int32_t inserted) const {
    const int32_t count = page_.Count();
    // After an append at the end of the level's last page, all but that entry stay here, so with
    // rising keys the new right page takes the following inserts. Example: 9 entries with the
    // ninth just appended keep 8.
    if (count > 1 && inserted == count - 1 && page_.NextPage() == -1)
        return count - 1;
    // Descending keys go in front of the first leaf, and the entry for the
    // page split off it behind the first entry of the node above: the page
    // that keeps taking them goes on alone.
    const int32_t front = page_.IsLeaf() ? 0 : 1;
    if (count > 1 && inserted == front && page_.PriorPage() == -1)
        return 1;
    // Otherwise the page is halved, and the right page takes the extra entry of an odd count: of 9
    // entries, 4 are kept and 5 move.
    return count / 2;
}

void TQLMBTreePageController::SplitPage(int32_t sessionID, TQLMKeyPath& path, int32_t keep) {
    TQLMBTreeIndex& index = page_.Index();
    const int32_t count = page_.Count();
    TQLMMemoryBlock separator = page_.KeyRef().AllocKey();
    auto right = index.AllocateIndexPage(sessionID);
    right->CopyEntriesFrom(page_, keep, count - keep);
    right->SetDirty(true);
    // The separator is copied out because the right view, and with it the address of its key, goes
    // away before the parent is touched.
    std::memcpy(separator.Bytes(), right->EntryKey(0), static_cast<size_t>(right->KeySize()));
    const int32_t rightNo = right->GetPageNo();
    right.reset();
    // The parent takes the new page before this page gives its entries up:
    // a parent that cannot take it leaves the tree as it was.
    path.MoveUp();
    try {
        auto parent = index.GetIndexPage(sessionID, path.CurrentPage());
        parent->NodeController(20020).InsertChildEntry(sessionID, separator.Bytes(), path, rightNo);
        parent->SetDirty(true);
    } catch (...) {
        path.MoveDown();
        FreeUnlinkedPage(sessionID, rightNo);
        throw;
    }
    path.MoveDown();
    // The page is fetched again by number and linked between this page and its old next page in
    // both directions.
    right = index.GetIndexPage(sessionID, rightNo);
    right->SetNextPage(page_.NextPage());
    right->SetPriorPage(page_.GetPageNo());
    right->SetDirty(true);
    if (right->NextPage() != -1) {
        auto after = index.GetIndexPage(sessionID, right->NextPage());
        after->SetPriorPage(rightNo);
        after->SetDirty(true);
    }
    page_.SetNextPage(rightNo);
    // Cutting the count last drops entries keep..count-1 from this page once the new page holds
    // them.
    page_.SetCount(keep);
    page_.SetDirty(true);
}

void TQLMBTreePageController::FreeUnlinkedPage(int32_t sessionID, int32_t pageNo) noexcept {
    try {
        page_.Index().FreeIndexPage(sessionID, pageNo);
    } catch (...) {
        // The page stays taken, reached from nowhere; the error on its way
        // is the one reported.
    }
}

void TQLMBTreePageController::SplitRoot(int32_t sessionID, int32_t keep) {
    TQLMBTreeIndex& index = page_.Index();
    const int32_t count = page_.Count();
    auto left = index.AllocateIndexPage(sessionID);
    std::unique_ptr<TQLMBTreePage> right;
    try {
        // If the second page cannot be had, the first is freed so that neither stays allocated.
        right = index.AllocateIndexPage(sessionID);
    } catch (...) {
        const int32_t leftNo = left->GetPageNo();
        left.reset();
        FreeUnlinkedPage(sessionID, leftNo);
        throw;
    }
    left->CopyEntriesFrom(page_, 0, keep);
    right->CopyEntriesFrom(page_, keep, count - keep);
    // Both copies took the root's header, with its leaf flag and links, so only the root flag and
    // their mutual links are changed.
    left->SetRoot(false);
    right->SetRoot(false);
    left->SetNextPage(right->GetPageNo());
    right->SetPriorPage(left->GetPageNo());
    left->SetDirty(true);
    right->SetDirty(true);

    // The root keeps its page number and becomes an inner page over the two new pages. The leaf
    // flag is cleared first because NodeController refuses a leaf, and a count of 0 makes both
    // inserts append. The left child gets no key, since entry 0 is never compared.
    page_.SetLeaf(false);
    page_.SetCount(0);
    TQLMKeyPath path; // a node of at most one entry appends: the path is not read
    auto& node = page_.NodeController(20020);
    node.InsertChildEntry(sessionID, nullptr, path, left->GetPageNo());
    node.InsertChildEntry(sessionID, right->EntryKey(0), path, right->GetPageNo());
    page_.SetDirty(true);
}

bool TQLMBTreePageController::TryMerge(int32_t sessionID, TQLMKeyPath& path,
                                       TQLMBTreeSiblingRoom* refused) {
    // The root has no siblings on its level to merge with.
    if (page_.IsRoot())
        return false;
    TQLMBTreeSiblingRoom seen;
    seen.LeafPageNo = page_.GetPageNo();
    seen.PriorPageNo = page_.PriorPage();
    seen.NextPageNo = page_.NextPage();
    // The left sibling is tried first. The room found in each sibling tried is recorded for a
    // caller that asks about a refusal.
    if (seen.PriorPageNo != -1 && MergeWith(sessionID, path, seen.PriorPageNo, &seen.PriorRoom))
        return true;
    if (seen.NextPageNo != -1 && MergeWith(sessionID, path, seen.NextPageNo, &seen.NextRoom))
        return true;
    if (refused)
        *refused = seen;
    return false;
}

bool TQLMBTreePageController::MergeWith(int32_t sessionID, TQLMKeyPath& path, int32_t siblingNo,
                                        int64_t* room) {
    TQLMBTreeIndex& index = page_.Index();
    const int32_t pageNo = page_.GetPageNo();
    auto sibling = index.GetIndexPage(sessionID, siblingNo);
    const bool intoLeft = siblingNo == page_.PriorPage();
    bool linked = intoLeft ? sibling->NextPage() == pageNo : sibling->PriorPage() == pageNo;
    // The sibling must link back to this page, be of the same kind and not be the root; anything
    // else means the level's links are broken.
    if (!linked || sibling->IsLeaf() != page_.IsLeaf() || sibling->IsRoot())
        index.RaiseDamagedStructure(siblingNo);
    // The room is reported even when the merge is refused.
    if (room)
        *room = RoomIn(*sibling);
    if (!CanMergeWith(*sibling))
        return false;

    const bool node = !page_.IsLeaf();
    const int32_t count = page_.Count();
    TQLMMemoryBlock separator = page_.KeyRef().AllocKey();
    if (intoLeft) {
        // The sibling takes this page's place on the level, so the page after it must point back
        // to the sibling.
        if (page_.NextPage() != -1) {
            auto after = index.GetIndexPage(sessionID, page_.NextPage());
            after->SetPriorPage(siblingNo);
            after->SetDirty(true);
        }
        // The first entry's key becomes a compared one inside the sibling.
        if (node && count > 0)
            page_.GetFirstKey(sessionID, page_.EntryAddress(0), path.CurrentLevel);
        sibling->AppendEntriesFrom(page_, 0, count);
        sibling->SetNextPage(page_.NextPage());
    } else {
        if (page_.PriorPage() != -1) {
            auto before = index.GetIndexPage(sessionID, page_.PriorPage());
            before->SetNextPage(siblingNo);
            before->SetDirty(true);
        }
        // The sibling's entry 0 stops being first, so it gets a real key before this page's
        // entries go in front of it.
        if (node)
            sibling->GetFirstKey(sessionID, sibling->EntryAddress(0), path.CurrentLevel);
        sibling->PrependEntriesFrom(page_, 0, count);
        sibling->SetPriorPage(page_.PriorPage());
        // The sibling's separator must not exceed what it now holds; the
        // merged page's own separator may be a never-compared entry 0.
        sibling->GetFirstKey(sessionID, separator.Bytes(), path.CurrentLevel);
    }
    sibling->SetDirty(true);
    sibling.reset();
    // The path is moved up and not back down, because this page's entry in the parent is the one
    // removed.
    path.MoveUp();
    auto parent = index.GetIndexPage(sessionID, path.CurrentPage());
    // The path's entry in the parent must name this page; otherwise the path and the tree
    // disagree.
    if (parent->IsLeaf() || parent->ChildPageAt(path.Level(path.CurrentLevel).EntryNo) != pageNo)
        index.RaiseDamagedStructure(parent->GetPageNo());
    parent->NodeController(20024).RemoveChildEntry(sessionID, path, intoLeft, separator.Bytes());
    // The page is freed only after no parent entry points at it.
    index.FreeIndexPage(sessionID, pageNo);
    return true;
}
