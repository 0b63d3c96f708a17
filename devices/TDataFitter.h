#pragma once

#include "devices/FitterTypes.h"
#include "platform/rtl/TComponent.h"

#include <array>

// Decides for each new sample whether it is a key point of the track: per
// coordinate it keeps a cone of straight lines from a root point that pass
// within the tolerance band of every sample since the root. A sample outside
// the cone fires the fit, and a new segment starts from the last fitted point.
// A time gap above MaximumDeltaTime resets the fit and also counts as a fire.
class TDataFitter : public TComponent {
public:
    explicit TDataFitter(TComponent* owner);

    TFitDimSet fit_dimensions() const { return FitDimensions; }
    // Keeps exactly one fit parameter: time wins over arc; neither gives arc.
    void Setfit_dimensions(TFitDimSet value);
    void ApplySettings(const TFitterSettings& settings);
    // Processes one sample; FitIsFired and FitIsReset then tell the result.
    void SetSample(const TFitSample& sample);
    void ResetFit();
    void SetScale(int coordinate, double scale) {
        Scale.at(static_cast<std::size_t>(coordinate)) = scale;
    }

    bool FitIsReset = false;
    bool FitIsFired = false;
    double AccumulatedArc = 0;
    float timeTolerance = 0; // declared, not used by the fit
    float ArcTolerance = 0;  // declared, not used by the fit
    float xTolerance = 0;
    float yTolerance = 0;
    float zTolerance = 0;
    TFireOnFitCondition FireCondition = Fire_each_independant;
    float MinimumDeltaTime = 0;
    float MaximumDeltaTime = 0;
    float MinimumdeltaArc = 0;
    float MaximumdeltaArc = 0;
    bool UsingArcBounds = false;

private:
    enum : uint8_t { evNewPoint = 2, evReset = 3, evFire = 4, evContinue = 5, evStop = 7 };

    void ProcessSample();
    void Run(int coordinate, uint8_t event);
    uint8_t Transition(int c, uint8_t event);
    void ScaleBand(int c);
    double Value(int c, const TFitSample& s) const;
    double Tolerance(int c) const;
    double StepLength() const;

    TFitDimSet FitDimensions = 0;
    bool HavePrevious = false;
    uint8_t FiredSet = 0;
    std::array<double, 3> RootValue{}, RootArc{}, RootTime{};
    TFitSample Current{}, Previous{};
    std::array<double, 3> Midpoint{}, LastTime{}, Upper{}, Lower{}, Arc{};
    std::array<double, 3> Scale{1.0, 1.0, 1.0};
    std::array<uint8_t, 3> State{};
    double Step = 0; // the current step length; 0 without arc bounds
    TFitterSettings Settings{};
};
