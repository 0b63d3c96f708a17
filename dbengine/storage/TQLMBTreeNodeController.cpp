/*
 * Carries out tree operations on an inner page, whose entries pair a separator key with a child
 * page number, and passes each one down to the children until a leaf finishes it. Each level
 * pushes its page, the chosen entry and the entry count onto the key path, and pops that level
 * when the child yields nothing. On the way back up, InsertChildEntry and RemoveChildEntry take in
 * a child's split or merge: they fix separators in ancestors and collapse a root left with one
 * child. Depth counts and a check that no child is the root stop damaged links from looping.
 */
#include "dbengine/storage/TQLMBTreeNodeController.h"

#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMKeyPath.h"

#include <algorithm>
#include <optional>

using TCondition = TQLMScanSearchCondition;

namespace {

// A child page as a page below `node`: never the root, so that a link back
// up cannot loop.
std::unique_ptr<TQLMBTreePage> GetChild(int32_t sessionID, TQLMBTreePage& node, int32_t i) {
    auto child = node.Index().GetIndexPage(sessionID, node.ChildPageAt(i));
    if (child->IsRoot())
        node.Index().RaiseDamagedStructure(child->GetPageNo());
    return child;
}

} // namespace

void TQLMBTreeNodeController::ChildRange(const uint8_t* key, uint8_t kind, int32_t& lo,
                                         int32_t& hi) const {
    // Gives the range of children whose subtrees can hold keys that meet `kind` against `key`;
    // with no key, every child is in range. Child i holds keys from separator i up to separator i
    // + 1, so a key not found lies in the child just before its insertion position.
    const int32_t count = page_.Count();
    lo = 0;
    hi = count - 1;
    if (!key)
        return;
    auto leftmost = [&] { return FindInPage(key, 1, fmLeftmost); };
    auto rightmost = [&] { return FindInPage(key, 1, fmRightmost); };
    switch (kind) {
    case TCondition::sckEqual: {
        TFound found = leftmost();
        if (found.Found()) {
            // Equal keys may run across a separator, so the child in front of the first equal
            // separator can hold some of them. Example: with separators _,10,20,20,30, key 20 is
            // found at 2, so lo = 1 and the loop takes hi to 3. Key 25 is not found and lands at
            // 4, so only child 3 is searched.
            lo = std::max(found.Entry - 1, 0);
            // Equal keys stand together: the last of them lies at or just
            // behind the first, without a second search of the page.
            hi = found.Entry;
            while (hi + 1 < count && Compare(key, hi + 1) == 0)
                ++hi;
        } else {
            lo = found.Entry - 1;
            hi = lo;
        }
        break;
    }
    case TCondition::sckLess:
        // The children from the first separator equal to or above the key start at or above it, so
        // none of them holds a smaller key.
        hi = leftmost().Entry - 1;
        break;
    case TCondition::sckGreater: {
        TFound found = rightmost();
        // The child at the last equal separator starts with that key and may hold greater ones.
        // With no equal separator, the first candidate is the child that holds the key's place.
        lo = found.Found() ? found.Entry : found.Entry - 1;
        break;
    }
    case TCondition::sckLessOrEqual: {
        TFound found = rightmost();
        hi = found.Found() ? found.Entry : found.Entry - 1;
        break;
    }
    case TCondition::sckGreaterOrEqual:
        lo = leftmost().Entry - 1;
        break;
    default:
        break;
    }
    // Clamping keeps the range inside the page when a search lands at 0 or past the last entry.
    lo = std::max(lo, 0);
    hi = std::min(hi, count - 1);
}

void TQLMBTreeNodeController::InsertEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                                          const TQLMRecordID& recordID) {
    CheckDescent(path);
    bool onSeparator = false;
    const int32_t child = InsertChild(key, onSeparator);
    // This level is pushed before descending, so a split below finds this page and the chosen
    // entry on the path (InsertChildEntry).
    path.Push(page_.GetPageNo(), child, page_.Count());
    GetChild(sessionID, page_, child)->InsertEntry(sessionID, key, path, recordID);
}

int32_t TQLMBTreeNodeController::InsertChild(const uint8_t* key, bool& onSeparator) const {
    const TFound found = FindForInsert(key, 1);
    onSeparator = found.Found();
    // A key equal to a separator goes into the child that separator starts; any other key goes
    // into the child before its insertion position. max puts a key below every separator into
    // child 0.
    return std::max(found.Found() ? found.Entry : found.Entry - 1, 0);
}

