// The self-checks of structures with invariants (the engine's page manager and
// B-trees, the cockpit's cycle of states). They are compiled into every build
// and cost one relaxed load while off; SKYROW_CHECKS=1 in the environment turns
// them on for a run (every test run sets it), and a test may switch them itself.
#pragma once

namespace InvariantChecks {

bool Enabled() noexcept;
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
