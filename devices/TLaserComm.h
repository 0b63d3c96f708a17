#pragma once

#include "devices/TCustomComm.h"
#include "platform/rtl/Exception.h"

#include <array>
#include <cstdint>
#include <string>

class ELaserComError : public Exception {
    using Exception::Exception;
};

// The laser altimeter on a serial port (the cockpit uses port 3, 9600 8N1).
// The instrument sends one fixed-width value per line: eight characters, one
// more character, then a carriage return; "99999.99" means no return. Each
// ReadAValidAlti takes the new text (from ExternalInput when set, else from
// the port) and reads the last complete value in it.
//
// Main thread only (the cockpit's serial tick).
class TLaserComm : public TCustomComm {
public:
    static constexpr int32_t BufferSize = 512; // with its terminating NUL
    static constexpr int32_t ExternalChunk = 100;
    static constexpr const char* NoReturnText = "99999.99";

    explicit TLaserComm(TComponent* owner);

    // In simulator mode true without touching the port. Otherwise opens the
    // port and purges both directions, or fires OnOpenFailed.
    bool OpenPortAndPurge();
    // True when a new valid height (below 10000 m) was read into Altitude.
    bool ReadAValidAlti();

    // The text held for the next read.
    std::string HeldText() const { return std::string(Buffer.data()); }
    int32_t LastCount() const { return Count; }

    TNotifyEvent OnOpenFailed;
    // Read instead of the port when set; taken from the front (not owned).
    std::string* ExternalInput = nullptr;
    float Altitude = 0;
    bool NoReturn = false;

private:
    int32_t HeldLength() const;
    int32_t TakeText(int32_t held);
    bool ReadLastValue();

    std::array<char, BufferSize> Buffer{};
    int32_t Count = 0;
};
