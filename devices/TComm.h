#pragma once

#include "devices/TCustomComm.h"

// The serial component as the compass handler owns it.
class TComm : public TCustomComm {
public:
    using TCustomComm::TCustomComm;

    // Hands over ReceivedText and clears it.
    std::string TakeReceivedText();
};
