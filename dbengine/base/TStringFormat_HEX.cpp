/*
 * Converts each byte to two upper-case digits and back. The digits, the prefix markers and the
 * accepted separators all come from one alphabet string, which a subclass can replace through
 * GetAlphabet.
 */
#include "dbengine/base/TStringFormat_HEX.h"

#include <cctype>

std::string TStringFormat_HEX::EncodeTo(const char* bytes, std::size_t length) const {
    const std::string& alphabet = GetAlphabet();
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        // Uses the alphabet's first sixteen characters, so byte 0x1F becomes "1F".
        out += alphabet[b >> 4];
        out += alphabet[b & 15];
    }
    return out;
}

std::string TStringFormat_HEX::DecodeFrom(const char* text, std::size_t length) const {
    const std::string& alphabet = GetAlphabet();
    std::string out;
    bool sawMarker = false;
    int high = -1;
    for (std::size_t i = 0; i < length; ++i) {
        // Upper-casing lets lowercase digits and a lowercase "x" match their upper-case entries.
        char c = char(std::toupper(static_cast<unsigned char>(text[i])));
        auto index = alphabet.find(c);
        // Characters outside the alphabet, and separators from index 18 on, are skipped.
        if (index == std::string::npos || index >= 18)
            continue;
        if (index >= 16) {
            if (!sawMarker) {
                sawMarker = true;
                // Only the first marker clears the output, so "0x1F" gives one byte rather than
                // 0x01 and 0xF?; later markers are ignored.
                out.clear();
                high = -1;
            }
            continue;
        }
        if (high < 0) {
            high = int(index);
        } else {
            // Pairs digits high nibble first. A lone trailing digit is dropped.
            out += char((high << 4) | int(index));
            high = -1;
        }
    }
    return out;
}

bool TStringFormat_HEX::AcceptsInput(const char* input, std::size_t length, bool decoding) const {
    if (!decoding)
        return true;
    const std::string& alphabet = GetAlphabet();
    // Compares the raw characters without upper-casing; the lowercase letters in the alphabet make
    // lowercase input pass.
    for (std::size_t i = 0; i < length; ++i)
        if (alphabet.find(input[i]) == std::string::npos)
            return false;
    return true;
}

const std::string& TStringFormat_HEX::GetAlphabet() const {
    static const std::string alphabet = "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r";
    return alphabet;
}
