#pragma once

#include "devices/TMsgDecoding.h"

// One reading of the scanning laser: a time slot the decoder leaves alone
// (the instrument manager stamps its own copy) and the five values of the
// last "#SCANLINE" message.
struct TScanRecord {
    double Time = 0;
    double ScanValues[5] = {0, 0, 0, 0, 0};
};

// Decodes the scanning laser's "#SCANLINE,v1,v2,v3,v4,v5[*checksum]" lines.
// The checksum text after '*' is accepted unchecked; a line without one is
// taken as it is. Fields missing from a short line keep their last values.
class TScanLaserDecoding : public TMsgDecoding {
public:
    static constexpr uint8_t ScanLine = 0;

    TScanLaserDecoding();

    bool IdentifyMessage(const char* line) override;
    void SelectMessage(uint8_t messageIndex) override;

    uint8_t MessageKind() const { return Kind; }
    TScanRecord ScanRecord{};

protected:
    std::span<const TMessageFormat> FormatTable() const override;

private:
    uint8_t Kind = 0;
};
