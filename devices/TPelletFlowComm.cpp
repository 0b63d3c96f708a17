/*
 * Opens the pellet controller's port and builds its rate command. A port exception is only logged,
 * so the connect check alone decides the result.
 */
#include "devices/TPelletFlowComm.h"

#include "core/Diagnostics.h"
#include "platform/rtl/Format.h"

TPelletFlowComm::TPelletFlowComm(TComponent* owner) : TCustomComPort(owner) {
    BaudRate = TComPortBaudRate::br115200;
    Port = DefaultPort;
}

bool TPelletFlowComm::OpenPort() {
    try {
        Open();
    } catch (const EComPort& e) {
        DebugMessage(e.Message());
    }
    if (Connected()) {
        ClearBuffer(true, true);
        return true;
    }
    if (OnOpenFailed)
        OnOpenFailed(this);
    return false;
}

std::string TPelletFlowComm::RateCommand(int32_t value) {
    // Example: -1 formats as "ffffffff", giving "D4ffffffffX".
    const std::string digits = Format("%.8x", static_cast<uint32_t>(value));
    return "D4" + digits.substr(digits.size() - 8) + "X";
}
