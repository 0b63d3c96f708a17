#pragma once

#include <cstdint>
#include <string>

class TQLMStream;

// Exact little-endian reads and writes of the schema definitions' stream
// forms. Each item carries its own native error code, so a short transfer
// names the item that failed. The definitions' stream forms are part of the
// database file format.

void WriteDefByte(TQLMStream& stream, uint8_t value, int32_t code);
void WriteDefInt32(TQLMStream& stream, int32_t value, int32_t code);
void WriteDefInt64(TQLMStream& stream, int64_t value, int32_t code);
uint8_t ReadDefByte(TQLMStream& stream, int32_t code);
int32_t ReadDefInt32(TQLMStream& stream, int32_t code);
int64_t ReadDefInt64(TQLMStream& stream, int32_t code);

// Length byte, then the characters. A text of more than 255 characters
// cannot be written (range error).
void WriteDefShortString(TQLMStream& stream, const std::string& text, int32_t lengthCode,
                         int32_t charsCode);
std::string ReadDefShortString(TQLMStream& stream, int32_t lengthCode, int32_t charsCode);

// Count k = length + 1, then k bytes: the length byte and the characters. The
// count is one byte (countIsInt32 false) or an int32; with a byte count a
// text of 255 characters does not fit (range error).
void WriteDefCountedString(TQLMStream& stream, const std::string& text, bool countIsInt32,
                           int32_t countCode, int32_t bytesCode);
std::string ReadDefCountedString(TQLMStream& stream, bool countIsInt32, int32_t countCode,
                                 int32_t bytesCode);

// int32 length, then the characters.
void WriteDefLongString(TQLMStream& stream, const std::string& text, int32_t lengthCode,
                        int32_t charsCode);
std::string ReadDefLongString(TQLMStream& stream, int32_t lengthCode, int32_t charsCode);

// The range error of a value that does not fit its stored width.
[[noreturn]] void RaiseDefRangeError();
