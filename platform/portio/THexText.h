#pragma once

#include <cstdint>
#include <string>

// Port addresses in messages, the way the hardware notes write them ("0x378").
class THexText {
public:
    static std::string Port(std::uint32_t port);
};
