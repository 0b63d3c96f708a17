/*
 * Decides, sample by sample, whether each enabled coordinate can still be fitted by lines from its
 * root. SetSample stores Current, and ProcessSample filters the sample by time and arc bounds. It
 * then sends evNewPoint through each enabled coordinate's state machine in Transition, which
 * narrows the band Lower to Upper. A coordinate whose band empties is marked in FiredSet. evFire
 * then restarts that coordinate's band, with its root at the last midpoint. FireCondition chooses
 * which coordinates restart. Previous holds the last accepted sample and feeds the step and time
 * computations.
 */
#include "devices/TDataFitter.h"

#include <algorithm>
#include <cmath>

namespace {

// Bits 0 to 2 of a TFitDimSet select the X, Y and Z coordinates, as the loops below use them.
bool Has(TFitDimSet set, int bit) {
    return (set & (1u << bit)) != 0;
}

} // namespace

TDataFitter::TDataFitter(TComponent* owner) : TComponent(owner) {}

void TDataFitter::Setfit_dimensions(TFitDimSet value) {
    const bool time = (value & FitDim(timeFit)) != 0;
    const bool arc = (value & FitDim(arcFit)) != 0;
    // Time and arc together keep only time; neither of them adds arc.
    if (time && arc) {
        value = static_cast<TFitDimSet>(value & ~FitDim(arcFit));
    } else if (!time && !arc) {
        value = static_cast<TFitDimSet>(value | FitDim(arcFit));
    }
    FitDimensions = value;
}

void TDataFitter::ApplySettings(const TFitterSettings& settings) {
    Settings = settings;
    MinimumDeltaTime = static_cast<float>(settings.MinimumDeltaTime);
    MaximumDeltaTime = static_cast<float>(settings.MaximumDeltaTime);
    MinimumdeltaArc = static_cast<float>(settings.MinimumDeltaArc);
    MaximumdeltaArc = static_cast<float>(settings.MaximumDeltaArc);
    xTolerance = static_cast<float>(settings.XTolerance);
    yTolerance = static_cast<float>(settings.YTolerance);
    zTolerance = static_cast<float>(settings.ZTolerance);
}

void TDataFitter::SetSample(const TFitSample& sample) {
    Current = sample;
    ProcessSample();
}

void TDataFitter::ResetFit() {
    HavePrevious = false;
    for (int c = 0; c < 3; ++c) {
        // Only enabled coordinates are reset; the others keep their state.
        if (Has(FitDimensions, c)) {
            Run(c, evReset);
        }
    }
}

double TDataFitter::Value(int c, const TFitSample& s) const {
    return c == 0 ? s.X : c == 1 ? s.Y : s.Z;
}

double TDataFitter::Tolerance(int c) const {
    return c == 0 ? xTolerance : c == 1 ? yTolerance : zTolerance;
}

double TDataFitter::StepLength() const {
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
        if (Has(FitDimensions, c)) {
            // Distance over the enabled coordinates, weighted by Scale. For example, dx 3 and dy 4
            // at scale 1 give 5.
            const double d = (Value(c, Current) - Value(c, Previous)) * Scale[c];
            sum += d * d;
        }
    }
    return std::sqrt(sum);
}

void TDataFitter::ProcessSample() {
    FitIsFired = false;
    FitIsReset = false;
    Step = 0;
    // The first sample becomes Previous and still runs evNewPoint below. With arc bounds, the step
    // starts at MinimumdeltaArc rather than 0.
    if (!HavePrevious) {
        HavePrevious = true;
        Previous = Current;
        if (UsingArcBounds) {
            Step = MinimumdeltaArc;
        }
    } else {
        if (Has(FitDimensions, timeFit)) {
            const float dt = static_cast<float>(Current.Time - Previous.Time);
            // A sample that comes too soon replaces Previous and is dropped; the arc case below
            // keeps Previous instead.
            if (dt < MinimumDeltaTime) {
                Previous = Current;
                return;
            }
            if (dt > MaximumDeltaTime) {
                ResetFit();
                Previous = Current;
                // A reset counts as a fire, so callers take this sample as a key point.
                FitIsReset = FitIsFired = true;
                return;
            }
        }
        if (UsingArcBounds) {
            Step = StepLength();
            if (Step < MinimumdeltaArc) {
                return; // short steps add up: the previous sample stays
            }
            if (Step > MaximumdeltaArc) {
                ResetFit();
                Previous = Current;
                // The step still adds to AccumulatedArc, although the fit restarts.
                AccumulatedArc += Step;
                FitIsReset = FitIsFired = true;
                return;
            }
            AccumulatedArc += Step;
        }
    }
    FiredSet = 0;
    for (int c = 0; c < 3; ++c) {
        if (Has(FitDimensions, c)) {
            Run(c, evNewPoint);
            // In this mode, only the coordinates whose own band emptied restart, and they do so
            // immediately.
            if (FireCondition == Fire_each_independant && Has(FiredSet, c)) {
                Run(c, evFire);
            }
        }
    }
    // One emptied band restarts every enabled coordinate.
    if (FireCondition == AllFire_one_hit && FiredSet != 0) {
        for (int c = 0; c < 3; ++c) {
            if (Has(FitDimensions, c)) {
                Run(c, evFire);
            }
        }
    }
    FitIsFired = FiredSet != 0;
    Previous = Current;
}

