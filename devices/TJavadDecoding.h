#pragma once

#include "devices/TMsgDecoding.h"
#include "devices/TZdaDate.h"

// The texts of a Javad navigation-position message, as the link binds them.
struct TJavadNavPos {
    char StatusText[6] = "AA";
    char TimeText[15] = {};
    char LatitudeText[20] = {};
    char LongitudeText[20] = {};
    char GpsSatText[10] = {};
    char GlonassSatText[10] = {};
    float SpeedKmh = 0;
    float VerticalKmh = 0;
};

// Decodes a Javad receiver's navigation-position message ("NP0xx,NAVPOS,...")
// with its rotate-and-XOR checksum after "@". Times of day go on the date of
// the link's last ZDA sentence.
class TJavadDecoding : public TMsgDecoding {
public:
    TJavadDecoding();

    void SelectMessage(uint8_t messageIndex) override;

    // hhmmss.sss (or .ss, hundredths) as a time of day; raises EConvertError.
    static double ParseTime(const char* text);
    // "N51o07'12.5\"": hemisphere, degrees, 'o', minutes, ''', seconds, '"';
    // 0 when a mark is missing or a number is unreadable.
    static double ParseAngle(const char* text);

    uint8_t CurrentKind = 0;
    TZdaDate* DatePtr = nullptr;
    TJavadNavPos* NavPos = nullptr;

protected:
    std::span<const TMessageFormat> FormatTable() const override;
    void DeliverMessage(const TMessageHandler& handler) override;

private:
    void Convert(TReceiverPosition& p, char& status);
    void SetQuality(TReceiverPosition& p, char status);
};
