/*
 * Base64 coding over the alphabet GetAlphabet returns: its first 64 characters are the digit
 * values, the 65th is the "=" pad, and the characters after it are separators that DecodeFrom
 * skips. EncodeTo turns each three bytes into four characters and pads a short last group with
 * "=". DecodeFrom packs six bits per accepted character and emits up to three bytes for every four
 * characters.
 */
#include "dbengine/base/TStringFormat_MIME64.h"

const std::string& TStringFormat_MIME64::GetAlphabet() const {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="
        " $()[]{},;:-_\\*\"'\t\n\r";
    return alphabet;
}

std::string TStringFormat_MIME64::EncodeTo(const char* bytes, std::size_t length) const {
    const std::string& alphabet = GetAlphabet();
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((length + 2) / 3 * 4);
    for (std::size_t i = 0; i < length; i += 3) {
        std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        std::size_t n = std::min<std::size_t>(3, length - i);
        if (n > 1)
            v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (n > 2)
            v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        // A last group of one byte ends in "==" and one of two bytes in a single "=": "Ma" gives
        // "TWE=".
        out += n > 1 ? alphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? alphabet[v & 63] : '=';
    }
    return out;
}

std::string TStringFormat_MIME64::DecodeFrom(const char* text, std::size_t length) const {
    const std::string& alphabet = GetAlphabet();
    std::string input(text, length);
    while (input.size() % 4 != 0)
        input += '=';
    std::string out;
    std::uint32_t group = 0;
    int filled = 0;
    int padding = 0;
    for (char c : input) {
        auto index = alphabet.find(c);
        // Characters not in the alphabet, and the separators listed after "=", are skipped and do
        // not count toward a group.
        if (index == std::string::npos || index > 64)
            continue;
        // A pad adds zero bits but still fills a slot, so the group completes and only its byte
        // count shrinks.
        if (index == 64) {
            ++padding;
            index = 0;
        }
        group = (group << 6) | std::uint32_t(index);
        if (++filled == 4) {
            // Padding shortens only the group it stands in; "=" appended to round up a
            // text with separators never completes a group of its own.
            int keep = 3 - std::min(padding, 3);
            const char decoded[3] = {char(group >> 16), char(group >> 8), char(group)};
            out.append(decoded, std::size_t(keep));
            group = 0;
            filled = 0;
            padding = 0;
        }
    }
    return out;
}
