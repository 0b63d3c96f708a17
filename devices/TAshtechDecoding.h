#pragma once

#include "devices/TMsgDecoding.h"
#include "devices/TZdaDate.h"

// Message indexes of the Ashtech table.
enum TAshtechKind : uint8_t { asPos = 0, asAck = 1, asNak = 2 };

// The texts of an Ashtech "$PASHR,POS" message, as the link binds them.
struct TAshtechPosTexts {
    char TimeText[13] = {};
    char LatitudeText[11] = {};
    char LongitudeText[12] = {};
    char NorthSouth = 0;
    char EastWest = 0;
    float SpeedKnots = 0;
};

// Decodes an Ashtech receiver's "$PASHR,POS" position and its "$PASHR,ACK" and
// "$PASHR,NAK" answers to commands (NMEA checksums). Times of day go on the
// date of the link's last ZDA sentence.
class TAshtechDecoding : public TMsgDecoding {
public:
    TAshtechDecoding();

    void SelectMessage(uint8_t messageIndex) override;

    // ddmm.mmmm or dddmm.mmmm: the last 8 characters are the minutes.
    // False when the text does not read.
    static bool ParseAngle(const char* text, char hemisphere, char negative, double& value);

    uint8_t CurrentKind = 0;
    TZdaDate* DatePtr = nullptr;
    TAshtechPosTexts* PosTexts = nullptr;
    double LastLatitude = 0;
    double LastLongitude = 0;

protected:
    std::span<const TMessageFormat> FormatTable() const override;
    void DeliverMessage(const TMessageHandler& handler) override;

private:
    void FinishPosition(TReceiverPosition& p);
};
