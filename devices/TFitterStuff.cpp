/*
 * Wraps two data fitters for one receiver link. InitFitters builds a position fitter and an arc
 * fitter, both with latitude-dependent axis scales. AddSample then passes each receiver position
 * to the position fitter and reports whether that fitter fired or reset. AddSample does nothing
 * until InitFitters has run, and a repeat InitFitters replaces both fitters and restarts the fire
 * count.
 */
#include "devices/TFitterStuff.h"

#include <cmath>
#include <numbers>

TFitterStuff::TFitterStuff(TComponent* owner) : TComponent(owner) {}

TFitterStuff::~TFitterStuff() {
    FreeFitters();
}

void TFitterStuff::FreeFitters() {
    if (FPositionFitter != nullptr) {
        FreeComponent(FPositionFitter);
        FPositionFitter = nullptr;
    }
    if (FArcFitter != nullptr) {
        FreeComponent(FArcFitter);
        FArcFitter = nullptr;
    }
}

void TFitterStuff::InitFitters(double latitude) {
    FFireCount = 0;
    if (MessageHook) {
        MessageHook("Initializing fitters");
    }
    // Metres per degree for each axis. The latitude scale is fixed, and the longitude scale grows
    // as 1/cos(latitude): at 60° it is 111198 / 0.5 = 222396, and it grows without bound toward
    // the poles. The third axis, height, is already in metres.
    const double scales[3] = {111198.0 / std::cos(latitude * std::numbers::pi / 180.0), 111198.0,
                              1.0};
    // Runs after the hook message, so a repeated call deletes both old fitters before building new
    // ones.
    FreeFitters();

    FPositionFitter = CreateOwned<TDataFitter>(this);
    FPositionFitter->Setfit_dimensions(PositionDimensions);
    FPositionFitter->ApplySettings(Settings);
    FPositionFitter->FireCondition = AllFire_one_hit;

    FArcFitter = CreateOwned<TDataFitter>(this);
    FArcFitter->Setfit_dimensions(FitDim(xFit) | FitDim(yFit) | FitDim(arcFit));
    FArcFitter->MinimumDeltaTime = 1e-7f;
    FArcFitter->MaximumDeltaTime = 0.0007f;
    FArcFitter->MinimumdeltaArc = 0.001f;
    FArcFitter->MaximumdeltaArc = 1000.0f;
    FArcFitter->UsingArcBounds = true;
    FArcFitter->xTolerance = 0.91552734375f;
    FArcFitter->FireCondition = AllFire_one_hit;

    // Only indices 0 to 2 (x, y, z) get a scale here; any further dimension, such as time, keeps
    // the fitter's own scale.
    for (int c = 0; c < 3; ++c) {
        FPositionFitter->SetScale(c, scales[c]);
        FArcFitter->SetScale(c, scales[c]);
    }
    FInitialised = true;
}

void TFitterStuff::AddSample(const TReceiverPosition& position, bool& fired, bool& reset) {
    // Before initialisation, fired and reset are not written, so the caller keeps whatever values
    // they held.
    if (!FInitialised) {
        return;
    }
    TFitSample sample;
    sample.X = position.Longitude;
    sample.Y = position.Latitude;
    sample.Z = position.Height;
    sample.Time = position.PositionTime;
    FPositionFitter->SetSample(sample);
    fired = FPositionFitter->FitIsFired;
    reset = FPositionFitter->FitIsReset;
    if (fired) {
        ++FFireCount;
    }
}
