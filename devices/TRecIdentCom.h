#pragma once

#include "devices/ReceiverClasses.h"
#include "devices/TGeneralCom.h"
#include "devices/TRecIdentDecoding.h"

// Finds out which kind of GPS receiver is on the GPS port: it sends a
// position-log request in the dialect of every supported receiver in one burst
// and takes the first answer any of them gives. That answer closes the port at
// once, so that the cockpit can open it again with the link of the identified
// class; later answers change nothing.
//
// The cockpit drives the probe passes at 9,600 baud and at the final rate on
// its own time windows. Main thread only, like every link.
class TRecIdentCom : public TGeneralCom {
public:
    static constexpr uint8_t GpsPort = 1;

    explicit TRecIdentCom(TComponent* owner);

    void CreateDecoders() override;
    void StartReceiver() override;

    // Queues the probe of every dialect, paced by their reply time-outs.
    void SendProbes();
    // Reopens the port at 9,600 baud, or at the final rate, and probes again.
    void ProbeAtInitialBaudrate();
    void ProbeAtFinalBaudrate();

    TRecIdentDecoding* Decoder() const { return Ident; }

    // The identified class; None until an answer came.
    TReceiverClass ResultClass = TReceiverClass::None;
    bool ResultIsIns = false;
    // A result is still wanted.
    bool Awaiting = false;
    TNotifyEvent OnIdentified;

private:
    void Report(TReceiverClass kind, bool ins);
    void ProbeAt(TBaudRate rate);

    TRecIdentDecoding* Ident = nullptr;
    int32_t ScratchWeek = 0;
    int32_t ScratchField = 0;
};
