/*
 * Checks UTF-8 SQL text and turns it into the engine's Windows-1252 text. WithLineFeeds first
 * drops a leading byte-order mark and makes every line break a line feed. Utf8ToEngineText then
 * walks the result one UTF-8 sequence at a time, counting lines and columns, and names the
 * character of a failed check through CodePointOf. Only after every character has passed is the
 * whole text converted.
 */
#include "tools/qlmquery/EngineText.h"

#include "platform/rtl/CodePage.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace {

// The length of the UTF-8 sequence that starts at `at`; 0 when malformed.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length: 0xC3 >> 5 is 0x06, so 2 bytes; 0xE2 >> 4 is 0x0e, so 3. A
    // stray continuation byte (0x80 to 0xBF) as lead gives 0.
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
    // Two UTF-16 units are a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // U+1F600.
    if (wide.size() == 2)
        code = 0x10000 + ((wide[0] - 0xd800) << 10) + (wide[1] - 0xdc00);
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

std::string WithLineFeeds(const std::string& utf8) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    const std::size_t start = utf8.rfind(byteOrderMark, 0) == 0 ? byteOrderMark.size() : 0;
    std::string text;
    text.reserve(utf8.size() - start);
    for (std::size_t i = start; i < utf8.size(); ++i) {
        // In CR LF the CR is dropped and the LF kept; a CR at the end or before any other byte
        // becomes a line feed.
        if (utf8[i] != '\r')
            text += utf8[i];
        else if (i + 1 == utf8.size() || utf8[i + 1] != '\n')
            text += '\n';
    }
    return text;
}

} // namespace

std::string Utf8ToEngineText(const std::string& utf8) {
    const std::string text = WithLineFeeds(utf8);
    int line = 1, column = 1;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        const auto where = [&] { return "line " + std::to_string(line); };
        if (length == 0)
            throw std::runtime_error(where() + ": the text is not UTF-8");
        if (text[at] == '\0')
            throw std::runtime_error(where() + ", column " + std::to_string(column) +
                                     ": a NUL byte cannot be part of SQL text");
        const std::string character = text.substr(at, length);
        // A character Windows-1252 lacks does not come back the same after the round trip; a
        // single byte is ASCII and always passes.
        if (length > 1 && Cp1252ToUtf8(Utf8ToCp1252(character)) != character)
            throw std::runtime_error(where() + ": the character " + CodePointOf(character) +
                                     " cannot be stored: the database holds Windows-1252 text");
        line += text[at] == '\n';
        // Columns count characters, not bytes.
        column = text[at] == '\n' ? 1 : column + 1;
        at += length;
    }
    return Utf8ToCp1252(text);
}