void TQLMBTreeNodeController::EqualChildRange(const uint8_t* key, int32_t& lo, int32_t& hi) const {
    if (!key) {
        ChildRange(key, TCondition::sckEqual, lo, hi);
        return;
    }
    const int32_t count = page_.Count();
    const TFound found = FindInPage(key, 1, fmLeftmost);
    if (!found.Found()) {
        // Not found: only the child in front of the insertion position, clamped into the page.
        lo = std::max(found.Entry - 1, 0);
        hi = std::min(found.Entry - 1, count - 1);
        return;
    }
    lo = std::max(found.Entry - 1, 0);
    // A second search for the rightmost equal separator is made only when the next separator is
    // equal too, and it starts from the first equal one.
    hi = found.Entry + 1 < count && Compare(key, found.Entry + 1) == 0
             ? FindInPage(key, found.Entry, fmRightmost).Entry
             : found.Entry;
    hi = std::min(hi, count - 1);
}

bool TQLMBTreeNodeController::DeleteEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                                          const TQLMRecordID& recordID) {
    CheckDescent(path);
    int32_t lo, hi;
    EqualChildRange(key, lo, hi);
    // Each child that may hold the pair is tried in turn. A failed try pops its level, so the next
    // child starts from the same path.
    for (int32_t child = lo; child <= hi; ++child) {
        path.Push(page_.GetPageNo(), child, page_.Count());
        if (GetChild(sessionID, page_, child)->DeleteEntry(sessionID, key, path, recordID))
            return true;
        path.Pop();
    }
    return false;
}

void TQLMBTreeNodeController::FreePages(int32_t sessionID, int32_t depth) {
    if (page_.GetPageNo() == -1)
        return;
    // Bounding the depth by the path's level limit makes a cycle of child links a reported damaged
    // structure instead of endless recursion.
    if (depth >= TQLMKeyPath::MaxLevels)
        page_.Index().RaiseDamagedStructure(page_.GetPageNo());
    // Children are freed first, while this page's child numbers can still be read.
    for (int32_t child = 0; child < page_.Count(); ++child)
        GetChild(sessionID, page_, child)->FreePages(sessionID, depth + 1);
    page_.Index().FreeIndexPage(sessionID, page_.GetPageNo());
}

bool TQLMBTreeNodeController::FindEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                                        const TQLMRecordID& recordID) {
    CheckDescent(path);
    int32_t lo, hi;
    ChildRange(key, TCondition::sckEqual, lo, hi);
    for (int32_t child = lo; child <= hi; ++child) {
        path.Push(page_.GetPageNo(), child, page_.Count());
        if (GetChild(sessionID, page_, child)->FindEntry(sessionID, key, path, recordID))
            return true;
        path.Pop();
    }
    return false;
}

// First and Last go on past a child without entries, which only a damaged
// or foreign tree has.
bool TQLMBTreeNodeController::First(int32_t sessionID, TQLMKeyPath& path) {
    CheckDescent(path);
    for (int32_t child = 0; child < page_.Count(); ++child) {
        path.Push(page_.GetPageNo(), child, page_.Count());
        if (GetChild(sessionID, page_, child)->First(sessionID, path))
            return true;
        path.Pop();
    }
    return false;
}

bool TQLMBTreeNodeController::Last(int32_t sessionID, TQLMKeyPath& path) {
    CheckDescent(path);
    for (int32_t child = page_.Count() - 1; child >= 0; --child) {
        path.Push(page_.GetPageNo(), child, page_.Count());
        if (GetChild(sessionID, page_, child)->Last(sessionID, path))
            return true;
        path.Pop();
    }
    return false;
}

bool TQLMBTreeNodeController::FindForCondition(int32_t sessionID, bool first, TQLMKeyPath& path,
                                               uint8_t kind, const uint8_t* key,
                                               TQLMRecordID* found) {
    CheckDescent(path);
    int32_t lo, hi;
    // Kind 0 searches with no key, so every child is in range. The range is walked upward from lo
    // for the first match or downward from hi for the last, and the first child that answers ends
    // the search.
    ChildRange(kind == 0 ? nullptr : key, kind, lo, hi);
    const int32_t step = first ? 1 : -1;
    TQLMBTreeIndex& index = page_.Index();
    for (int32_t child = first ? lo : hi; child >= lo && child <= hi; child += step) {
        path.Push(page_.GetPageNo(), child, page_.Count());
        // A view in place: a search passes one page per level.
        std::optional<TQLMBTreePage> below;
        index.SearchPage(sessionID, page_.ChildPageAt(child), below);
        // SearchPage does not pass through GetChild, so the root check is repeated here.
        if (below->IsRoot())
            index.RaiseDamagedStructure(below->GetPageNo());
        if (below->FindForCondition(sessionID, first, path, kind, key, found))
            return true;
        path.Pop();
    }
    return false;
}

