#pragma once

#include "devices/TGeneralCom.h"
#include "devices/TScanLaserDecoding.h"

// The scanning laser on a serial port (the cockpit uses port 3 at 38,400
// baud): a receive-only link whose decoder fills TScanRecord from each
// "#SCANLINE" line. The cockpit binds its handler to message 0.
class TScanLaserCom : public TGeneralCom {
public:
    explicit TScanLaserCom(TComponent* owner);

    // Creates the decoder and binds the five values.
    void CreateDecoders() override;
    void StartReceiver() override;
    // Cuts the unchecked checksum off, so that its text can never be taken for
    // a value of a line with fewer than five.
    bool DispatchLine(char* line) override;

    TScanLaserDecoding* Decoder() const { return FDecoder; }

private:
    TScanLaserDecoding* FDecoder = nullptr;
};
