#pragma once

#include <cstdint>
#include <functional>

// Which cut points and drop patterns (TPowerLossLog) a power-loss drill
// tries over a workload of `writes` writes. In a normal test run a share
// spread over the workload: about `sampled` cut points, each with the
// pattern that loses every unsynced change and, in turn, the one that keeps
// writes but no size changes or one of the random ones. With SKYROW_FULL_DRILL=1 in the
// environment, the full drill that a storage change runs before it lands: every cut point with
// every pattern.
class TPowerLossPlan {
public:
    // Patterns of the full drill: lose all, keep all, keep writes only,
    // four random ones.
    static constexpr uint32_t kPatterns = 7;

    explicit TPowerLossPlan(int64_t writes, int64_t sampled = 40);

    static bool Full();
    // Calls `run` for each cut point (the writes before the cut) and
    // pattern; false stops the drill.
    void ForEach(const std::function<bool(int64_t cut, uint32_t pattern)>& run) const;
    // Cut points and runs of the plan.
    int64_t CutPoints() const noexcept { return (writes_ + step_ - 1) / step_; }
    int64_t Runs() const noexcept { return CutPoints() * (full_ ? kPatterns : 2); }

private:
    int64_t writes_;
    int64_t step_;
    bool full_;
};
