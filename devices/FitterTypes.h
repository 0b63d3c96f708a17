#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>

// What a data fitter fits: coordinates (x longitude, y latitude, z height) and
// one fit parameter, time or arc length.
enum TFitDimensions : uint8_t { xFit, yFit, zFit, timeFit, arcFit };
using TFitDimSet = uint8_t; // one bit per TFitDimensions
constexpr TFitDimSet FitDim(TFitDimensions d) {
    return static_cast<TFitDimSet>(1u << d);
}

enum TFireOnFitCondition : uint8_t { AllFire_one_hit, Fire_each_independant };

struct TFitSample {
    double X = 0;    // longitude, degrees
    double Y = 0;    // latitude, degrees
    double Z = 0;    // height, metres
    double Time = 0; // GPS time, days
};

// The fitter settings a receiver link carries (56 bytes: seven reals).
struct TFitterSettings {
    double MinimumDeltaTime = 1e-7; // days
    double MaximumDeltaTime = 0.0007;
    double MinimumDeltaArc = 0.001;
    double MaximumDeltaArc = 1000.0;
    double XTolerance = 4.1666666666666667e-6; // degrees
    double YTolerance = 4.1666666666666667e-6; // degrees
    double ZTolerance = 0.5;                   // metres
};
static_assert(sizeof(TFitterSettings) == 56);

// An event that a fitter state does not accept: a programming error.
class ETransitionError : public Exception {
public:
    using Exception::Exception;
};

class EFitDimsInvalid : public Exception {
public:
    using Exception::Exception;
};
