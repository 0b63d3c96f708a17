/*
 * Recognises the single #SCANLINE row, whose table entry has no checksum function, and records the
 * matched index for MessageKind.
 */
#include "devices/TScanLaserDecoding.h"

#include <array>
#include <cstring>

namespace {
constexpr std::array<TMessageFormat, 1> ScanFormats{{{"#SCANLINE", 300, '*', ',', 2, nullptr}}};
} // namespace

TScanLaserDecoding::TScanLaserDecoding() {
    SetName("ScanLaser");
}

std::span<const TMessageFormat> TScanLaserDecoding::FormatTable() const {
    return ScanFormats;
}

// The base match comes first. Only then is CurrentFormat changed, when the line holds no '*': its
// delimiter becomes a space, so a line without a checksum is taken as it is.
bool TScanLaserDecoding::IdentifyMessage(const char* line) {
    if (!TMsgDecoding::IdentifyMessage(line))
        return false;
    // The checksum is optional: without its delimiter the line has none.
    if (std::strchr(line, CurrentFormat.ChecksumDelimiter) == nullptr)
        CurrentFormat.ChecksumDelimiter = ' ';
    return true;
}

void TScanLaserDecoding::SelectMessage(uint8_t messageIndex) {
    TMsgDecoding::SelectMessage(messageIndex);
    Kind = messageIndex;
}
