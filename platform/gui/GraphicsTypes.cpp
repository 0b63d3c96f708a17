#include "platform/gui/GraphicsTypes.h"

namespace {

// The classic palette of the system colours the forms use.
uint32_t SystemColor(int index) {
    switch (index) {
    case 5: // window
        return 0xFFFFFF;
    case 8: // window text
        return 0x000000;
    case 13: // highlight
        return 0x800000;
    case 14: // highlight text
        return 0xFFFFFF;
    case 15: // button face
        return 0xC0C0C0;
    case 16: // button shadow
        return 0x808080;
    case 17: // grey text
        return 0x808080;
    case 18: // button text
        return 0x000000;
    case 20: // button highlight
        return 0xFFFFFF;
    case 21: // 3D dark shadow
        return 0x000000;
    case 22: // 3D light
        return 0xDFDFDF;
    case 24: // info background
        return 0xE1FFFF;
    default:
        return 0xC0C0C0;
    }
}

} // namespace

uint32_t ColorToRGB(TColor color) {
    auto value = static_cast<uint32_t>(color);
    if (value & 0x80000000u)
        return SystemColor(static_cast<int>(value & 0xFF));
    return value & 0x00FFFFFFu;
}
