/*
 * Converts the layer's Windows-1252 strings and fonts to Qt's types. Text bytes map one to one
 * onto UTF-16 units, and the 0x80..0x9F block goes through a shared lookup table in both
 * directions. Fonts resolve through the font map to a bundled face.
 */
#include "platform/gui/QtGlue.h"

#include "platform/gui/TFont.h"
#include "platform/gui/TFontMap.h"
#include "platform/gui/TGuiHost.h"

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five undefined codes.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

namespace qtglue {

QString ToQString(const std::string& text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (unsigned char c : text) {
        char16_t u = c;
        // Bytes outside 0x80..0x9F have the same value in Windows-1252 and Unicode, so only this
        // block needs the table; an undefined code keeps its own value.
        if (c >= 0x80 && c < 0xA0)
            u = kHigh[c - 0x80] ? kHigh[c - 0x80] : c;
        out.append(QChar(u));
    }
    return out;
}

std::string FromQString(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (kHigh[i] == u) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.push_back(mapped);
    }
    return out;
}

QFont ToQFont(const TFont& font) {
    TGuiHost::Start();
    const TFontMap::Face face = TFontMap::Resolve(font.Name(), font.Style());
    QFont q(QString::fromStdString(face.Family));
    // QFont ignores pixel sizes below 1, so a zero or negative size is drawn at 1 pixel.
    q.setPixelSize(std::max(1, font.PixelSize()));
    // Bold comes from the resolved face rather than the style flag, while italic and underline
    // come straight from the style.
    q.setBold(face.Bold);
    q.setItalic((font.Style() & fsItalic) != 0);
    q.setUnderline((font.Style() & fsUnderline) != 0);
    // With no kerning, no anti-aliasing and no glyphs taken from other fonts, the same text gives
    // the same pixels.
    q.setKerning(false);
    q.setHintingPreference(QFont::PreferFullHinting);
    q.setStyleStrategy(
        static_cast<QFont::StyleStrategy>(QFont::NoAntialias | QFont::NoFontMerging));
    return q;
}

} // namespace qtglue
