#include "devices/TLaserComm.h"

#include "core/Diagnostics.h"
#include "core/ReRaise.h"
#include "core/TSkyrowGlobals.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int32_t ValueSpan = 9;  // the value field: 8 characters and one more before the CR
constexpr int32_t ValueWidth = 8; // characters of the value itself
constexpr int32_t KeepLimit = 100;
constexpr float ValidBelow = 10000.0f;
} // namespace

TLaserComm::TLaserComm(TComponent* owner) : TCustomComm(owner) {}

bool TLaserComm::OpenPortAndPurge() {
    if (Globals().SimulatorMode)
        return true;
    const bool open = OpenPort(true);
    if (open) {
        PurgeIn();
        PurgeOut();
    } else if (OnOpenFailed) {
        OnOpenFailed(this);
    }
    return open;
}

int32_t TLaserComm::HeldLength() const {
    return static_cast<int32_t>(std::strlen(Buffer.data()));
}

int32_t TLaserComm::TakeText(int32_t held) {
    char* end = Buffer.data() + held;
    int32_t taken = 0;
    if (ExternalInput != nullptr) {
        taken = static_cast<int32_t>(
            std::min<size_t>(ExternalInput->size(), static_cast<size_t>(ExternalChunk)));
        std::memcpy(end, ExternalInput->data(), static_cast<size_t>(taken));
        ExternalInput->erase(0, static_cast<size_t>(taken));
    } else if (IsOpened) {
        // A failed read (-1) brings no text.
        taken = std::max<int32_t>(Read(end, BufferSize - 1 - held), 0);
    }
    end[taken] = '\0';
    // A NUL from the line would hide what follows it: it is dropped.
    char* stop = std::remove(end, end + taken, '\0');
    *stop = '\0';
    return taken;
}

bool TLaserComm::ReadAValidAlti() {
    try {
        if (HeldLength() > KeepLimit)
            Buffer[0] = '\0';
        Count = TakeText(HeldLength());
        if (Count == 0)
            return false;
        return ReadLastValue();
    } catch (...) {
        ReRaise<ELaserComError>("ReadAValidAlti");
    }
}

bool TLaserComm::ReadLastValue() {
    char* text = Buffer.data();
    char* cr = std::strrchr(text, '\r');
    if (cr == nullptr || cr - text < ValueSpan)
        return false;
    char* field = cr - ValueSpan;
    // The last complete value moves to the front and stays there until a newer one.
    std::memmove(text, field, std::strlen(field) + 1);
    const std::string value(text, ValueWidth);
    NoReturn = value == NoReturnText;
    if (NoReturn)
        return false;
    double height = 0;
    if (!TryStrToFloat(value, height)) {
        DebugMessage(Format("Bad laser string: %s", value));
        return false;
    }
    Altitude = static_cast<float>(height);
    return Altitude < ValidBelow;
}
