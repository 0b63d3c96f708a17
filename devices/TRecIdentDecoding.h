#pragma once

#include "devices/ReceiverClasses.h"
#include "devices/TMsgDecoding.h"

#include <functional>

// Message indexes of the identification table.
enum TRecIdentKind : uint8_t {
    riBestPos = 0, // an OEM4 NovAtel
    riInsPva = 1,  // an OEM4 NovAtel with inertial navigation
    riPosA = 2,    // an OEM3 NovAtel
    riNavPos = 3,  // a Javad
    riAshAck = 4,  // an Ashtech that took the command
    riAshNak = 5,  // an Ashtech that refused it
};

using TIdentResultEvent = std::function<void(TReceiverClass kind, bool ins)>;

// Recognises the first answer of any supported receiver to the identification
// probes. Every row is checksum-tested, so a garbled line names no receiver.
class TRecIdentDecoding : public TMsgDecoding {
public:
    TRecIdentDecoding();

    void SelectMessage(uint8_t messageIndex) override;

    uint8_t CurrentKind = 0;
    // Told the class of the receiver that answered, for every answer.
    TIdentResultEvent OnResult;

protected:
    std::span<const TMessageFormat> FormatTable() const override;
    void DeliverMessage(const TMessageHandler& handler) override;
};
