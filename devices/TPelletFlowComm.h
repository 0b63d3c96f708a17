#pragma once

#include "devices/TCustomComPort.h"

#include <string>

// The pellet controller's port: 115,200 baud on "COM2" (the cockpit may set
// another name before opening). Rate commands are written to it; nothing is
// read.
class TPelletFlowComm : public TCustomComPort {
public:
    static constexpr const char* DefaultPort = "COM2";

    explicit TPelletFlowComm(TComponent* owner);

    // Opens and purges both directions; when the port does not open, fires
    // OnOpenFailed and returns false.
    bool OpenPort();
    // The 11-character rate command: "D4", the value as eight hex digits (its
    // 32-bit two's complement when negative), "X".
    static std::string RateCommand(int32_t value);

    TNotifyEvent OnOpenFailed;
};
