/*
 * Checks the simulator link's NMEA decoding against recorded gpsd logs. OraclePositions reads the
 * TPV reports in each log's ".chk" companion as the expected positions. RecordedLogs::Decode
 * replays the raw log through a TSimCom and collects the link's position each time an RMC handler
 * (and, when asked, a GGA handler) runs. The tests require the RMC fixes to match gpsd one for
 * one, gpsd's positions to appear in order among the GGA and RMC fixes, and garbage or no-fix logs
 * to give no fix. The fixture skips every test when hemi.log is absent.
 */
#include "devices/TSimCom.h"
#include "tests/devices/DevicesFixture.h"
#include "tools/gpssim/TLogPlayer.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct TPoint {
    double Latitude, Longitude;
};

std::string LogPath(const std::string& name) {
    return std::string(SKYROW_TESTDATA_DIR) + "/gps/gpsd/" + name;
}

// A number after "key": in a JSON line; false when the key is absent.
bool JsonNumber(const std::string& line, const std::string& key, double& value) {
    // The pattern includes the quotes and the colon, so a key that merely ends in "lat" does not
    // match.
    const std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) {
        return false;
    }
    // Skips the quote, key, quote and colon (key.size() + 3); for "lat" in "\"lat\":52.1,\"lon\""
    // the text handed to std::stod starts at "52.1", and std::stod stops at the comma.
    value = std::stod(line.substr(at + key.size() + 3));
    return true;
}

std::string JsonText(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":\"");
    if (at == std::string::npos) {
        return {};
    }
    // The 4 extra characters are the two quotes around the key, the colon and the value's opening
    // quote; the value runs to the next quote.
    const std::size_t start = at + key.size() + 4;
    return line.substr(start, line.find('"', start) - start);
}

// gpsd's positions for a log: one per reporting time (the last report of that
// time wins, as its later sentences refine the epoch), in order.
std::vector<TPoint> OraclePositions(const std::string& chk) {
    // A missing file makes the first getline fail, so the result is empty; the tests then fail on
    // the empty-oracle assertion or on the size comparison.
    std::ifstream in(chk);
    std::vector<std::string> order;
    std::map<std::string, TPoint> byTime;
    for (std::string line; std::getline(in, line);) {
        TPoint p{};
        // TPV reports without both "lat" and "lon" are skipped, so they add no time to the order.
        if (line.find("\"class\":\"TPV\"") == std::string::npos ||
            !JsonNumber(line, "lat", p.Latitude) || !JsonNumber(line, "lon", p.Longitude)) {
            continue;
        }
        const std::string time = JsonText(line, "time");
        // The first report of a time fixes its place in the order, and later ones overwrite its
        // position. For times t1, t2, t1 the order is t1, t2, and t1 holds the third report.
        if (byTime.count(time) == 0) {
            order.push_back(time);
        }
        byTime[time] = p;
    }
    std::vector<TPoint> points;
    for (const std::string& t : order) {
        points.push_back(byTime[t]);
    }
    return points;
}

