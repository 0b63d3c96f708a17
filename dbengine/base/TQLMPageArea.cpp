/*
 * Keeps a page-aligned anonymous mapping that only grows. Grow rounds the request up to whole
 * pages, maps on first use and remaps afterwards, and Release unmaps it. Moves hand the mapping
 * over and leave the source empty.
 */
#include "dbengine/base/TQLMPageArea.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

size_t PageBytes() noexcept {
    static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

} // namespace

TQLMPageArea::~TQLMPageArea() {
    Release();
}

TQLMPageArea::TQLMPageArea(TQLMPageArea&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

TQLMPageArea& TQLMPageArea::operator=(TQLMPageArea&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void TQLMPageArea::Grow(size_t bytes) {
    if (bytes <= size_)
        return;
    const size_t page = PageBytes();
    // Keeps the rounding below from wrapping. For example, with 4096-byte pages a request of 5000
    // rounds up to 8192.
    if (bytes > SIZE_MAX - page)
        throw std::bad_alloc();
    const size_t size = (bytes + page - 1) / page * page;
    // mremap keeps the contents but may move the area, so pointers into the old data are stale
    // after Grow.
    void* area = data_ == nullptr ? mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : mremap(data_, size_, size, MREMAP_MAYMOVE);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(area);
    size_ = size;
}

void TQLMPageArea::Release() noexcept {
    if (data_ != nullptr)
        munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}
