#include "tools/qlmquery/EngineText.h"

#include "platform/rtl/CodePage.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The length of the UTF-8 sequence that starts at `at`; 0 when malformed.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x06 ? 2
                               : (lead >> 4) == 0x0e ? 3
                               : (lead >> 3) == 0x1e ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80)
            return 0;
    return length;
}

std::string CodePointOf(const std::string& character) {
    const std::u16string wide = Utf8ToUtf16(character);
    char32_t code = wide.empty() ? 0 : wide[0];
    if (wide.size() == 2)
        code = 0x10000 + ((wide[0] - 0xd800) << 10) + (wide[1] - 0xdc00);
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

} // namespace

std::string Utf8ToEngineText(const std::string& utf8) {
    int line = 1;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = SequenceLength(utf8, at);
        const std::string where = "line " + std::to_string(line) + ": ";
        if (length == 0)
            throw std::runtime_error(where + "the text is not UTF-8");
        const std::string character = utf8.substr(at, length);
        if (length > 1 && Cp1252ToUtf8(Utf8ToCp1252(character)) != character)
            throw std::runtime_error(where + "the character " + CodePointOf(character) +
                                     " cannot be stored: the database holds Windows-1252 text");
        line += utf8[at] == '\n';
        at += length;
    }
    return Utf8ToCp1252(utf8);
}
