/*
 * Computes and checks the checksums that the receiver links find on their message lines. The
 * CRC-32 table is built at compile time and is shared by the NovAtel check and the NovAtel
 * formatter. Each check finds the covered bytes by counting back from the checksum pointer to its
 * delimiter. It then compares the result with the hexadecimal text that follows that delimiter.
 */
#include "devices/Chcksum.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    // Each entry is the register after eight reflected shift-and-XOR steps for one byte value, so
    // the CRC loop can do one table lookup per byte.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

// The value of a hexadecimal checksum text; false when it is empty, holds
// anything but hexadecimal digits or does not fit 32 bits.
bool ReadHex(const char* text, uint32_t& value) {
    value = 0;
    int digits = 0;
    for (const char* p = text; *p != '\0'; ++p, ++digits) {
        const char c = *p;
        uint32_t d = 0;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        // Nine or more digits are refused before shifting, so an overflowing value is never
        // accepted; "1A" gives 0x1A = 26, while a nine-digit text returns false at its ninth
        // digit.
        if (digits == 8) {
            return false;
        }
        value = (value << 4) | d;
    }
    return digits > 0;
}

// An unreadable checksum text counts as 4095, which no 8-bit sum equals.
uint32_t ReadHexOrInvalid(const char* text) {
    uint32_t value = 0;
    return ReadHex(text, value) ? value : 4095;
}

const char* SkipLeading(const char* line, char lead) {
    return *line == lead ? line + 1 : line;
}

// Rotates the byte two bits left, so 0xC1 gives 0x04 | 0x03 = 0x07.
uint8_t RotateLeft2(uint8_t h) {
    return static_cast<uint8_t>((h << 2) | (h >> 6));
}

} // namespace

uint32_t UpdateCrc32(uint32_t crc, const void* bytes, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        // The low byte of the register XOR the input byte picks the table entry, and the register
        // shifts right by one byte.
        crc = CrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

bool CheckNovatelCrc(const char* line, const char* checksum) {
    const char* start = SkipLeading(line, '#');
    const char* end = checksum - 1; // the '*'
    uint32_t expected = 0;
    // The end < start test refuses a checksum pointer that lies before the covered bytes, which
    // would otherwise give a negative count.
    if (end < start || !ReadHex(checksum, expected)) {
        return false;
    }
    return UpdateCrc32(0, start, static_cast<std::size_t>(end - start)) == expected;
}

std::string FormatNovatelCrc(const char* line) {
    const char* start = SkipLeading(line, '#');
    // The CRC covers the whole string after '#', so the line must not yet contain the '*' or its
    // checksum.
    const uint32_t crc = UpdateCrc32(0, start, std::strlen(start));
    static constexpr char Digits[] = "0123456789abcdef";
    std::string result = "*";
    // Nibbles come out most significant first, so a CRC of 0x1A gives "*0000001a".
    for (int shift = 28; shift >= 0; shift -= 4) {
        result += Digits[(crc >> shift) & 0xF];
    }
    return result;
}

bool CheckNmeaChecksum(const char* line, const char* checksum) {
    const char* end = checksum - 1; // the '*'
    uint8_t sum = 0;
    // Starts one byte into the line whatever that byte is, and stops before the '*'.
    for (const char* p = line + 1; p < end; ++p) {
        sum ^= static_cast<uint8_t>(*p);
    }
    // An unreadable checksum becomes 4095, which no 8-bit sum can equal, so the check fails.
    return ReadHexOrInvalid(checksum) == sum;
}

bool CheckJavadChecksum(const char* line, const char* checksum) {
    const char* last = checksum - 1; // the '@', covered too
    uint8_t h = 0;
    for (const char* p = line; p <= last; ++p) {
        h = RotateLeft2(h) ^ static_cast<uint8_t>(*p);
    }
    // One more rotation after the last byte, then the byte is compared with the hexadecimal text.
    h = RotateLeft2(h);
    return ReadHexOrInvalid(checksum) == h;
}
