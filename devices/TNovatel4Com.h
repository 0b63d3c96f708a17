#pragma once

#include "devices/Novatel4Records.h"
#include "devices/TGeneralCom.h"
#include "devices/TNovatel4Decoding.h"

#include <string>

// Drives a NovAtel OEM4-generation receiver over its ASCII commands and logs.
// Start-up (the receiver may be at 9,600 or already at 38,400 baud):
//  1. at 9,600: "FIX NONE", then the 0.5 s best-position log, waiting up to
//     1,000 ms for a #BESTPOS, twice;
//  2. a #BESTPOS arrives: the rate command goes out, the link waits 1,000 ms,
//     then closes the port, reopens it at 38,400 after 200 ms and asks for the
//     0.1 s best-position log (2,000 ms, twice); no #BESTPOS at 9,600: straight
//     to the switch of the PC port;
//  3. a #BESTPOS at 38,400: logs, PPS and differential corrections are set up
//     and OnInitialized fires; none: OnNotResponding.
class TNovatel4Com : public TGeneralCom {
public:
    static constexpr const char* StartRequest = "LOG COM1 BESTPOSA ONTIME 0.500000 0.000000 NOHOLD";
    static constexpr const char* FinalRequest = "LOG COM1 BESTPOSA ONTIME 0.1000 0.000000 NOHOLD";
    static constexpr std::size_t PassComTextSize = 4096;

    explicit TNovatel4Com(TComponent* owner);

    void CreateDecoders() override;
    void StartReceiver() override;
    void ResetReceiver() override;
    bool DispatchLine(char* line) override;

    // The rate command of the receiver's COM1 or COM2 ("COM COM1,38400,N,8,1,N,OFF,OFF");
    // `result` is left alone for a rate the receiver does not take.
    static void GetComCommand(TBaudRate rate, bool com1, std::string& result);

    void RequestReceiverStatus();
    void RequestLBandStatus();
    void SetOmnistarBeam(uint8_t index);
    void SetCdgpsBeam(uint8_t index);
    void SelectChannelConfig();
    int32_t GetChannelConfig() const;
    std::string GetPositionTypeText() const;
    // Decodes a pass-through log's data and hands it to OnPassComText.
    void HandlePassCom(const char* line);

    TNovatel4Decoding* Decoder() const { return Novatel4; }

    TNotifyEvent OnNoReply;
    uint8_t CdgpsBeam = 0;
    uint8_t OmnistarBeam = 0;
    TNotifyEvent OnPassComText;
    std::string PassComText;
    bool RtcmOnCom2 = false;
    std::string ChanConfigText;
    uint8_t SignalsUsed = 0;

    TBestPosFix BestPosFix;
    TBestVelFix BestVelFix;
    TInsFix InsFix;
    TLBandExpiry LBandExpiry;

private:
    void SwitchBaudrate(int32_t messageIndex);
    void InitTimedOut(int32_t messageIndex);
    void FinishAtFinalBaudrate();
    void FinishInitializing(int32_t messageIndex);
    TPortCommand BestPositionRequest(const char* text, int32_t timeOut,
                                     void (TNovatel4Com::*onAck)(int32_t));

    TNovatel4Decoding* Novatel4 = nullptr;
};
