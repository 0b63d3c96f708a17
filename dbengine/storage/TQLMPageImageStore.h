#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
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
    void Keep(int32_t pageNo, int32_t counter, const uint8_t* image);
    // This open committed: the images of the state it started from hold
    // for the new one (the pages it wrote are kept anew as it writes them).
    void Advance(int32_t from, int32_t to) noexcept;
    void Forget(int32_t pageNo) noexcept;
    // Pages from that number on are gone from the file.
    void ForgetFrom(int32_t pageNo) noexcept;
    void Clear() noexcept;

    size_t Capacity() const noexcept { return capacity_; }
    size_t Size() const noexcept { return index_.size(); }

private:
    struct TSlot {
        int32_t PageNo = -1;
        int32_t Counter = 0;
        bool Used = false;
        std::unique_ptr<uint8_t[]> Image;
    };

    // A slot to reuse: an empty one, else the clock hand's next unused one.
    size_t FreeSlot();
    void Drop(size_t slot) noexcept;

    size_t capacity_;
    size_t pageSize_;
    std::vector<TSlot> slots_;
    std::vector<size_t> empty_; // slots that hold no page
    std::unordered_map<int32_t, size_t> index_;
    size_t hand_ = 0;
};