void TQLMBTreeNodeController::GetFirstKey(int32_t sessionID, uint8_t* key, int32_t depth) {
    if (depth >= TQLMKeyPath::MaxLevels)
        page_.Index().RaiseDamagedStructure(page_.GetPageNo());
    GetChild(sessionID, page_, 0)->GetFirstKey(sessionID, key, depth + 1);
}

void TQLMBTreeNodeController::GetLastKey(int32_t sessionID, uint8_t* key, int32_t depth) {
    if (depth >= TQLMKeyPath::MaxLevels)
        page_.Index().RaiseDamagedStructure(page_.GetPageNo());
    GetChild(sessionID, page_, page_.Count() - 1)->GetLastKey(sessionID, key, depth + 1);
}

void TQLMBTreeNodeController::InsertChildEntry(int32_t sessionID, const uint8_t* key,
                                               TQLMKeyPath& path, int32_t childPageNo) {
    const int32_t count = page_.Count();
    // The new child page goes right after the child that split, whose entry the path holds at this
    // level. With one entry this gives position 1 either way, and with none it gives 0.
    int32_t position = count > 1 ? path.Level(path.CurrentLevel).EntryNo + 1 : count;
    InsertEntryAt(key, &childPageNo, position);
    SplitIfOverfull(sessionID, path, position);
}

void TQLMBTreeNodeController::RemoveChildEntry(int32_t sessionID, TQLMKeyPath& path,
                                               bool mergedIntoLeft, const uint8_t* separator) {
    TQLMBTreeIndex& index = page_.Index();
    const int32_t level = path.CurrentLevel;
    const int32_t entry = path.Level(level).EntryNo;
    if (mergedIntoLeft && entry == 0) {
        // This page's smallest key becomes its second entry's: the separator
        // above that bounds this page's subtree from below follows it.
        if (page_.Count() > 1)
            for (int32_t up = level - 1; up >= 0; --up) {
                const TQLMKeyPathLevel& at = path.Level(up);
                // The first level above whose entry is not 0 holds that lower-bound separator.
                // Levels the path passed through entry 0 inherit their bound from further up.
                if (at.EntryNo > 0) {
                    auto ancestor = index.GetIndexPage(sessionID, at.PageNo);
                    ancestor->SetEntryKey(at.EntryNo, page_.EntryKey(1));
                    ancestor->SetDirty(true);
                    break;
                }
            }
    } else if (!mergedIntoLeft) {
        // The right sibling now starts with the merged page's keys: the
        // separator in front of it, here or where the path turns above,
        // takes its new smallest key.
        for (int32_t up = level; up >= 0; --up) {
            const TQLMKeyPathLevel& at = path.Level(up);
            // This level uses the live count; levels above use the count the path stored on the
            // way down, which is checked against the page before writing. Example: at entry 2 of 3
            // there is no entry to the right, so the walk moves up.
            int32_t count = up == level ? page_.Count() : at.EntryCount;
            if (at.EntryNo < count - 1) {
                if (up == level) {
                    page_.SetEntryKey(at.EntryNo + 1, separator);
                } else {
                    auto ancestor = index.GetIndexPage(sessionID, at.PageNo);
                    if (at.EntryNo + 1 >= ancestor->Count())
                        index.RaiseDamagedStructure(at.PageNo);
                    ancestor->SetEntryKey(at.EntryNo + 1, separator);
                    ancestor->SetDirty(true);
                }
                break;
            }
        }
    }
    RemoveEntryAt(entry);
    // Only a page that is not the root merges. After a merge this method does nothing more to the
    // page.
    if (!page_.IsRoot() && IsUnderfull() && TryMerge(sessionID, path))
        return;
    // A root left with one child is a level too many, so that child takes its place.
    if (page_.IsRoot() && page_.Count() == 1)
        CollapseRoot(sessionID);
    else
        page_.SetDirty(true);
}

void TQLMBTreeNodeController::CollapseRoot(int32_t sessionID) {
    TQLMBTreeIndex& index = page_.Index();
    int32_t levels = 0;
    // Repeats while the root is an inner page with one entry, so a chain of single-child levels
    // collapses at once. The root keeps its page number and takes its child's entries.
    while (!page_.IsLeaf() && page_.Count() == 1) {
        if (++levels >= TQLMKeyPath::MaxLevels)
            index.RaiseDamagedStructure(page_.GetPageNo());
        auto child = GetChild(sessionID, page_, 0);
        const int32_t childNo = child->GetPageNo();
        page_.CopyEntriesFrom(*child, 0, child->Count());
        page_.SetRoot(true);
        page_.SetPriorPage(-1); // the only page of its level
        page_.SetNextPage(-1);
        // The child's page object is released before its page number is freed.
        child.reset();
        index.FreeIndexPage(sessionID, childNo);
    }
    page_.SetDirty(true);
}
