/*
 * Plays a row-by-row B-tree build over in-memory pages to learn where equal keys end up. Order
 * inserts each row's rank in row order through TPlayedBuild::Insert. Insert walks from the root to
 * a leaf, recording the way in path_, puts the entry in, and splits overfull pages bottom up; each
 * split adds a separator to the parent taken from path_. Rows reads the leaves left to right along
 * Next. Ranks turns a sorted order with equal-key flags into the per-row ranks that Order takes.
 */
#include "dbengine/storage/TQLMTieOrder.h"

#include "dbengine/base/TQLMInterrupt.h"

#include <algorithm>
#include <cstddef>

namespace {

// Rows played between two looks at the statement's interrupt.
constexpr size_t kTieOrderRowsBetweenInterruptChecks = 1024;

// A page of the played build: its entries, each a rank (high half) and a
// payload (a leaf's row, an inner page's child page), and its links on its
// level.
struct TPage {
    // Prior and Next are page indices into pages_, and are -1 at a level's ends.
    bool Leaf = true;
    int32_t Prior = -1;
    int32_t Next = -1;
    std::vector<uint64_t> Entries;

    int32_t Count() const noexcept { return static_cast<int32_t>(Entries.size()); }
    uint32_t Rank(int32_t i) const noexcept {
        return static_cast<uint32_t>(Entries[static_cast<size_t>(i)] >> 32);
    }
    uint32_t Payload(int32_t i) const noexcept {
        return static_cast<uint32_t>(Entries[static_cast<size_t>(i)]);
    }
};

// A level above the leaf the insert goes down to: the page and the entry
// of its child taken.
struct TLevel {
    int32_t Page;
    int32_t Entry;
};

// Pages are named by their index in pages_. The root keeps its index for the whole build, so a
// root split moves its entries down instead of making a new root.
class TPlayedBuild {
public:
    explicit TPlayedBuild(const TQLMTieOrder::TGeometry& geometry) : geometry_(geometry) {}

    void Insert(uint32_t rank, uint32_t row) {
        if (root_ < 0)
            root_ = NewPage(true);
        path_.clear();
        int32_t page = root_;
        // Inner pages hold (separator rank, child page) entries. Entry 0 is the leftmost child:
        // its rank is 0 and is never compared.
        while (!pages_[Index(page)].Leaf) {
            const int32_t child = ChildFor(pages_[Index(page)], rank);
            path_.push_back({page, child});
            page = static_cast<int32_t>(pages_[Index(page)].Payload(child));
        }
        ++inserted_;
        // On a leaf, an equal rank goes in front of whichever equal entry the binary search hits,
        // so a row's place among its ties depends on how the page happens to be filled.
        const int32_t position = FindForInsert(pages_[Index(page)], rank, 0).Entry;
        InsertAt(page, rank, row, position);
        SplitIfOverfull(page, position);
    }

    // Following each inner page's entry 0 reaches the leftmost leaf. Reading along Next from there
    // gives the rows in key order, with ties as the build placed them.
    std::vector<uint32_t> Rows() const {
        std::vector<uint32_t> rows;
        rows.reserve(inserted_);
        if (root_ < 0)
            return rows;
        int32_t page = root_;
        while (!pages_[Index(page)].Leaf)
            page = static_cast<int32_t>(pages_[Index(page)].Payload(0));
        for (; page >= 0; page = pages_[Index(page)].Next)
            for (int32_t i = 0; i < pages_[Index(page)].Count(); ++i)
                rows.push_back(pages_[Index(page)].Payload(i));
        return rows;
    }

private:
    // Entry is the equal entry's place when Found is true; otherwise it is where the rank would go
    // to keep the page sorted.
    struct TFound {
        int32_t Entry;
        bool Found;
    };

    static size_t Index(int32_t page) noexcept { return static_cast<size_t>(page); }

    int32_t NewPage(bool leaf) {
        pages_.emplace_back();
        pages_.back().Leaf = leaf;
        return static_cast<int32_t>(pages_.size() - 1);
    }

    // The binary search of a page from entry `start`, any equal entry.
    static TFound FindInPage(const TPage& page, uint32_t rank, int32_t start) {
        int32_t lo = start;
        int32_t hi = page.Count() - 1;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const uint32_t at = page.Rank(mid);
            if (rank < at)
                hi = mid - 1;
            else if (rank > at)
                lo = mid + 1;
            else
                return {mid, true};
        }
        // On an empty page lo would be `start`, which is 1 for an inner-page search, so 0 is
        // returned instead.
        return {page.Count() == 0 ? 0 : lo, false};
    }

    static TFound FindForInsert(const TPage& page, uint32_t rank, int32_t start) {
        // A rank above the page's last one is placed at the end without a search; for example,
        // with ranks 3 and 7, rank 9 gets position 2.
        if (page.Count() > start && rank > page.Rank(page.Count() - 1))
            return {page.Count(), false};
        return FindInPage(page, rank, start);
    }

    static int32_t ChildFor(const TPage& node, uint32_t rank) {
        // Searching from 1 skips the leftmost child's unused rank. With separators [_,10,20]: rank
        // 15 stops at 2, not found, so it takes child 1. Rank 10 is found at 1, giving child 1.
        // Rank 5 gives child 0, and rank 25 takes the shortcut to 3, giving child 2.
        const TFound found = FindForInsert(node, rank, 1);
        return std::max(found.Found ? found.Entry : found.Entry - 1, 0);
    }

