/*
 * Formats a port as uppercase hex with a 0x prefix, e.g. 888 gives "0x378".
 */
#include "platform/portio/THexText.h"

#include <cstdio>

std::string THexText::Port(std::uint32_t port) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(port));
    return text;
}
