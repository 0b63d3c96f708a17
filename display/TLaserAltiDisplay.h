#pragma once

#include "platform/rtl/TObject.h"

#include <cstdint>

// The laser-altitude readout: the values the cockpit's device poll fills
// while a line bar or swath panel exists. It holds values only; nothing in
// this program draws it.
class TLaserAltiDisplay : public TObject {
public:
    TLaserAltiDisplay();

    float Altitude = 0;
    float SecondValue = 0;
    bool ReadingValid = false;
    bool LaserFlag = false;
    int32_t DisplaySize = 0;
    bool Show = false;
    int32_t Margin = 0;
};
