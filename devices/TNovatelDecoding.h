#pragma once

#include "devices/TMsgDecoding.h"

// Message indexes of the OEM3 table.
enum TNovatelKind : uint8_t {
    nvPosA = 0,
    nvMkpA = 1,
    nvSphA = 2,
    nvSatA = 3,
    nvVlhA = 4,
    nvDopA = 5,
};

// GPS week and seconds of an OEM3 log.
struct TNovatelWeekFix {
    int32_t Week = 0;
    double Seconds = 0;
};

// Decodes the "$" ASCII logs of a NovAtel OEM3-generation receiver: position
// ($POSA), velocity ($VLHA) and dilution of precision ($DOPA), each with an
// NMEA-style checksum.
class TNovatelDecoding : public TMsgDecoding {
public:
    TNovatelDecoding();

    void SelectMessage(uint8_t messageIndex) override;

    // The receiver's week count wraps every 1,024 weeks; the full week is the
    // one nearest to the machine's current date.
    static double ResolveWeekToDateTime(int32_t week, double seconds);

    uint8_t CurrentKind = 0;
    TNovatelWeekFix* PosaFix = nullptr;
    TNovatelWeekFix* VlhaFix = nullptr;

protected:
    std::span<const TMessageFormat> FormatTable() const override;
    void DeliverMessage(const TMessageHandler& handler) override;

private:
    void FinishPosition();
};
