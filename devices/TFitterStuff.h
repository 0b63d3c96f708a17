#pragma once

#include "devices/TDataFitter.h"
#include "devices/TReceiverPosition.h"

#include <functional>
#include <string>

// The fitters of one receiver link: created with the link's settings on the
// first valid position; every position then goes to the position fitter. The
// arc fitter is made ready but never fed.
class TFitterStuff : public TComponent {
public:
    explicit TFitterStuff(TComponent* owner);
    ~TFitterStuff() override;

    // Creates both fitters; the longitude scale depends on the latitude.
    void InitFitters(double latitude);
    // Feeds one position; nothing before InitFitters.
    void AddSample(const TReceiverPosition& position, bool& fired, bool& reset);

    bool Initialised() const { return FInitialised; }
    int32_t FireCount() const { return FFireCount; }
    TDataFitter* PositionFitter() const { return FPositionFitter; }
    TDataFitter* ArcFitter() const { return FArcFitter; }

    std::function<void(const std::string& text)> MessageHook; // not assigned in this system
    TFitDimSet PositionDimensions = 15;                       // x, y, z and time
    TFitterSettings Settings{};

private:
    void FreeFitters();

    bool FInitialised = false;
    int32_t FFireCount = 0;
    TDataFitter* FPositionFitter = nullptr; // owned through CreateOwned
    TDataFitter* FArcFitter = nullptr;
};
