/*
 * The constructor grants the listed port ranges with ioperm in order. If one is refused, it
 * revokes the ranges already granted and throws. The destructor revokes every granted range.
 * ReadByte and WriteByte check the port against the granted ranges before issuing inb or outb.
 * Without sys/io.h, a non-empty list throws on its first range. An empty list builds an object
 * that refuses every port.
 */
#include "platform/portio/TIopermPortIO.h"

#include "platform/portio/EPortIOError.h"
#include "platform/portio/THexText.h"

#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define SKYROW_HAVE_IOPERM 1
#endif

namespace {

// ioperm reaches the first 0x400 ports only.
constexpr unsigned kIopermLimit = 0x400;

std::string Describe(const TIopermPortIO::TRange& r) {
    // The last port is First+Count-1, e.g. First 0x378 with Count 3 shows "0x378-0x37A".
    return THexText::Port(r.First) + "-" + THexText::Port(r.First + r.Count - 1u);
}

} // namespace

TIopermPortIO::TIopermPortIO(std::vector<TRange> ranges) {
    for (const TRange& r : ranges) {
        // Both operands are promoted to int, so the sum cannot wrap at 16 bits. For example, First
        // 0x3FE with Count 4 gives 0x402, which is over the limit.
        if (r.Count == 0 || r.First + r.Count > kIopermLimit) {
            throw EPortIOError("Direct access to ports " + Describe(r) +
                               " is not possible: ioperm reaches ports below 0x400 only");
        }
#ifdef SKYROW_HAVE_IOPERM
        if (::ioperm(r.First, r.Count, 1) != 0) {
            // errno is saved before the revoking ioperm calls, which could overwrite it.
            int error = errno;
            // ranges_ holds only the ranges granted so far, not the one that failed.
            for (const TRange& granted : ranges_) {
                ::ioperm(granted.First, granted.Count, 0);
            }
            throw EPortIOError("Direct access to ports " + Describe(r) + " was refused (" +
                               std::strerror(error) + "); it needs root or CAP_SYS_RAWIO");
        }
        ranges_.push_back(r);
#else
        throw EPortIOError("Direct access to ports " + Describe(r) +
                           " is not available on this processor");
#endif
    }
}

TIopermPortIO::~TIopermPortIO() {
#ifdef SKYROW_HAVE_IOPERM
    for (const TRange& r : ranges_) {
        ::ioperm(r.First, r.Count, 0);
    }
#endif
}

std::uint8_t TIopermPortIO::ReadByte(std::uint16_t port) {
    Check(port);
#ifdef SKYROW_HAVE_IOPERM
    return ::inb(port);
#else
    return 0;
#endif
}

void TIopermPortIO::WriteByte(std::uint16_t port, std::uint8_t value) {
    Check(port);
#ifdef SKYROW_HAVE_IOPERM
    ::outb(value, port);
#else
    (void)value;
#endif
}

void TIopermPortIO::Check(std::uint16_t port) const {
    for (const TRange& r : ranges_) {
        if (port >= r.First && port < r.First + r.Count) {
            return;
        }
    }
    throw EPortIOError("Port " + THexText::Port(port) + " was not opened for direct access");
}