void TDataFitter::Run(int coordinate, uint8_t event) {
    // Each Transition returns the next event. For example, in state 0, evNewPoint sets the root
    // and returns evContinue, which moves to state 1 and returns evStop.
    while (event != evStop) {
        event = Transition(coordinate, event);
    }
}

uint8_t TDataFitter::Transition(int c, uint8_t event) {
    const double value = Value(c, Current);
    const double tolerance = Tolerance(c);
    switch (State[c]) {
    case 0: // not initialised
        if (event == evNewPoint) {
            RootValue[c] = value;
            RootArc[c] = 0;
            RootTime[c] = Current.Time;
            Midpoint[c] = value;
            return evContinue;
        }
        if (event == evReset) {
            return evStop;
        }
        if (event == evContinue) {
            State[c] = 1;
            return evStop;
        }
        throw ETransitionError(
            "Undefined Transition Error: trans23_notIntialized:S23_initialized ");
    case 1: // root initialised
        if (event == evNewPoint) {
            Upper[c] = value + tolerance;
            Lower[c] = value - tolerance;
            Arc[c] = RootArc[c] + Step;
            Midpoint[c] = value;
            LastTime[c] = Current.Time;
            return evContinue;
        }
        if (event == evContinue) {
            State[c] = 2;
            return evStop;
        }
        // evNewPoint (2) is handled above, so this branch takes evReset and any smaller value.
        if (event <= evReset) {
            State[c] = 0;
            return evStop;
        }
        throw ETransitionError(
            "Undefined Transition Error: trans23_rootInitialized:S23_initialized ");
    case 2: // waiting for the next point
        if (event == evNewPoint) {
            Arc[c] += Step;
            // The midpoint comes from the band before this point narrows it.
            Midpoint[c] = (Upper[c] + Lower[c]) / 2;
            LastTime[c] = Previous.Time;
            // The band is widened away from the root before being cut to this point's tolerance,
            // so lines from the root stay comparable.
            ScaleBand(c);
            Upper[c] = std::min(Upper[c], value + tolerance);
            Lower[c] = std::max(Lower[c], value - tolerance);
            // An empty band means that no line from the root passes every sample.
            if (Lower[c] > Upper[c]) {
                FiredSet |= static_cast<uint8_t>(1u << c);
            }
            return evStop;
        }
        if (event == evFire) {
            // The new root is the last midpoint, and the band restarts around the current value
            // with the arc counted from this step.
            RootValue[c] = Midpoint[c];
            RootArc[c] = 0;
            RootTime[c] = Previous.Time;
            Upper[c] = value + tolerance;
            Lower[c] = value - tolerance;
            Arc[c] = Step;
            return evStop;
        }
        if (event <= evReset) {
            State[c] = 0;
            return evStop;
        }
        throw ETransitionError(
            "Undefined Transition Error: trans23_waitingforNextPoint:S23_fireFit ");
    default:
        throw ETransitionError("Undefined Transition Error: unknown fitter state");
    }
}

void TDataFitter::ScaleBand(int c) {
    double a = 0;
    if (Has(FitDimensions, timeFit)) {
        const float d1 = static_cast<float>(Current.Time - RootTime[c]);
        const float d0 = static_cast<float>(Previous.Time - RootTime[c]);
        // Written as negations so that zero, negative and NaN spans all leave the band unscaled.
        if (!(d1 > 0) || !(d0 > 0)) {
            return;
        }
        // For example, root at 0, previous at 2 and current at 3 give a = 1.5, so each band edge's
        // offset from the root grows by half.
        a = static_cast<double>(d1) / static_cast<double>(d0);
    } else if (Has(FitDimensions, arcFit)) {
        const double d = Arc[c] - RootArc[c];
        if (!(d > 0)) {
            return;
        }
        // For example, 4 arc units since the root plus a step of 1 give a = 1.25.
        a = (d + Step) / d;
    } else {
        throw EFitDimsInvalid("Fit dimensions must include either Time or arclength");
    }
    Upper[c] = RootValue[c] + (Upper[c] - RootValue[c]) * a;
    Lower[c] = RootValue[c] + (Lower[c] - RootValue[c]) * a;
}
