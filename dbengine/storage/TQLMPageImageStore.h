#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// Committed images of database pages as the file held them, each tagged
// with the change counter it was read or written at, so that reading a page
// again while the counter has not moved is a copy instead of a file read.
// The page cache above keeps only a few pages; a walk through a secondary
// index visits data pages all over the file, and every commit anywhere
// makes the cached pages read again.
//
// An image is only as good as its tag: the owner keeps a page here only
// when it knows the file's counter at that moment (it holds the file lock,
// or no one else has the file open), and forgets a page whenever the file's
// bytes of it change without the counter moving. At most `capacity` images;
// past that the one not used for longest in a round goes.
//
// Pages read in a stream (a scan through more pages than the store holds)
// would push out everything else, inner index pages and table maps first,
// and be pushed out themselves before the next scan came back to them. So
// they are kept apart, in a ring of the last kScanRing of them that makes
// room for the next ones, also while the store has room left (fresh memory
// costs a page fault at its first touch, more than a read of the page); only a streamed page found
// again once the stream has moved on joins the others, and so does one streamed again soon after it
// left the ring (a table scanned again that is small enough to stay).
//
// The owner may lower the room it gives the store below its capacity (while
// changed pages of a transaction need the memory): images beyond the room
// go, their buffers with them, and no more are kept than the room allows.
class TQLMPageImageStore {
public:
    TQLMPageImageStore(size_t capacity, int32_t pageSize);
    TQLMPageImageStore(const TQLMPageImageStore&) = delete;
    TQLMPageImageStore& operator=(const TQLMPageImageStore&) = delete;

    // Copies the page's image into `image` when one tagged `counter` is kept.
    bool Fetch(int32_t pageNo, int32_t counter, uint8_t* image);
    // The kept image tagged `counter` itself, nullptr when none; it holds
    // until the next change of the store.
    const uint8_t* Find(int32_t pageNo, int32_t counter);
    // `streamed`: the page came in a stream (see the class).
    void Keep(int32_t pageNo, int32_t counter, const uint8_t* image, bool streamed = false);
    // The kept image of the page, of whatever counter, nullptr when none;
    // not a use. For a look ahead only (see TQLMPageManager::ImageNearby).
    const uint8_t* Peek(int32_t pageNo) const noexcept {
        auto found = index_.find(pageNo);
        return found != index_.end() ? slots_[found->second].Image.get() : nullptr;
    }
    // Whether an image tagged `counter` is kept, without counting as a use.
    bool Holds(int32_t pageNo, int32_t counter) const noexcept;
    // This open committed: the images of the state it started from hold
    // for the new one (the pages it wrote are kept anew as it writes them).
    void Advance(int32_t from, int32_t to) noexcept;
    void Forget(int32_t pageNo) noexcept;
    // Forget, and the page's buffer is given back too: its memory serves
    // whatever is allocated next, not only a later image.
    void Release(int32_t pageNo) noexcept;
    // Pages from that number on are gone from the file.
    void ForgetFrom(int32_t pageNo) noexcept;
    void Clear() noexcept;
    // At most `pages` images from now on (never more than the capacity);
    // images over it are dropped and their memory given back.
    void SetRoom(size_t pages) noexcept;

    size_t Capacity() const noexcept { return capacity_; }
    size_t Room() const noexcept { return std::min(room_, capacity_); }
    size_t Size() const noexcept { return index_.size(); }
    // Page buffers the store holds, with an image or ready for one.
    size_t Buffers() const noexcept { return buffers_; }
    // Streamed pages kept at most, and kept at least before one found
    // again joins the others: the pages a scan's rows point to lie close
    // to the rows.
    static constexpr size_t kScanRing = 256;

private:
    struct TSlot {
        int32_t PageNo = -1;
        int32_t Counter = 0;
        bool Used = false;
        bool Streamed = false;
        uint64_t StreamNo = 0; // its place in the stream while Streamed
        std::unique_ptr<uint8_t[]> Image;
    };
    struct TRingEntry {
        size_t Slot;
        uint64_t StreamNo;
    };

    // A slot to reuse: an empty one, else the oldest streamed page when the
    // ring is full, else the clock hand's next unused one; for a page that
    // joins the stream (`streamed`), the oldest streamed page before a new
    // buffer once the ring is full.
    size_t FreeSlot(bool streamed);
    // Drops images and frees buffers until the buffers fit the room.
    void Trim() noexcept;
    void FreeBuffer(size_t slot) noexcept;
    size_t RingLimit() const noexcept;
    void Stream(size_t slot);
    bool Current(const TRingEntry& entry) const noexcept;
    size_t TakeOldestStreamed();
    size_t TakeByClock() noexcept;
    void Unstream(TSlot& slot) noexcept;
    void Drop(size_t slot) noexcept;

    size_t capacity_;
    size_t pageSize_;
    std::vector<TSlot> slots_;
    std::vector<size_t> empty_; // slots that hold no page but a buffer
    std::vector<size_t> bare_;  // slots that hold neither
    size_t buffers_ = 0;
    size_t room_ = SIZE_MAX;
    std::unordered_map<int32_t, size_t> index_;
    size_t hand_ = 0;
    // Streamed slots, oldest first; an entry whose slot left the stream
    // since (its StreamNo differs or it is no longer Streamed) is skipped.
    std::deque<TRingEntry> ring_;
    // Pages that left the ring lately, with the place each left at, oldest
    // first (an entry whose page left again since is skipped).
    void RememberLeaving(int32_t pageNo);
    bool LeftLately(int32_t pageNo) noexcept;
    std::unordered_map<int32_t, uint64_t> left_;
    std::deque<std::pair<int32_t, uint64_t>> leftOrder_;
    uint64_t leftNo_ = 0;
    size_t streamed_ = 0;
    uint64_t streamNo_ = 0;
};
