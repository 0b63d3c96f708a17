#pragma once

#include <cstddef>
#include <cstdint>

// Memory of whole pages taken from the system for one array that grows:
// growing moves its pages to a larger range where they do not fit in place,
// which copies none of its bytes, and new pages come as they are first
// written. Given back with the object.
class TQLMPageArea {
public:
    TQLMPageArea() noexcept = default;
    ~TQLMPageArea();
    TQLMPageArea(TQLMPageArea&& other) noexcept;
    TQLMPageArea& operator=(TQLMPageArea&& other) noexcept;
    TQLMPageArea(const TQLMPageArea&) = delete;
    TQLMPageArea& operator=(const TQLMPageArea&) = delete;

    // Room for `bytes` at least (in whole pages), the bytes held so far kept;
    // the area may move. std::bad_alloc where the system refuses.
    void Grow(size_t bytes);
    uint8_t* Data() const noexcept { return data_; }
    size_t Size() const noexcept { return size_; }
    // Gives every page back.
    void Release() noexcept;

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
