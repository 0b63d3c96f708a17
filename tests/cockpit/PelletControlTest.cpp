#include "cockpit/TPelletControl.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

constexpr double TurnMs = 50;

TPelletControl Loop(double flowRate) {
    TPelletControl c;
    c.SetConstants();
    c.FollowFlowRate(flowRate);
    return c;
}

// Far from the target the motor runs at its limit; near it the steps shrink,
// and the estimate settles on the target from either side.
TEST(TPelletControl, TheEstimateSettlesOnTheTargetFromEitherSide) {
    for (const double start : {0.0, 6000.0}) {
        TPelletControl c = Loop(150);
        c.Estimate = start;
        c.Regulate();
        EXPECT_EQ(c.Rate, start < c.Target ? 32767 : -32767) << start;
        for (int turn = 0; turn < 400; ++turn) {
            c.Integrate(TurnMs);
            c.Regulate();
        }
        EXPECT_NEAR(c.Estimate, c.Target, 1) << start;
        EXPECT_LT(std::abs(c.Rate), 100) << start;
    }
}

// What the estimate delivers empties the tank (400 fill it); an empty tank
// stays empty.
TEST(TPelletControl, TheDeliveredAmountEmptiesTheTank) {
    TPelletControl c = Loop(10); // an estimate of 200 a second
    c.Stop();
    EXPECT_DOUBLE_EQ(c.Integrate(1000), 0.5);
    EXPECT_DOUBLE_EQ(c.Amount, 200);
    for (int i = 0; i < 3; ++i)
        c.Integrate(1000);
    EXPECT_EQ(c.Integrate(1000), 0);
}

} // namespace
