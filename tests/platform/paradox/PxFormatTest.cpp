/*
 * Checks the field codec and the encryption routines against fixed byte strings. Each known
 * encoding must come out of the encoder exactly and decode back to its value. Nulls must encode as
 * all-zero bytes and decode as null, and the password key, blob-chunk and block ciphers must give
 * recorded bytes and, for blocks, undo themselves. The Hex and Encode helpers turn encoder output
 * into spaced uppercase hex, so a failed match prints the two byte strings side by side.
 */
#include "platform/paradox/TPxCodec.h"
#include "platform/paradox/TPxCrypt.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Writes two uppercase digits per byte, separated by single spaces with none leading or trailing.
// For the bytes 0x80 0x22 it gives "80 22", and an empty input gives an empty string.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Each byte is read as unsigned char, so c >> 4 stays within 0..15 for bytes of 0x80 and
    // above. As a signed char such a byte would index digits out of range.
    for (unsigned char c : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// The buffer is sized with RecordSize for the type and declared size, so Encode fills exactly one
// field's width. For a BCD field of size 2 that is the 17 bytes in its cases below.
std::string Encode(uint8_t type, uint8_t size, const TVariant& value) {
    std::string out(static_cast<size_t>(TPxCodec::RecordSize(type, size)), '\0');
    TPxCodec::Encode(type, size, value, out.data());
    return out;
}

// Encodings from engine-written tables: each decodes back to its value.
TEST(PxCodec, KnownEncodingsRoundTrip) {
    // size is the declared field size handed to RecordSize, not always the width in bytes: the BCD
    // rows declare 2 and encode 17 bytes.
    struct Case {
        uint8_t type, size;
        TVariant value;
        const char* hex;
    } cases[] = {
        {pxShort, 2, 34, "80 22"},
        {pxShort, 2, -5, "7F FB"},
        {pxLong, 4, 300, "80 00 01 2C"},
        {pxNumber, 8, 1.0, "BF F0 00 00 00 00 00 00"},
        {pxNumber, 8, -2.5, "3F FB FF FF FF FF FF FF"},
        {pxNumber, 8, 0.0, "80 00 00 00 00 00 00 00"},
        {pxCurrency, 8, -0.25, "40 2F FF FF FF FF FF FF"},
        {pxDate, 4, 0.0, "80 0A 95 5A"},     // 1899-12-30
        {pxDate, 4, 33010.0, "80 0B 16 4C"}, // 1990-05-17
        {pxTime, 4, 45000.0 / 86400.0, "82 AE A5 40"},
        {pxTimestamp, 8, 36527.0 + 11045.0 / 86400.0, "C2 CC AF C3 F8 E2 44 00"},
        {pxLogical, 1, true, "81"},
        {pxLogical, 1, false, "80"},
        {pxBCD, 2, 1.23, "C2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 23"},
        {pxBCD, 2, -1.23, "42 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FE DC"},
        {pxAlpha, 4, "ab", "61 62 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        std::string bytes = Encode(c.type, c.size, c.value);
        EXPECT_EQ(Hex(bytes), c.hex);
        TVariant back = TPxCodec::Decode(c.type, c.size, bytes.data());
        // Float values are compared within 1e-9 because times and timestamps go through scaling by
        // 86400. Every other kind is compared by its string form.
        if (c.value.GetKind() == TVariant::Kind::Float) {
            EXPECT_NEAR(back.AsFloat(), c.value.AsFloat(), 1e-9);
        } else {
            EXPECT_EQ(back.AsString(), c.value.AsString());
        }
    }
}

TEST(PxCodec, NullsAndLimits) {
    for (uint8_t type :
         {pxShort, pxLong, pxNumber, pxDate, pxTime, pxTimestamp, pxLogical, pxAlpha}) {
        // The width per type matches the known encodings above: 2 for short, 8 for number and
        // timestamp, 1 for logical, and 4 for long, date, time and alpha.
        uint8_t size = type == pxShort                             ? 2
                       : (type == pxNumber || type == pxTimestamp) ? 8
                       : (type == pxLogical)                       ? 1
                                                                   : 4;
        // A default TVariant is null, and a null must come out as zero bytes over the whole field
        // width, for every type in the list.
        std::string bytes = Encode(type, size, TVariant());
        EXPECT_EQ(bytes, std::string(bytes.size(), '\0'));
        EXPECT_TRUE(TPxCodec::Decode(type, size, bytes.data()).IsNull());
    }
    // Midnight is a time, not a null.
    EXPECT_FALSE(TPxCodec::Decode(pxTime, 4, Encode(pxTime, 4, 0.0).data()).IsNull());
    // The smallest integers would read back as null: refused.
    EXPECT_ANY_THROW(Encode(pxShort, 2, -32768));
    // INT32_MIN is cast to long long so the exact minimum reaches the encoder as a wide integer.
    EXPECT_ANY_THROW(Encode(pxLong, 4, static_cast<long long>(INT32_MIN)));
    // Byte order is numeric order, negatives included.
    EXPECT_LT(Encode(pxNumber, 8, -3.0), Encode(pxNumber, 8, -2.0));
    // std::string compares through char_traits<char>, which orders bytes as unsigned char. These
    // checks therefore require unsigned byte order of the encodings to follow numeric order.
    EXPECT_LT(Encode(pxNumber, 8, -0.5), Encode(pxNumber, 8, 0.5));
    EXPECT_LT(Encode(pxLong, 4, -1), Encode(pxLong, 4, 1));
    // A date before 1899 keeps its time of day.
    double before = -10.25; // 1899-12-20 06:00
    // The value goes through a timestamp field and back and must match to within 1e-9 of a day.
    TVariant back = TPxCodec::Decode(pxTimestamp, 8, Encode(pxTimestamp, 8, before).data());
    EXPECT_NEAR(back.AsFloat(), before, 1e-9);
}

// Keys derived from the listed passwords must equal the recorded values, and an empty password
// must give key 0.
TEST(PxCrypt, PasswordKeysAndChunks) {
    struct {
        const char* password;
        uint32_t key;
    } keys[] = {{"123", 0x0A25E09A},
                {"secret", 0x6E25449A},
                {"test", 0x20E26198},
                {"password", 0x73BC0DF9},
                {"a", 0x35FFEEAB}};
    for (const auto& k : keys) {
        EXPECT_EQ(TPxCrypt::KeyFromPassword(k.password), k.key) << k.password;
    }
    EXPECT_EQ(TPxCrypt::KeyFromPassword(""), 0u);

    // A zeroed 256-byte chunk is encrypted with the key of the "secret" row, and only its first 16
    // bytes are checked against recorded output.
    std::string chunk(256, '\0');
    TPxCrypt::EncryptBlobChunks(chunk.data(), chunk.size(), 0x6E25449A);
    EXPECT_EQ(Hex(chunk.substr(0, 16)), "D0 89 56 59 FC A7 B4 81 55 82 02 1F 64 75 34 AC");

    // Block 1 of an encrypted table (password "secret").
    std::string block(2048, '\0');
    // Nonzero bytes are placed at the front and at offset 20, so the cipher is checked on data as
    // well as on zeros.
    const unsigned char plain[] = {0, 0, 0, 0, 0x0E, 0, 0x80, 0, 0, 1, 'h', 'e', 'l', 'l', 'o'};
    std::memcpy(block.data(), plain, sizeof plain);
    std::memcpy(block.data() + 20, "\x80\x00\x00\x02world", 9);
    // This copy lets DecryptBlock be checked to restore all 2048 bytes exactly.
    std::string copy = block;
    // Block number 1 is passed along with the key. The bytes at offset 0 and at offset 256 are
    // both checked, which pins the output at the start and in a later stretch of the block.
    TPxCrypt::EncryptBlock(block.data(), block.size(), 0x6E25449A, 1);
    EXPECT_EQ(Hex(block.substr(0, 16)), "75 AB F2 24 F6 5A 15 CA BF 45 9D 78 A6 7F BA 96");
    EXPECT_EQ(Hex(block.substr(256, 16)), "84 A0 FE 86 09 18 DD 2B 01 32 84 46 CD 51 B2 94");
    TPxCrypt::DecryptBlock(block.data(), block.size(), 0x6E25449A, 1);
    EXPECT_EQ(block, copy);
}

} // namespace
