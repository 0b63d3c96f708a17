#pragma once

#include "devices/TFlowDecoding.h"
#include "devices/TGeneralCom.h"

// The spray flow controller's link (COM2, 9600 baud). It holds the port open
// and queues one status request, but its Poll does nothing, so the request is
// never written and no reply is read: the link only tells the cockpit whether
// the controller's port opened.
class TFlowCom : public TGeneralCom {
public:
    static constexpr const char* StatusRequest = "$GS,0000";
    static constexpr int32_t StatusTimeOut = 5000;

    explicit TFlowCom(TComponent* owner);

    // In simulator mode the port counts as open without being opened.
    void StartReceiver() override;
    void CreateDecoders() override;
    // The flow controller has no position.
    void SetPositionRecord(TReceiverPosition*) override {}
    bool Poll() override { return false; }

    TFlowDecoding* Decoder() const { return FDecoder; }

private:
    void ReportNotResponding(int32_t messageIndex);

    TFlowDecoding* FDecoder = nullptr;
};
