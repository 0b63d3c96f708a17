/*
 * Sets up the flow controller link on COM2 at 9600 baud. On start it opens the port, or only marks
 * it open in simulator mode. It then adds its single decoder and queues a two-try status request
 * whose time-out reports the controller as not responding.
 */
#include "devices/TFlowCom.h"

#include "core/TSkyrowGlobals.h"

TFlowCom::TFlowCom(TComponent* owner) : TGeneralCom(owner) {
    SetPort(2);
    SetBaudRate(br9600);
}

void TFlowCom::CreateDecoders() {
    // The decoder is added once; later calls keep the same instance.
    if (FDecoder == nullptr)
        FDecoder = AddDecoder(std::make_unique<TFlowDecoding>());
}

void TFlowCom::StartReceiver() {
    if (Globals().SimulatorMode)
        IsOpened = true;
    else
        OpenPortAndPurge();
    if (IsOpened)
        CreateDecoders();
    TPortCommand request;
    request.Decoder = FDecoder;
    request.AckMessage = TFlowDecoding::StatusReply;
    request.ReplyTimeOut = StatusTimeOut;
    request.OnTimeOut = [this](int32_t messageIndex) { ReportNotResponding(messageIndex); };
    request.Tries = 2;
    request.Text = StatusRequest;
    QueueCommandRecord(request);
}

void TFlowCom::ReportNotResponding(int32_t) {
    if (OnNotResponding)
        OnNotResponding(this);
}
