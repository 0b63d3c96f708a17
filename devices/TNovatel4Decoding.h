#pragma once

#include "devices/Novatel4Records.h"
#include "devices/TMsgDecoding.h"

#include <array>
#include <string>

// Message indexes of the OEM4 table.
enum TNovatel4Kind : uint8_t {
    n4BestPos = 0,
    n4BestVel = 1,
    n4LBandInfo = 2,
    n4LBandStat = 3,
    n4PassCom = 4,
    n4RxStatus = 5,
    n4RxHwLevels = 6,
    n4InsPva = 7,
    n4ChanConfigList = 8,
};

// Decodes the ASCII logs of a NovAtel OEM4-generation receiver. A log is split
// at "," and "*" only, so its header takes tokens 0-9 (5 the GPS week, 6 the
// seconds) and token 9 holds the header's last field, the ";" and the first
// data field together; data fields count on from token 10. Every log carries a
// CRC-32.
class TNovatel4Decoding : public TMsgDecoding {
public:
    static constexpr std::array<const char*, 15> SolutionNames = {
        "SOL_COMPUTED", "INSUFFICIENT_OBS", "NO_CONVERGENCE",    "SINGULARITY", "COV_TRACE",
        "TEST_DIST",    "COLD_START",       "V_H_LIMIT",         "VARIANCE",    "RESIDUALS",
        "DELTA_POS",    "NEGATIVE_VAR",     "INTEGRITY_WARNING", "PENDING",     "INVALID_FIX"};

    TNovatel4Decoding();

    void SelectMessage(uint8_t messageIndex) override;

    uint8_t CurrentKind = 0;
    TBestPosFix* BestPosFix = nullptr;
    TBestVelFix* BestVelFix = nullptr;
    TInsFix* InsFix = nullptr;
    uint32_t Spare = 0;
    int32_t SolutionIndex = 1;
    int32_t LastSolutionIndex = -1;
    TLBandExpiry* LBandExpiry = nullptr;
    TLBandInfo LBandInfo;
    double VbsExpiry = 0;
    std::string HpSubscription; // at most 20 characters
    double HpExpiry = 0;
    int32_t HpMode = 0;
    TLBandStat LBandStat;
    THwLevels HwLevels;
    TRxStatus RxStatus;
    std::string SolutionText;
    std::string PositionTypeText;

protected:
    std::span<const TMessageFormat> FormatTable() const override;
    void DeliverMessage(const TMessageHandler& handler) override;

private:
    void FinishBestPosition();
    void FinishInsPosition();
    void FinishLBandInfo();
    void FinishHardwareLevels();
};