    void InsertAt(int32_t page, uint32_t rank, uint32_t payload, int32_t position) {
        TPage& at = pages_[Index(page)];
        at.Entries.insert(at.Entries.begin() + position, uint64_t{rank} << 32 | payload);
    }

    bool Overfull(const TPage& page) const noexcept {
        const int64_t entry = page.Leaf ? geometry_.LeafEntrySize : geometry_.NodeEntrySize;
        // With PageSize 4096, header 96 and leaf entries of 16 bytes, 250 entries fit exactly
        // (4096 bytes), and the 251st makes 4112, so the page splits.
        return int64_t{page.Count()} * entry + geometry_.HeaderSize > geometry_.PageSize;
    }

    int32_t SplitPoint(const TPage& page, int32_t inserted) const {
        const int32_t count = page.Count();
        // An insert at the end of the level's last page leaves all but the new entry on the left,
        // so ascending inserts fill pages completely.
        if (count > 1 && inserted == count - 1 && page.Next == -1)
            return count - 1;
        const int32_t front = page.Leaf ? 0 : 1;
        // An insert at the front of the level's first page keeps only entry 0; on an inner page
        // the front is entry 1, the first after the leftmost child.
        if (count > 1 && inserted == front && page.Prior == -1)
            return 1;
        // Otherwise half, rounded down, stays: a page of 7 keeps 3 and hands 4 on.
        return count / 2;
    }

    // The levels above `page` are path_'s.
    void SplitIfOverfull(int32_t page, int32_t inserted) {
        if (!Overfull(pages_[Index(page)]))
            return;
        const int32_t keep = SplitPoint(pages_[Index(page)], inserted);
        if (page == root_)
            SplitRoot(keep);
        else
            SplitPage(page, keep);
    }

    // A new page on the page's level with its entries from `keep` on.
    int32_t SplitOff(int32_t page, int32_t keep) {
        // The references are taken only after NewPage, because growing pages_ may move its pages.
        const int32_t right = NewPage(pages_[Index(page)].Leaf);
        TPage& from = pages_[Index(page)];
        TPage& to = pages_[Index(right)];
        to.Entries.assign(from.Entries.begin() + keep, from.Entries.end());
        from.Entries.resize(Index(keep));
        return right;
    }

    // The parent takes the new page first (and may split in turn), then
    // the links follow: the parent's split looks at its own links only.
    void SplitPage(int32_t page, int32_t keep) {
        const int32_t right = SplitOff(page, keep);
        const TLevel parent = path_.back();
        path_.pop_back();
        TPage& node = pages_[Index(parent.Page)];
        // The new page's separator goes right after the entry of the child taken on the way down;
        // a parent with a single entry takes it at its end.
        const int32_t position = node.Count() > 1 ? parent.Entry + 1 : node.Count();
        InsertAt(parent.Page, pages_[Index(right)].Rank(0), static_cast<uint32_t>(right), position);
        SplitIfOverfull(parent.Page, position);
        // These are fetched again because the parent's split may have grown pages_ and moved them.
        TPage& left = pages_[Index(page)];
        TPage& added = pages_[Index(right)];
        added.Next = left.Next;
        added.Prior = page;
        if (added.Next != -1)
            pages_[Index(added.Next)].Prior = right;
        left.Next = right;
    }

    // The root keeps its place and takes two children: its entries up to
    // `keep` and from there.
    void SplitRoot(int32_t keep) {
        const bool leaf = pages_[Index(root_)].Leaf;
        const int32_t left = NewPage(leaf);
        const int32_t right = SplitOff(root_, keep);
        TPage& root = pages_[Index(root_)];
        // The root's entries, already cut at keep by SplitOff, move to the new left page. The root
        // then holds two entries: left under rank 0, and right under its first rank.
        pages_[Index(left)].Entries = std::move(root.Entries);
        pages_[Index(left)].Next = right;
        pages_[Index(right)].Prior = left;
        TPage& node = pages_[Index(root_)];
        node.Leaf = false;
        node.Entries = {static_cast<uint64_t>(left), uint64_t{pages_[Index(right)].Rank(0)} << 32 |
                                                         static_cast<uint32_t>(right)};
    }

    TQLMTieOrder::TGeometry geometry_;
    std::vector<TPage> pages_;
    int32_t root_ = -1;
    size_t inserted_ = 0;
    // The inner pages and entries taken from the root down during the latest insert; each
    // SplitPage pops one level as the splits go up.
    std::vector<TLevel> path_;
};

} // namespace

std::vector<uint32_t> TQLMTieOrder::Order(const std::vector<uint32_t>& ranks,
                                          const TGeometry& geometry) {
    TPlayedBuild build(geometry);
    for (size_t row = 0; row < ranks.size(); ++row) {
        if (row % kTieOrderRowsBetweenInterruptChecks == 0)
            TQLMInterrupt::Check();
        build.Insert(ranks[row], static_cast<uint32_t>(row));
    }
    return build.Rows();
}

// Each row's rank is the place in `order` of the first key of its run of equal keys, so ties share
// a rank and gaps remain. For example, order [2,0,1] with equalToBefore [false,true,false] gives
// ranks[2]=0, ranks[0]=0 and ranks[1]=2.
std::vector<uint32_t> TQLMTieOrder::Ranks(const std::vector<uint32_t>& order,
                                          const std::vector<bool>& equalToBefore) {
    std::vector<uint32_t> ranks(order.size());
    uint32_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // Place 0 always starts a run, whatever equalToBefore[0] holds.
        if (i == 0 || !equalToBefore[i])
            rank = static_cast<uint32_t>(i);
        ranks[order[i]] = rank;
    }
    return ranks;
}
