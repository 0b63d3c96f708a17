/*
 * Picks a bundled DejaVu face for a requested font name. The lower-cased name is sorted into
 * monospaced, serif or sans by substring and exact-name tests, and that kind plus boldness selects
 * one of six file names. The file name is then joined to the font folder. Anything not recognised
 * falls back to sans.
 */
#include "platform/gui/TFontMap.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

enum class Kind { Sans, Serif, Mono };

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Kind KindOf(const std::string& name) {
    const std::string n = Lower(name);
    // Mono is tested first, so a name such as "serif mono" becomes monospaced.
    if (n.find("courier") != std::string::npos || n.find("mono") != std::string::npos ||
        n == "fixedsys" || n == "terminal" || n == "lucida console")
        return Kind::Mono;
    // "serif" counts only at the start of the name, so "MS Sans Serif" stays sans while "Serif
    // Bold" is serif.
    if (n.find("times") != std::string::npos || n.find("serif") == 0 || n == "georgia" ||
        n == "roman" || n == "ms serif" || n == "book antiqua")
        return Kind::Serif;
    return Kind::Sans;
}

} // namespace

std::string TFontMap::FontFolder() {
    // An unset or empty variable falls back to the default folder.
    if (const char* dir = std::getenv("SKYROW_FONT_DIR"); dir && *dir)
        return dir;
    return "/usr/share/fonts/truetype/dejavu";
}

TFontMap::Face TFontMap::Resolve(const std::string& name, TFontStyles style) {
    // "System" is the Windows bold system font.
    const bool bold = (style & fsBold) != 0 || Lower(name) == "system";
    Face face;
    face.Bold = bold;
    switch (KindOf(name)) {
    case Kind::Mono:
        face.Family = "DejaVu Sans Mono";
        face.File = bold ? "DejaVuSansMono-Bold.ttf" : "DejaVuSansMono.ttf";
        break;
    case Kind::Serif:
        face.Family = "DejaVu Serif";
        face.File = bold ? "DejaVuSerif-Bold.ttf" : "DejaVuSerif.ttf";
        break;
    case Kind::Sans:
        face.Family = "DejaVu Sans";
        face.File = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
        break;
    }
    // The folder is read on every call, so a change to the variable affects later lookups.
    face.File = FontFolder() + "/" + face.File;
    return face;
}
