// The self-checks of structures with invariants (the engine's page manager and
// B-trees, the cockpit's cycle of states). They are compiled into every build
// and cost one relaxed load while off; SKYROW_CHECKS=1 in the environment turns
// them on for a run (every test run sets it), and a test may switch them itself.
#pragma once

#include <atomic>
#include <cstdint>

namespace InvariantChecks {

namespace Detail {
// 0 off, 1 on, kUnread until the environment was read.
constexpr uint8_t kUnread = 2;
inline std::atomic<uint8_t> state{kUnread};
bool ReadEnvironment() noexcept;
} // namespace Detail

// Asked where a check may run, also on paths run for every row: inline.
inline bool Enabled() noexcept {
    const uint8_t state = Detail::state.load(std::memory_order_relaxed);
    if (state == Detail::kUnread) [[unlikely]]
        return Detail::ReadEnvironment();
    return state != 0;
}
void SetEnabled(bool on) noexcept;

// Switches the checks for a scope and puts them back as they were.
class TScope {
public:
    explicit TScope(bool on) noexcept : before_(Enabled()) { SetEnabled(on); }
    ~TScope() { SetEnabled(before_); }
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

private:
    bool before_;
};

} // namespace InvariantChecks
