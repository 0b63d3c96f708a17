#pragma once

// Conversions between the layer's types and Qt's. Internal to platform/gui:
// code outside the layer never sees Qt types.

#include "platform/gui/GraphicsTypes.h"

#include <QFont>
#include <QString>
#include <cstdint>
#include <string>

class TFont;

namespace qtglue {

// Windows-1252 bytes <-> Qt text (characters without a 1252 code become '?').
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

// A colour as a Format_RGB32 pixel (0xFFRRGGBB) and back.
inline uint32_t ToPixel(TColor color) {
    const uint32_t bgr = ColorToRGB(color);
    return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}
inline TColor FromPixel(uint32_t pixel) {
    return static_cast<TColor>(((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF));
}
// The nearest of black and white, as a monochrome surface stores it.
inline uint32_t ToMono(uint32_t pixel) {
    const int sum =
        static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
    return sum > 382 ? 0xFFFFFFFFu : 0xFF000000u;
}

// The bundled face and pixel size of a font, drawn without anti-aliasing.
QFont ToQFont(const TFont& font);

} // namespace qtglue
