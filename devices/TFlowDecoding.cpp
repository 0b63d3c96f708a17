/*
 * Names the flow decoder and gives it a one-entry format table for "$DS" lines.
 */
#include "devices/TFlowDecoding.h"

#include <array>

namespace {
constexpr std::array<TMessageFormat, 1> FlowFormats{{{"$DS", 80, ' ', ',', 2, nullptr}}};
} // namespace

TFlowDecoding::TFlowDecoding() {
    SetName("Flow");
}

std::span<const TMessageFormat> TFlowDecoding::FormatTable() const {
    return FlowFormats;
}
