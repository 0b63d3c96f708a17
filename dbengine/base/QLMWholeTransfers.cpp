/*
 * Loops pread or pwrite until every byte has moved. It retries after an interrupted call and stops
 * on an error or on a call that moves nothing.
 */
#include "dbengine/base/QLMWholeTransfers.h"

#include <cerrno>
#include <unistd.h>

namespace {
template <class Byte, class Transfer>
bool Whole(Byte* bytes, int64_t count, int64_t offset, Transfer transfer) noexcept {
    while (count > 0) {
        const ssize_t done = transfer(bytes, static_cast<size_t>(count), offset);
        if (done < 0 && errno == EINTR)
            continue;
        // A transfer of zero bytes, such as a read at the end of the file, counts as a failure, so
        // the loop cannot spin.
        if (done <= 0)
            return false;
        // All three advance together: asked for 8192 bytes at offset 0, a first call that moves
        // 4096 leaves 4096 to go at offset 4096.
        bytes += done;
        count -= done;
        offset += done;
    }
    return true;
}
} // namespace

namespace QLMWholeTransfers {
bool WriteAt(int descriptor, const void* bytes, int64_t count, int64_t offset) noexcept {
    return Whole(static_cast<const char*>(bytes), count, offset,
                 [descriptor](const char* from, size_t n, int64_t at) {
                     return pwrite(descriptor, from, n, at);
                 });
}

bool ReadAt(int descriptor, void* bytes, int64_t count, int64_t offset) noexcept {
    return Whole(
        static_cast<char*>(bytes), count, offset,
        [descriptor](char* to, size_t n, int64_t at) { return pread(descriptor, to, n, at); });
}
} // namespace QLMWholeTransfers
