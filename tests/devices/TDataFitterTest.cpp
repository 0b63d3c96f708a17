/*
 * Checks when TDataFitter fires as samples leave a straight track. A table of cases is fed sample
 * by sample, and FitIsFired and FitIsReset are compared after each sample. Other tests check which
 * fit dimensions Setfit_dimensions keeps and how TFitterStuff turns receiver positions into
 * samples and counts fires. Sample times are in days, so one second is 1/86400.
 */
#include "devices/TDataFitter.h"

#include "devices/TFitterStuff.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr double kFitterSecond = 1.0 / 86400.0;
constexpr double T0 = 45000.0;
constexpr double Tol = 4.1666666666666667e-6; // the default x and y tolerance, degrees

// A point on a straight line in all three coordinates, `s` seconds from T0,
// with its latitude moved off the line by `offTolerances` tolerances.
TFitSample OnLine(double s, double offTolerances = 0) {
    // Each coordinate is linear in s. OnLine(3, 3) has Y = 52.00003 + 3 * Tol, about 52.0000425.
    TFitSample p;
    p.X = 5.0 + 2e-5 * s;
    p.Y = 52.0 + 1e-5 * s + offTolerances * Tol;
    p.Z = 100.0 + 0.5 * s;
    p.Time = T0 + s * kFitterSecond;
    return p;
}

struct Step {
    TFitSample Sample;
    bool Fired;
    bool Reset;
};

struct FitCase {
    std::string Name;
    std::vector<Step> Steps;
    TFitterSettings Settings{};
};

} // namespace

TEST(DataFitter, FiresWhereTheTrackLeavesItsCone) {
    TFitterSettings shortGap;
    // A 10-second gap limit, used only by the last case.
    shortGap.MaximumDeltaTime = 10 * kFitterSecond;
    // In the gap case the jump from 1 s to 121 s is 120 s. In the last case, 10.004 s comes 10.004
    // s after the first sample but 9.999 s after the skipped 0.005 s one, so it resets only if the
    // skipped sample did not become the previous one.
    const FitCase cases[] = {
        {"a straight line never fires; the first sample never does",
         {{OnLine(0), false, false},
          {OnLine(1), false, false},
          {OnLine(2), false, false},
          {OnLine(3), false, false},
          {OnLine(4), false, false}}},
        {"a point three tolerances off the line fires",
         {{OnLine(0), false, false},
          {OnLine(1), false, false},
          {OnLine(2), false, false},
          {OnLine(3, 3), true, false}}},
        {"a point within the widened cone does not",
         {{OnLine(0), false, false},
          {OnLine(1), false, false},
          {OnLine(2), false, false},
          {OnLine(3, 1.2), false, false}}},
        {"after a fire every coordinate restarts from its midpoint",
         {{OnLine(0), false, false},
          {OnLine(1), false, false},
          {OnLine(2), false, false},
          {OnLine(3, 3), true, false},
          {OnLine(4, 6), false, false}}},
        {"a two-minute gap resets and fires",
         {{OnLine(0), false, false},
          {OnLine(1), false, false},
          {OnLine(121), true, true},
          {OnLine(122), false, false}}},
        {"a sample 5 ms after the last is skipped but becomes the previous one",
         {{OnLine(0), false, false}, {OnLine(0.005), false, false}, {OnLine(10.004), false, false}},
         shortGap},
    };
    for (const FitCase& c : cases) {
        TDataFitter fitter(nullptr);
        fitter.Setfit_dimensions(FitDim(xFit) | FitDim(yFit) | FitDim(zFit) | FitDim(timeFit));
        // Every other case applies the default settings.
        fitter.ApplySettings(c.Settings);
        fitter.FireCondition = AllFire_one_hit;
        for (std::size_t i = 0; i < c.Steps.size(); ++i) {
            fitter.SetSample(c.Steps[i].Sample);
            EXPECT_EQ(fitter.FitIsFired, c.Steps[i].Fired) << c.Name << ", sample " << i;
            EXPECT_EQ(fitter.FitIsReset, c.Steps[i].Reset) << c.Name << ", sample " << i;
        }
    }
}

TEST(DataFitter, KeepsExactlyOneFitParameter) {
    const struct {
        TFitDimSet given, kept;
    } cases[] = {
        {FitDim(xFit), static_cast<TFitDimSet>(FitDim(xFit) | FitDim(arcFit))},
        {static_cast<TFitDimSet>(FitDim(timeFit) | FitDim(arcFit)), FitDim(timeFit)},
        {15, 15},
    };
    for (const auto& c : cases) {
        TDataFitter fitter(nullptr);
        fitter.Setfit_dimensions(c.given);
        EXPECT_EQ(fitter.fit_dimensions(), c.kept) << int(c.given);
    }
}

TEST(DataFitter, FitterSetFeedsPositionsAndCountsFires) {
    TFitterStuff set(nullptr);
    TReceiverPosition p;
    bool fired = true, reset = true;
    // Before InitFitters the flags are left untouched, so fired keeps the true it started with.
    set.AddSample(p, fired, reset); // not initialised: nothing happens
    EXPECT_TRUE(fired);
    set.InitFitters(52.0);
    ASSERT_NE(set.PositionFitter(), nullptr);
    EXPECT_EQ(set.PositionFitter()->FireCondition, AllFire_one_hit);
    for (double s : {0.0, 1.0, 2.0, 3.0}) {
        // The fourth sample is three tolerances off the line, as in the firing case above, so the
        // set counts exactly one fire.
        const TFitSample sample = OnLine(s, s == 3.0 ? 3 : 0);
        p.Longitude = sample.X;
        p.Latitude = sample.Y;
        p.Height = static_cast<float>(sample.Z);
        p.PositionTime = sample.Time;
        set.AddSample(p, fired, reset);
    }
    EXPECT_TRUE(fired);
    EXPECT_FALSE(reset);
    EXPECT_EQ(set.FireCount(), 1);
}
