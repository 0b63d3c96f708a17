#pragma once

#include "devices/NmeaRecords.h"
#include "devices/TMsgDecoding.h"

// Message indexes of the NMEA table.
enum TNmeaKind : uint8_t { nmGGA = 0, nmHDT = 1, nmATT = 2, nmZDA = 3, nmRMC = 4, nmVTG = 5 };

// Decodes NMEA 0183 sentences (any talker) for the receiver links. The owning
// link binds sentence fields into its sentence records and points the decoder at
// them; DeliverMessage turns them into the link's TReceiverPosition.
//
// A sentence that reports no fix (RMC status 'V', GGA quality 0) or has empty
// or impossible position fields delivers nothing: the position record keeps its
// last fix and that fix's time, and the sentence's handler is not called. The
// sentence still counts as received for the link's command queue.
class TNMEADecoding : public TMsgDecoding {
public:
    TNMEADecoding();

    void SelectMessage(uint8_t messageIndex) override;

    // hhmmss[.sss] as a time of day; raises EConvertError for anything else.
    static double ParseTime(const char* text);
    // NMEA ddmm.mmmm (or dddmm.mmmm) to degrees, negative for `negative` hemisphere.
    static double NmeaToDegrees(double value, char hemisphere, char negative);

    static constexpr double KnotsToMetresPerSecond = 0.5144444424438271;
    static constexpr uint8_t TimeTextWidth = 19;

    TReceiverPosition* PositionTarget = nullptr;
    double* DateTarget = nullptr;
    char TimeText[TimeTextWidth + 1] = {};
    TNmeaZdaRecord* ZdaRecord = nullptr;
    TNmeaGgaRecord* GgaRecord = nullptr;
    TNmeaVtgRecord* VtgRecord = nullptr;
    TNmeaRmcRecord* RmcRecord = nullptr;
    uint8_t CurrentKind = 0;

protected:
    std::span<const TMessageFormat> FormatTable() const override;
    void BeforeStore() override;
    void DeliverMessage(const TMessageHandler& handler) override;

private:
    bool HasFix() const;
    void Fill();
    void FillZda();
    double GpsNow() const;
};
