#pragma once

#include "devices/TMsgDecoding.h"

// The flow controller's "$DS" replies. Nothing binds a field or a handler to
// them, so the message is never identified: the controller's reply format is
// not read by this system.
class TFlowDecoding : public TMsgDecoding {
public:
    static constexpr uint8_t StatusReply = 0;

    TFlowDecoding();

    uint8_t CurrentKind = 0;

protected:
    std::span<const TMessageFormat> FormatTable() const override;
};
