/*
 * Maps the row a received line matched to a receiver class. SelectMessage stores the matched
 * index, and DeliverMessage reports that index's class through OnResult before the base delivery
 * runs any handler. The listener decides which answer counts, since every answer is reported.
 */
#include "devices/TRecIdentDecoding.h"

#include "devices/Chcksum.h"

namespace {

// The INS log is CRC-checked like the other OEM4 logs: noise that happens to
// start with its name must not decide the receiver.
const TMessageFormat RecIdentTable[] = {
    {"#BESTPOS", 220, '*', ',', 2, CheckNovatelCrc},
    {"#INSPVAA", 220, '*', ',', 2, CheckNovatelCrc},
    {"$POSA", 120, '*', ',', 2, CheckNmeaChecksum},
    {"NP0  ,NAVPOS", 120, '@', ',', 2, CheckJavadChecksum},
    {"$PASHR,ACK", 50, '*', ',', 2, CheckNmeaChecksum},
    {"$PASHR,NAK", 50, '*', ',', 2, CheckNmeaChecksum},
};

} // namespace

TRecIdentDecoding::TRecIdentDecoding() {
    SetName("RECEIVER_IDENT");
}

std::span<const TMessageFormat> TRecIdentDecoding::FormatTable() const {
    return RecIdentTable;
}

void TRecIdentDecoding::SelectMessage(uint8_t messageIndex) {
    TMsgDecoding::SelectMessage(messageIndex);
    CurrentKind = messageIndex;
}

void TRecIdentDecoding::DeliverMessage(const TMessageHandler& handler) {
    if (OnResult) {
        switch (CurrentKind) {
        case riBestPos:
            OnResult(TReceiverClass::Novatel4, false);
            break;
        case riInsPva:
            OnResult(TReceiverClass::Novatel4, true);
            break;
        case riPosA:
            OnResult(TReceiverClass::Novatel, false);
            break;
        case riNavPos:
            OnResult(TReceiverClass::Javad, false);
            break;
        // A NAK names an Ashtech as well: a refusal still shows the receiver understood the
        // command's dialect.
        case riAshAck:
        case riAshNak:
            OnResult(TReceiverClass::Ashtec, false);
            break;
        // Indexes outside the table report nothing, but they are still delivered.
        default:
            break;
        }
    }
    TMsgDecoding::DeliverMessage(handler);
}
