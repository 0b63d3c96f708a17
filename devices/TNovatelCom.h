#pragma once

#include "devices/TGeneralCom.h"
#include "devices/TNMEADecoding.h"
#include "devices/TNovatelDecoding.h"

#include <string>

// Drives a NovAtel OEM3-generation receiver through its "$"-log ASCII interface.
// Start-up:
//  1. at 9,600 baud: "unlogall", "unfix", then the 0.1 s $POSA log, waiting
//     1,000 ms for a $POSA, twice;
//  2. a $POSA arrives: the rate command goes out (500 ms wait), after its
//     1,000 ms time-out the PC port switches to 38,400 in place, waits 200 ms and
//     asks for $POSA again (1,000 ms, twice); no $POSA at 9,600: OnNoReply, then
//     the same switch (the receiver may already run at 38,400);
//  3. a $POSA at 38,400: the logs, the second port for RTCM and a GGA output are
//     set up; none: OnNoReply and OnNotResponding. During that set-up a missing
//     $POSA or $VLHA after two tries fires OnNotResponding.
class TNovatelCom : public TGeneralCom {
public:
    static constexpr const char* PositionRequest = "log com1,posa,ontime,0.1,0";

    explicit TNovatelCom(TComponent* owner);

    void CreateDecoders() override;
    void StartReceiver() override;

    // The receiver's rate command ("com1 38400,n,8,1,n,off"); empty for a rate
    // it does not take.
    std::string GetComCommand(TBaudRate rate) const;

    TNovatelDecoding* Decoder() const { return Novatel; }
    TNMEADecoding* NmeaDecoder() const { return Nmea; }

    TNotifyEvent OnNoReply;
    TNovatelWeekFix PosaFix;
    TNovatelWeekFix VlhaFix;

private:
    void SwitchBaudrate(int32_t messageIndex);
    void ReconnectAtFinalBaudrate();
    void InitTimedOut(int32_t messageIndex);
    void ConfigureLogs(int32_t messageIndex);
    TPortCommand LogRequest(const char* text, uint8_t ack, bool starting);

    TNovatelDecoding* Novatel = nullptr;
    TNMEADecoding* Nmea = nullptr;
};
