#pragma once

#include "platform/rtl/TObject.h"

// What the cockpit's cycle asks of a device link: the receiver and
// identification links answer to it, and tests put stand-ins in their place.
class TLinkControl : public TObject {
public:
    virtual bool PortIsOpen() const = 0;
    virtual void ClosePort() = 0;
    // Closes and opens the port again, discarding what was pending.
    virtual void ReopenPort() = 0;
    // Reads what the port holds and feeds the link's decoders; never raises.
    virtual void Poll() = 0;
};