// Feeds a recorded log through the simulator link in port-sized pieces and
// collects its fixes; with `gga` the link also takes GGA positions.
class RecordedLogs : public DevicesTest {
protected:
    std::vector<TPoint> Decode(const std::string& name, bool gga) {
        TSimCom link(nullptr);
        // The decoders must exist before Decoder() returns one to attach handlers to.
        link.CreateDecoders();
        TNMEADecoding* nmea = link.Decoder();
        std::vector<TPoint> fixes;
        // Records link.Position as it stands when the handler runs, so each fix is the position
        // the sentence just decoded.
        auto take = [&](TObject*) {
            fixes.push_back({link.Position.Latitude, link.Position.Longitude});
        };
        nmea->AddHandler(nmRMC, take);
        if (gga) {
            // Binds NMEA fields 2 to 5 (latitude, hemisphere, longitude, hemisphere) and 6 (fix
            // quality) of GGA into the link's GgaRecord.
            nmea->BindField(nmGGA, &link.GgaRecord.Latitude, mfDouble, 2);
            nmea->BindField(nmGGA, &link.GgaRecord.NorthSouth, mfChar, 3);
            nmea->BindField(nmGGA, &link.GgaRecord.Longitude, mfDouble, 4);
            nmea->BindField(nmGGA, &link.GgaRecord.EastWest, mfChar, 5);
            nmea->BindField(nmGGA, &link.GgaRecord.FixQuality, mfInteger, 6);
            nmea->AddHandler(nmGGA, take);
        }
        std::string input;
        // The link reads this string instead of a port; it lives until Decode returns, which
        // outlasts every Poll below.
        link.ExternalInput = &input;
        TLogPlayer player(LogPath(name));
        // Pieces of at most 1024 bytes, each followed by a poll and 50 ms of virtual time, so
        // lines arrive split at arbitrary points.
        while (!player.AtEnd()) {
            input += player.Next(1024);
            link.Poll();
            clock.Advance(50);
        }
        // One more poll takes any input the last poll left in the string.
        link.Poll();
        return fixes;
    }

    void SetUp() override {
        if (!std::filesystem::exists(LogPath("hemi.log"))) {
            GTEST_SKIP() << "recorded gpsd logs not present in " << SKYROW_TESTDATA_DIR;
        }
    }
};

// Every oracle position appears among the fixes, in the same order.
void ExpectOracleInOrder(const std::vector<TPoint>& oracle, const std::vector<TPoint>& fixes,
                         const std::string& name) {
    // An ASSERT in a void helper returns from the helper only; the caller carries on to the next
    // log.
    ASSERT_FALSE(oracle.empty()) << name;
    std::size_t next = 0;
    for (const TPoint& want : oracle) {
        // Scans forward greedily, and each fix is used for one oracle point at most. With oracle
        // A, B and fixes A, X, B, the matches are at 0 and 2.
        while (next < fixes.size() && (std::abs(fixes[next].Latitude - want.Latitude) > 1e-6 ||
                                       std::abs(fixes[next].Longitude - want.Longitude) > 1e-6)) {
            ++next;
        }
        ASSERT_LT(next, fixes.size())
            << name << ": no fix at " << want.Latitude << ", " << want.Longitude;
        ++next;
    }
}

} // namespace

TEST_F(RecordedLogs, RmcFixesMatchGpsdOneForOne) {
    const std::vector<TPoint> oracle = OraclePositions(LogPath("ac12_binary.log.chk"));
    const std::vector<TPoint> fixes = Decode("ac12_binary.log", false);
    // RMC alone must give exactly one fix per gpsd reporting time, so the counts must agree before
    // comparing positions pair by pair.
    ASSERT_EQ(fixes.size(), oracle.size());
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        EXPECT_NEAR(fixes[i].Latitude, oracle[i].Latitude, 1e-6) << i;
        EXPECT_NEAR(fixes[i].Longitude, oracle[i].Longitude, 1e-6) << i;
    }
}

TEST_F(RecordedLogs, GgaAndRmcFixesContainGpsdsPositions) {
    // With GGA bound, an epoch can produce both a GGA and an RMC fix, so only containment in order
    // is required.
    for (const char* name : {"ac12_binary.log", "hemi.log"}) {
        ExpectOracleInOrder(OraclePositions(LogPath(std::string(name) + ".chk")),
                            Decode(name, true), name);
    }
}

TEST_F(RecordedLogs, GarbageAndNoFixLogsGiveNoFix) {
    for (const char* name :
         {"bu303-nofix.log", "bu303-moving.log", "skytraq-err.log", "greis-reset.log"}) {
        EXPECT_TRUE(Decode(name, true).empty()) << name;
    }
    // hemi.log opens with empty no-fix sentences: none of them may yield a fix.
    for (const TPoint& p : Decode("hemi.log", true)) {
        // Checks where the fixes lie rather than how many there are.
        EXPECT_GT(p.Latitude, 42.0);
        EXPECT_LT(p.Longitude, -71.0);
    }
}
