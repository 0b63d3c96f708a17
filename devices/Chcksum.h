#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The checksum styles of the receivers. Each check takes the whole line and a
// pointer to the checksum text inside it, right behind its delimiter ("*" or
// "@"); the bytes covered end before that delimiter (Javad: include it).

// Reflected CRC-32 (polynomial 0xEDB88320) without final inversion, continued
// from `crc`; start from 0.
uint32_t UpdateCrc32(uint32_t crc, const void* bytes, std::size_t count);

// NovAtel: CRC-32 of the bytes after a leading '#' up to the '*'; the checksum
// text must be hexadecimal.
bool CheckNovatelCrc(const char* line, const char* checksum);
// "*" and eight lower-case hexadecimal digits of the CRC-32 of the whole line
// after a leading '#'.
std::string FormatNovatelCrc(const char* line);

// NMEA: XOR of the bytes after the leading '$' up to the '*'.
bool CheckNmeaChecksum(const char* line, const char* checksum);

// Javad: rotate-left-2-and-XOR over the line up to and including the '@', then
// one more rotation.
bool CheckJavadChecksum(const char* line, const char* checksum);
