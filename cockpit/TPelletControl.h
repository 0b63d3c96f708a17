#pragma once

#include "core/TTimeWindow.h"

#include <cstdint>

// The pellet controller's rate loop: the motor steps asked for follow the gap
// between the target delivery rate and the estimated one, and the estimate
// and the amount delivered are integrated from the steps over the time they
// ran. Steps run from -32767 to 32767 for rates of -RateScale to RateScale.
struct TPelletControl {
    int32_t Rate = 0;     // the steps asked for now
    int32_t LastRate = 0; // the steps last sent to the controller
    double RateScale = 10.0;
    double RateLimit = 10.0;
    double Gain = 10.0;
    double TimeConstant = 1000.0; // ms
    int32_t StepsFor10 = 0;
    double Target = 0;
    double Estimate = 0;
    double RateFactor = 0;
    double Amount = 0; // delivered since the tank was filled
    double LastError = 0;
    int32_t Stopwatch = 0; // the clock's stopwatch timing the current steps; 0 none
    TTimeWindow Window{};  // the loop's next turn is due when it passed

    // The steps for a rate, the rate limited to +-RateLimit.
    int32_t RateToSteps(double X) const;
    // The loop's constants back at their start values.
    void SetConstants();
    // Without a controller to report the delivered rate (the simulator) the
    // target and the estimate follow the selected flow rate.
    void FollowFlowRate(double FlowRate);
    // Asks for the steps that close the gap between target and estimate.
    void Regulate();
    // Asks for no steps.
    void Stop();
    // Adds what the current steps delivered in `ElapsedMs`; returns the part
    // of the tank still loaded (0 to 1).
    double Integrate(double ElapsedMs);
};
