#include "dbengine/base/QLMShortcuts.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kAllOff =
    (uint64_t{1} << static_cast<uint64_t>(QLMShortcuts::TShortcut::Count)) - 1;

uint64_t FromEnvironment() noexcept {
    const char* value = std::getenv("SKYROW_SHORTCUTS");
    return value != nullptr && std::strcmp(value, "off") == 0 ? kAllOff : 0;
}

// The bits now, read from the environment on first use.
uint64_t Current() noexcept {
    using namespace QLMShortcuts::Detail;
    const uint64_t off = offBits.load(std::memory_order_relaxed);
    return (off & kUnread) != 0 ? ReadEnvironment() : off;
}

} // namespace

namespace QLMShortcuts {

namespace Detail {

uint64_t ReadEnvironment() noexcept {
    uint64_t expected = kUnread;
    const uint64_t read = FromEnvironment();
    // Another thread (or a test's Set) may have come first: its bits stand.
    if (offBits.compare_exchange_strong(expected, read, std::memory_order_relaxed))
        return read;
    return expected;
}

} // namespace Detail

void Set(TShortcut shortcut, bool on) noexcept {
    Current();
    const uint64_t bit = uint64_t{1} << static_cast<uint64_t>(shortcut);
    if (on)
        Detail::offBits.fetch_and(~bit, std::memory_order_relaxed);
    else
        Detail::offBits.fetch_or(bit, std::memory_order_relaxed);
}

void SetAll(bool on) noexcept {
    Current();
    Detail::offBits.store(on ? 0 : kAllOff, std::memory_order_relaxed);
}

bool AllOn() noexcept {
    return Current() == 0;
}

TScope::TScope(bool on) noexcept : before_(Current()) {
    SetAll(on);
}

TScope::~TScope() {
    Detail::offBits.store(before_, std::memory_order_relaxed);
}

} // namespace QLMShortcuts
