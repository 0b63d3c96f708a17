#pragma once

#include "devices/TGeneralCom.h"
#include "devices/TJavadDecoding.h"
#include "devices/TNMEADecoding.h"
#include "devices/TZdaDate.h"

#include <string>

// Drives a Javad receiver through its text commands (set, enable and disable
// messages, print) at 38,400 baud on COM1. Its navigation-position message
// gives the fix; an NMEA ZDA sentence every 5 s gives the date. The set-up also
// chooses WAAS satellites, GLONASS use, code-differential mode, the PPS output
// and RTCM input on the receiver's second port.
class TJavadCom : public TGeneralCom {
public:
    static constexpr const char* PositionRequest = "em,,/msg/jps/NP:{0.1,0}";
    static constexpr const char* DateRequest = "em,,/msg/nmea/ZDA:{5,0}";
    static constexpr const char* StopMessages = "dm,,/msg/jps/NP,/msg/nmea/ZDA";

    explicit TJavadCom(TComponent* owner);

    void CreateDecoders() override;
    void StartReceiver() override;
    void ResetReceiver() override;
    void BeginInfoQuery() override;
    void EndInfoQuery() override;
    std::string GetInfoHeader() override;

    void ConfigureReceiver(bool starting);

    TJavadDecoding* Decoder() const { return Javad; }
    TNMEADecoding* NmeaDecoder() const { return Nmea; }

    TZdaDate ZdaDate;
    bool GlonassOff = false;
    TJavadNavPos NavPos;

private:
    TJavadDecoding* Javad = nullptr;
    TNMEADecoding* Nmea = nullptr;
};
