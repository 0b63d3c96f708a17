/*
 * A receive-only scanning laser link. It has one decoder whose five fields are bound to the
 * record's values, and a line dispatch that cuts any checksum off first.
 */
#include "devices/TScanLaserCom.h"

#include <cstring>

TScanLaserCom::TScanLaserCom(TComponent* owner) : TGeneralCom(owner) {
    SetPort(3);
    SetBaudRate(br38400);
}

void TScanLaserCom::CreateDecoders() {
    if (FDecoder != nullptr)
        return; // the decoder and its bindings live as long as the link
    FDecoder = AddDecoder(std::make_unique<TScanLaserDecoding>());
    // Field numbers 1 to 5 fill ScanValues[0] to [4].
    for (uint8_t field = 1; field <= 5; ++field)
        FDecoder->BindField(TScanLaserDecoding::ScanLine,
                            &FDecoder->ScanRecord.ScanValues[field - 1], mfDouble, field, 16);
}

void TScanLaserCom::StartReceiver() {
    CreateDecoders();
}

bool TScanLaserCom::DispatchLine(char* line) {
    // Ending the text at '*' leaves only the fields for the base dispatch.
    if (char* star = std::strchr(line, '*'))
        *star = '\0';
    return TGeneralCom::DispatchLine(line);
}
