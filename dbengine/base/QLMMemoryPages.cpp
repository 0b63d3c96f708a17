/*
 * Pre-faults, for writing, the whole pages inside a byte range through madvise where the headers
 * define MADV_POPULATE_WRITE; elsewhere it does nothing.
 */
#include "dbengine/base/QLMMemoryPages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace QLMMemoryPages {

void Populate(void* bytes, size_t size) noexcept {
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (page == 0 || (page & (page - 1)) != 0)
        return;
    const auto start = reinterpret_cast<uintptr_t>(bytes);
    // Only whole pages are covered: with 4096-byte pages, start 100 and size 9000 give 4096 to
    // 8192.
    const uintptr_t from = (start + page - 1) & ~(page - 1);
    const uintptr_t to = (start + size) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)bytes;
    (void)size;
#endif
}

} // namespace QLMMemoryPages
