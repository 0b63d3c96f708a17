#pragma once

#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/TQLMPage.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "platform/rtl/InvariantChecks.h"

#include <array>
#include <cstdint>
#include <vector>

// Where the items of small item pages lie, so that the strings of rows read
// one after another, or by seeks that come back to the same pages, are found
// without passing the page's whole items map each time. The places of a page
// hold while the page of that number carries the same items map (the places
// follow from the map alone), which is compared byte for byte: far cheaper
// than the pass, and true for a page written meanwhile only where its items
// stayed where they were. They are kept from the second look at the same map
// on, so that reads that never come back to a page pay nothing but a copy of
// its map. Up to kPages pages are kept at first, one per page number modulo
// their count; where reads keep coming back to pages whose slot another
// page took meanwhile (rows reached by key all over a larger table), slots
// are added up to kMaxPages, so that the pages of the table keep theirs.
//
// A kept page copy that its place found good for a session under a stamp
// vouches for its bytes: under one stamp the session sees one version of a
// page, so places whose map was compared with a vouched copy of the page
// under that same stamp are served for another such copy without the
// compare (switch VouchedPlaces).
//
// A delete of one item changes the map; where the places of the page were
// kept, they are carried through the removal (Removed), so that the strings
// of rows deleted one after another from the same page are found, and
// removed, without a pass over the map each.
class TQLMItemPlaces {
public:
    static constexpr size_t kPages = 256;
    static constexpr size_t kMaxPages = 2048;

    // An item's entry in the map: its place in map order, its offset and
    // size, and the bytes of all items of the page.
    struct TEntry {
        int32_t Index = -1;
        int32_t Offset = 0;
        int32_t Size = -1;
        int32_t Total = 0;
    };

    // What vouches for a page's bytes: the session a kept copy of the page
    // was found good for, and the stamp it was found good under.
    struct TVouch {
        int32_t SessionID = 0;
        TQLMPageManager::TStamp Stamp;
        bool operator==(const TVouch&) const = default;
    };

    // Offset and size of item `itemNo` (size -1 when no entry has the
    // number) when the places of this page's map are kept. With `vouch`,
    // the page is a kept copy found good so (see TVouch).
    // Inline: a walk asks once for each value it reads.
    bool Find(const TQLMPage& page, uint16_t itemNo, int32_t& offset, int32_t& size,
              const TVouch* vouch = nullptr) {
        if (pages_.empty())
            return false;
        TPageMap& cached = pages_[SlotOf(page.PageNo)];
        if (!cached.Built || !cached.SameMapVouched(page, vouch))
            return false;
        const TEntry entry = cached.EntryOf(itemNo);
        offset = entry.Offset;
        size = entry.Size;
        return true;
    }
    // As Find, with the entry's place in the map and the items' total
    // (Index -1 when no entry has the number). A removal looks once: the
    // places of a map seen before are kept from here on.
    bool FindEntry(const TQLMPage& page, uint16_t itemNo, TEntry& entry) {
        // Most removals that find nothing kept find no page in the slot.
        if (pages_.empty() || pages_[SlotOf(page.PageNo)].PageNo != page.PageNo)
            return false;
        return FindKeptEntry(page, itemNo, entry);
    }
    // The page's items map was checked just now: its places are kept when
    // the same map was looked at before. `vouch` as for Find.
    void Seen(const TQLMPage& page, const TVouch* vouch = nullptr);
    // The entry of `itemNo` that FindEntry gave for this page's map was just
    // taken out of it, and the items after it moved down over its bytes:
    // the places follow the page's map as it is now.
    void Removed(const TQLMPage& page, uint16_t itemNo, const TEntry& entry);

private:
    bool FindKeptEntry(const TQLMPage& page, uint16_t itemNo, TEntry& entry);

    // What is kept of one page.
    struct TPageMap {
        int32_t PageNo = -1;
        int32_t DataSize = 0;
        // The map's bytes (entries and count) as they were seen.
        std::vector<uint8_t> Map;
        // The map is that of a copy vouched for so; only while Vouched.
        TVouch Voucher;
        bool Vouched = false;
        bool Built = false;
        int32_t Total = 0;   // bytes of all items
        int32_t Numbers = 0; // item numbers below this one have places
        // By item number, as built: the entry's place in map order in the
        // high half of At, its offset in the low one (-1 for none), and
        // its size, so that a read of the item looks at no other byte of
        // the page.
        struct TPlace {
            int32_t At = -1;
            int32_t Size = 0;
        };
        std::vector<TPlace> Places;
        // Entries taken out since the build, in order, each at its place in
        // the map as it was then: the entries after one come a place nearer
        // the start and their items move down by its size. A few are
        // followed this way; then the places are built anew.
        static constexpr int32_t kRemovals = 16;
        struct TRemoval {
            int32_t Index;
            int32_t Size;
        };
        std::array<TRemoval, kRemovals> Removals{};
        int32_t RemovalCount = 0;

        // Entry of item `itemNo` in the page's map, the one kept (Index -1
        // for none).
        TEntry EntryOf(uint16_t itemNo) const {
            const TPlace place = itemNo < Numbers ? Places[itemNo] : TPlace{};
            if (place.At < 0)
                return TEntry{-1, 0, -1, Total};
            TEntry entry{place.At >> 16, place.At & 0xFFFF, place.Size, Total};
            for (int32_t k = 0; k < RemovalCount; ++k)
                if (entry.Index > Removals[k].Index) {
                    --entry.Index;
                    entry.Offset -= Removals[k].Size;
                }
            return entry;
        }

        bool SameMap(const TQLMPage& page) const;
        // SameMap, skipping the compare where a copy vouched for as the one
        // the map was compared with stands for the same bytes; a vouched
        // copy that matches vouches for the map from here on. The vouched
        // answer is inline (the walk's way); the rest, and the invariant
        // check, in SameMapAsked.
        bool SameMapVouched(const TQLMPage& page, const TVouch* vouch) {
            if (vouch && Vouched && Voucher == *vouch && page.PageNo == PageNo &&
                QLMShortcuts::On(QLMShortcuts::TShortcut::VouchedPlaces) &&
                !InvariantChecks::Enabled())
                return true;
            return SameMapAsked(page, vouch);
        }
        bool SameMapAsked(const TQLMPage& page, const TVouch* vouch);
        void Build(const TQLMPage& page);
    };

    size_t SlotOf(int32_t pageNo) const { return static_cast<uint32_t>(pageNo) % pages_.size(); }
    // A page comes to its slot, which keeps another: counts a page that
    // lost its slot before coming back, and adds slots after enough of them.
    void Taken(int32_t pageNo);
    // Slots up to the highest page looked at, at least twice as many, at
    // most kMaxPages; each kept page moves to its slot of the new count.
    void Grow();

    std::vector<TPageMap> pages_; // kPages slots from the first look on
    // Pages looked at before, by number, for telling a walk that comes back
    // from one that passes on.
    std::vector<bool> looked_;
    size_t returns_ = 0;
    uint32_t highest_ = 0;
};
