/*
 * Converts file names between Windows-1252 bytes and UTF-8 through the CodePage routines, and
 * folds case byte by byte with a fixed table, so comparison and sorting never depend on the
 * locale.
 */
#include "platform/os/TFileNameText.h"

#include "platform/rtl/CodePage.h"

std::string TFileNameText::ToUtf8(std::string_view cp1252) {
    return Cp1252ToUtf8(cp1252);
}

std::optional<std::string> TFileNameText::FromUtf8(std::string_view utf8) {
    // Strict: only text that comes back unchanged is Windows-1252 text.
    std::string text = Utf8ToCp1252(utf8);
    // Converting back and comparing rejects input that is not UTF-8 or that holds characters
    // outside Windows-1252, since such text would not survive the round trip.
    if (Cp1252ToUtf8(text) != utf8) {
        return std::nullopt;
    }
    return text;
}

char TFileNameText::UpperChar(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') {
        return static_cast<char>(b - 0x20);
    }
    // The range 0xE0 to 0xFE shifts down by 0x20 like ASCII letters, except 0xF7, which is left as
    // it is.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) {
        return static_cast<char>(b - 0x20);
    }
    switch (b) {
    case 0x9A: // s caron
        return static_cast<char>(0x8A);
    case 0x9C: // oe
        return static_cast<char>(0x8C);
    case 0x9E: // z caron
        return static_cast<char>(0x8E);
    case 0xFF: // y diaeresis
        return static_cast<char>(0x9F);
    default:
        return c;
    }
}

std::string TFileNameText::Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = UpperChar(c);
    }
    return out;
}

bool TFileNameText::SameText(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so strings of different lengths can never match.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperChar(a[i]) != UpperChar(b[i])) {
            return false;
        }
    }
    return true;
}
