#pragma once

#include "devices/NmeaRecords.h"
#include "devices/TGeneralCom.h"
#include "devices/TNMEADecoding.h"

#include <cmath>

// A receive-only link to an NMEA source that simulates a receiver on COM1 at
// 38,400 baud: it sends no set-up, waits for RMC sentences and turns each into
// a fix with fixed quality values (quality 2, 8 satellites, DOPs and standard
// deviations 1).
class TSimCom : public TGeneralCom {
public:
    static constexpr const char* StartRequest =
        "No Command is used here.  The sim must be sending.";
    static constexpr int32_t StartTimeOut = 1000;

    explicit TSimCom(TComponent* owner);

    void CreateDecoders() override;
    // Queues the start request, which the first RMC sentence acknowledges; no
    // RMC within two tries of a second fires OnNotResponding.
    void StartReceiver() override;

    TNMEADecoding* Decoder() const { return Nmea; }
    // Whether the last RMC sentence carried a speed, a track: a part it left
    // out was not measured with its position.
    bool SpeedMeasured() const { return std::isfinite(RmcRecord.SpeedKnots); }
    bool TrackMeasured() const { return std::isfinite(RmcRecord.Track); }

    TNmeaGgaRecord GgaRecord{};
    TNmeaRmcRecord RmcRecord{};

private:
    void ReportNotResponding(int32_t messageIndex);

    TNMEADecoding* Nmea = nullptr;
};
