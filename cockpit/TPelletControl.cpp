/*
 * Turns the gap between the target and estimated delivery rates into signed motor steps. It then
 * integrates those steps into the estimate and into the amount delivered. Integrate leaves the
 * estimate alone until SetConstants sets StepsFor10, which starts at 0.
 */
#include "cockpit/TPelletControl.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double FullScaleSteps = 32767.0;
// The amount a full tank holds is 1 / TankFraction.
constexpr double TankFraction = 0.0025;

} // namespace

int32_t TPelletControl::RateToSteps(double X) const {
    const double limited = std::clamp(X, -RateLimit, RateLimit);
    // With RateScale 10, a rate of 5 gives lround(32767 * 5 / 10) = 16384 steps.
    return static_cast<int32_t>(std::lround(FullScaleSteps * limited / RateScale));
}

void TPelletControl::SetConstants() {
    RateScale = 10.0;
    RateLimit = 10.0;
    Gain = 10.0;
    // With these constants StepsFor10 is 32767.
    StepsFor10 = RateToSteps(10);
    TimeConstant = 1000.0;
}

void TPelletControl::FollowFlowRate(double FlowRate) {
    Target = FlowRate * 20;
    RateFactor = FlowRate * 10;
    Estimate = FlowRate * 20;
}

void TPelletControl::Regulate() {
    const double x =
        RateFactor != 0 ? (Target - Estimate) / RateFactor * Gain * TimeConstant * 0.005 : 0;
    Rate = x != 0 ? RateToSteps(x) : 0;
    LastError = x;
}

void TPelletControl::Stop() {
    Rate = 0;
    LastError = 0;
}

double TPelletControl::Integrate(double ElapsedMs) {
    if (StepsFor10 != 0)
        Estimate += Rate * (ElapsedMs / TimeConstant) / StepsFor10 * RateFactor;
    Amount += ElapsedMs * Estimate * 0.001;
    // An Amount of 200 leaves 0.5 of the tank; at 400 or more it leaves 0.
    return 1.0 - std::min(1.0, Amount * TankFraction);
}
