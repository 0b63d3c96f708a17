/*
 * Writes and reads the integers and three string forms of the schema definitions, each through
 * WriteBufferExact or ReadBufferExact with the caller's error code for that item. Writers raise a
 * range error before writing anything for a text over 255 characters. Readers check a stored
 * length against the bytes left in the stream before allocating, so a damaged length raises
 * instead of reserving memory. Values are copied as raw bytes, which is why the native byte order
 * must be little-endian.
 */
#include "dbengine/base/QLMDefStreamIO.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMStream.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the stream forms are written in the machine's byte order");

namespace {

// Raised before any byte is read, so the message reports 0 bytes read.
[[noreturn]] void RaiseShortRead(TQLMStream& stream, int64_t wanted, int32_t code) {
    throw EQLMException::CreateFmt(code,
                                   "Cannot read from stream. Position = %d, Stream size = %d, "
                                   "Block size = %d, Bytes Read = %d",
                                   {stream.Position(), stream.GetSize(), wanted, 0});
}

std::string ReadChars(TQLMStream& stream, int64_t count, int32_t code) {
    // A negative count, possible from an int32 length, or one that runs past the stream's end
    // raises.
    if (count < 0 || count > stream.GetSize() - stream.Position())
        RaiseShortRead(stream, count, code);
    std::string text(static_cast<size_t>(count), '\0');
    // A zero count reads nothing and yields an empty text.
    if (count > 0)
        ReadBufferExact(text.data(), static_cast<int32_t>(count), stream, code);
    return text;
}

} // namespace

void RaiseDefRangeError() {
    throw EQLMMathError("Range check error");
}

void WriteDefByte(TQLMStream& stream, uint8_t value, int32_t code) {
    WriteBufferExact(&value, 1, stream, code);
}

void WriteDefInt32(TQLMStream& stream, int32_t value, int32_t code) {
    WriteBufferExact(&value, 4, stream, code);
}

void WriteDefInt64(TQLMStream& stream, int64_t value, int32_t code) {
    WriteBufferExact(&value, 8, stream, code);
}

uint8_t ReadDefByte(TQLMStream& stream, int32_t code) {
    uint8_t value;
    ReadBufferExact(&value, 1, stream, code);
    return value;
}

int32_t ReadDefInt32(TQLMStream& stream, int32_t code) {
    int32_t value;
    ReadBufferExact(&value, 4, stream, code);
    return value;
}

int64_t ReadDefInt64(TQLMStream& stream, int32_t code) {
    int64_t value;
    ReadBufferExact(&value, 8, stream, code);
    return value;
}

void WriteDefShortString(TQLMStream& stream, const std::string& text, int32_t lengthCode,
                         int32_t charsCode) {
    if (text.size() > 255)
        RaiseDefRangeError();
    WriteDefByte(stream, static_cast<uint8_t>(text.size()), lengthCode);
    if (!text.empty())
        WriteBufferExact(text.data(), static_cast<int32_t>(text.size()), stream, charsCode);
}

std::string ReadDefShortString(TQLMStream& stream, int32_t lengthCode, int32_t charsCode) {
    uint8_t length = ReadDefByte(stream, lengthCode);
    return ReadChars(stream, length, charsCode);
}

void WriteDefCountedString(TQLMStream& stream, const std::string& text, bool countIsInt32,
                           int32_t countCode, int32_t bytesCode) {
    // With a byte count the length byte is counted too, so 255 characters would need a count of
    // 256; the limit there is 254 characters.
    if (text.size() > 255 || (!countIsInt32 && text.size() + 1 > 255))
        RaiseDefRangeError();
    int32_t count = static_cast<int32_t>(text.size()) + 1;
    if (countIsInt32)
        WriteDefInt32(stream, count, countCode);
    else
        WriteDefByte(stream, static_cast<uint8_t>(count), countCode);
    // For "AB" the count 3 is written first, then the length byte 2, then 'A' and 'B'.
    std::string bytes(1, static_cast<char>(text.size()));
    bytes += text;
    WriteBufferExact(bytes.data(), count, stream, bytesCode);
}

std::string ReadDefCountedString(TQLMStream& stream, bool countIsInt32, int32_t countCode,
                                 int32_t bytesCode) {
    int64_t count = countIsInt32 ? ReadDefInt32(stream, countCode) : ReadDefByte(stream, countCode);
    // The count covers the length byte of a short string: at most 256 bytes.
    if (count > 256)
        RaiseShortRead(stream, count, bytesCode);
    // A count of 0 gives an empty text.
    std::string bytes = ReadChars(stream, count, bytesCode);
    if (bytes.empty())
        return {};
    size_t length = static_cast<uint8_t>(bytes[0]);
    // A length byte larger than the stored bytes raises; a smaller one reads just that many
    // characters and ignores the rest of the counted bytes.
    if (length + 1 > bytes.size())
        throw EQLMException::CreateFmt(bytesCode,
                                       "Invalid name in stream: length %d, only %d bytes stored",
                                       {static_cast<int32_t>(length), count - 1});
    return bytes.substr(1, length);
}

void WriteDefLongString(TQLMStream& stream, const std::string& text, int32_t lengthCode,
                        int32_t charsCode) {
    if (text.size() > 255)
        RaiseDefRangeError();
    WriteDefInt32(stream, static_cast<int32_t>(text.size()), lengthCode);
    if (!text.empty())
        WriteBufferExact(text.data(), static_cast<int32_t>(text.size()), stream, charsCode);
}

std::string ReadDefLongString(TQLMStream& stream, int32_t lengthCode, int32_t charsCode) {
    int32_t length = ReadDefInt32(stream, lengthCode);
    // Negative lengths pass this test and are left to ReadChars, which raises for them.
    if (length > 255)
        RaiseShortRead(stream, length, charsCode);
    return ReadChars(stream, length, charsCode);
}
