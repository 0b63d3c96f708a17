#include "platform/rtl/InvariantChecks.h"

#include <cstdlib>
#include <cstring>

namespace {

bool FromEnvironment() noexcept {
    const char* value = std::getenv("SKYROW_CHECKS");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace

namespace InvariantChecks {

namespace Detail {

bool ReadEnvironment() noexcept {
    uint8_t expected = kUnread;
    const uint8_t read = FromEnvironment() ? 1 : 0;
    // Another thread (or a test's SetEnabled) may have come first: its word
    // stands.
    if (state.compare_exchange_strong(expected, read, std::memory_order_relaxed))
        return read != 0;
    return expected != 0;
}

} // namespace Detail

void SetEnabled(bool on) noexcept {
    Detail::state.store(on ? 1 : 0, std::memory_order_relaxed);
}

} // namespace InvariantChecks
