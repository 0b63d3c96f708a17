/*
 * Encodes bytes as uuencode body lines and reads them back, taking every character through the
 * virtual GetAlphabet so TStringFormat_XX reuses both methods with its own set. EncodeTo cuts the
 * input into lines of BytesPerLine bytes, each opening with its count character, and ends with a
 * zero-count line. DecodeFrom walks the text line by line until a zero count or the end of the
 * text.
 */
#include "dbengine/base/TStringFormat_UU.h"

#include <algorithm>

namespace {

// Reads past the line's end as zero, padding the last group of a line.
unsigned char ByteAt(const char* bytes, std::size_t i, std::size_t end) {
    return i < end ? static_cast<unsigned char>(bytes[i]) : 0;
}

} // namespace

const std::string& TStringFormat_UU::GetAlphabet() const {
    // The 64 values, then a space as the old spelling of zero, then the line breaks.
    static const std::string alphabet =
        "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \r\n";
    return alphabet;
}

std::string TStringFormat_UU::EncodeTo(const char* bytes, std::size_t length) const {
    const std::string& alphabet = GetAlphabet();
    std::string out;
    // Room for four characters per three bytes, plus the count and LF of each full line, plus
    // slack.
    out.reserve(length * 4 / 3 + length / BytesPerLine * 2 + 8);
    for (std::size_t line = 0; line < length; line += BytesPerLine) {
        std::size_t end = std::min(length, line + BytesPerLine);
        out += alphabet[end - line];
        for (std::size_t i = line; i < end; i += 3) {
            std::uint32_t v = std::uint32_t(ByteAt(bytes, i, end)) << 16 |
                              std::uint32_t(ByteAt(bytes, i + 1, end)) << 8 |
                              ByteAt(bytes, i + 2, end);
            // All four characters are written even for a short group; only the count character
            // tells the decoder how many bytes are real.
            for (int shift = 18; shift >= 0; shift -= 6)
                out += alphabet[(v >> shift) & 63];
        }
        out += '\n';
    }
    // Empty input yields just this terminating line.
    out += alphabet[0];
    out += '\n';
    return out;
}

std::string TStringFormat_UU::DecodeFrom(const char* text, std::size_t length) const {
    const std::string& alphabet = GetAlphabet();
    // The space sits at index 64 and masks to 0; CR and LF never reach here, since every character
    // read lies before the line's end.
    auto value = [&](char c) { return std::uint32_t(alphabet.find(c) & 63); };
    std::string out;
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t eol = pos;
        while (eol < length && text[eol] != '\r' && text[eol] != '\n')
            ++eol;
        if (eol > pos) {
            std::size_t count = value(text[pos]);
            if (count == 0)
                break;
            // Characters missing at the end of a line (trailing blanks stripped on the
            // way) stand for zero bits; the count says how many bytes are real.
            std::size_t c = pos + 1;
            for (std::size_t produced = 0; produced < count; c += 4) {
                std::uint32_t v = 0;
                for (std::size_t k = 0; k < 4; ++k)
                    v = v << 6 | (c + k < eol ? value(text[c + k]) : 0);
                const char group[3] = {char(v >> 16), char(v >> 8), char(v)};
                std::size_t take = std::min<std::size_t>(3, count - produced);
                out.append(group, take);
                produced += take;
            }
        }
        // Steps over one break; the empty line between a CR and its LF is passed over by the eol >
        // pos test.
        pos = eol + 1;
    }
    return out;
}
