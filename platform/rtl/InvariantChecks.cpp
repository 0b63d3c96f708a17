#include "platform/rtl/InvariantChecks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool FromEnvironment() {
    const char* value = std::getenv("SKYROW_CHECKS");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

std::atomic<bool>& Switch() {
    static std::atomic<bool> on{FromEnvironment()};
    return on;
}

} // namespace

namespace InvariantChecks {

bool Enabled() noexcept {
    return Switch().load(std::memory_order_relaxed);
}

void SetEnabled(bool on) noexcept {
    Switch().store(on, std::memory_order_relaxed);
}

} // namespace InvariantChecks
