/*
 * Checks the line checksums from Chcksum.h against known lines: the NovAtel CRC-32 (its format,
 * building it in pieces and a recorded log), the NMEA XOR and the Javad rotate-and-XOR. Each is
 * tried with a wrong value, a non-hex value and, where shown, an altered body.
 */
#include "devices/Chcksum.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// The checksum text of a line: what follows its last `delimiter`.
const char* ChecksumOf(const std::string& line, char delimiter) {
    // With no delimiter, rfind gives npos and npos + 1 wraps to 0, so the whole line comes back.
    // The pointer lives only as long as line.
    return line.c_str() + line.rfind(delimiter) + 1;
}

} // namespace

TEST(Checksums, NovatelCrcFormatsWithoutFinalInversion) {
    EXPECT_EQ(FormatNovatelCrc("abc"), "*ca6598d0");
    EXPECT_EQ(FormatNovatelCrc("#abc"), "*ca6598d0"); // the leading '#' is not covered
    // Feeding "a" and then "bc" must match one pass over "abc", so the CRC can be built in pieces.
    EXPECT_EQ(UpdateCrc32(UpdateCrc32(0, "a", 1), "bc", 2), UpdateCrc32(0, "abc", 3));
}

TEST(Checksums, NovatelCrcOfARecordedLog) {
    std::ifstream in(std::string(SKYROW_TESTDATA_DIR) + "/gps/novatel/advancedecoder_bestpos.ASC");
    std::string line;
    if (!in || !std::getline(in, line)) {
        GTEST_SKIP() << "recorded NovAtel log not present";
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    EXPECT_TRUE(CheckNovatelCrc(line.c_str(), ChecksumOf(line, '*')));

    std::string altered = line;
    // Flipping the low bit of one body character must fail the check; this needs a line longer
    // than 20 characters.
    altered[20] ^= 1;
    EXPECT_FALSE(CheckNovatelCrc(altered.c_str(), ChecksumOf(altered, '*')));
    std::string notHex = line.substr(0, line.rfind('*') + 1) + "42d4f5cg";
    EXPECT_FALSE(CheckNovatelCrc(notHex.c_str(), ChecksumOf(notHex, '*')));
}

TEST(Checksums, NmeaXor) {
    struct Case {
        const char* line;
        bool ok;
    } cases[] = {
        {"$GPZDA,143444.28,09,06,2005,00,00*66", true},
        {"$GPZDA,143444.28,09,06,2005,00,00*6f", false},
        {"$GPGSA,A,3,8,10,4,2,27,,,,,,,,4.2,2.4,3.5*0e", true}, // lower-case digits
        {"$GPZDA,143444.28,09,06,2005,00,00*ZZ", false},
        {"$GPZDA,143444.28,09,06,2005,00,01*66", false},
    };
    // Lower-case hex is accepted, while a non-hex checksum and a changed body both fail.
    for (const Case& c : cases) {
        const std::string line = c.line;
        EXPECT_EQ(CheckNmeaChecksum(line.c_str(), ChecksumOf(line, '*')), c.ok) << c.line;
    }
}

TEST(Checksums, JavadRotateAndXorCoversTheDelimiter) {
    // h = rol2(rol2(rol2('A') ^ 'B') ^ '@') worked by hand: 0x75.
    const std::string good = "AB@75";
    const std::string bad = "AB@74";
    EXPECT_TRUE(CheckJavadChecksum(good.c_str(), ChecksumOf(good, '@')));
    EXPECT_FALSE(CheckJavadChecksum(bad.c_str(), ChecksumOf(bad, '@')));
    const std::string junk = "AB@x5";
    EXPECT_FALSE(CheckJavadChecksum(junk.c_str(), ChecksumOf(junk, '@')));
}
