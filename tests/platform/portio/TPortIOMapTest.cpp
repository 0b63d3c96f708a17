/*
 * Exercises TPortIOMap, which sends port ranges to routed backends and everything else to its
 * TFakePortIO, and builds a map from a TMachineConfig through the LPT, IOPORTS and IOSCRIPT keys.
 * TRecordingPortIO logs every port it is asked for and always reads 0x42, so the tests can tell
 * which backend answered. Configuration errors must carry readable messages, TIopermPortIO must
 * refuse an impossible range in its constructor, and TPortAccess must build its global map from
 * the current configuration and try again after a failed build.
 */
#include "platform/portio/TPortIOMap.h"

#include "platform/os/TVirtualClock.h"
#include "platform/portio/EPortIOError.h"
#include "platform/portio/TIopermPortIO.h"
#include "platform/portio/TPortAccess.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>

namespace {

// A backend that remembers what reached it.
class TRecordingPortIO : public TPortIO {
public:
    std::uint8_t ReadByte(std::uint16_t port) override {
        reads.push_back(port);
        return 0x42;
    }
    void WriteByte(std::uint16_t port, std::uint8_t) override { writes.push_back(port); }
    std::vector<std::uint16_t> reads, writes;
};

// Builds a configuration holding just the given keys and values.
TMachineConfig Config(const std::map<std::string, std::string>& values) {
    TMachineConfig config;
    for (const auto& [key, value] : values) {
        config.Set(key, value);
    }
    return config;
}

} // namespace

TEST(TPortIOMap, RoutedPortsReachTheirBackendAndTheRestTheFake) {
    TVirtualClock clock;
    TPortIOMap map(std::make_shared<TFakePortIO>(clock));
    auto lpt = std::make_shared<TRecordingPortIO>();
    // Three ports from 0x378 cover 0x378 to 0x37A, so 0x37B and 0x79 go to the fake.
    map.Route(0x378, 3, lpt);
    EXPECT_EQ(map.ReadByte(0x379), 0x42);
    map.WriteByte(0x37A, 4);
    EXPECT_EQ(map.ReadByte(0x37B), 0xFF);
    map.WriteByte(0x79, 0x59);
    EXPECT_EQ(lpt->reads, std::vector<std::uint16_t>{0x379});
    EXPECT_EQ(lpt->writes, std::vector<std::uint16_t>{0x37A});
    ASSERT_EQ(map.Fake().Writes().size(), 1u);
    EXPECT_EQ(map.Fake().Writes()[0].Port, 0x79);
}

TEST(TPortIOMap, UnconfiguredMachineUsesTheFakeWithItsScript) {
    const PxTestFolder folder;
    const std::string script = folder.File("portio-script.txt");
    PxTestFolder::Write(script, "at 0 set 0x78 0x5A\n");
    TVirtualClock clock;
    // With no port settings, the map uses the fake, loaded with the IOSCRIPT file and timed by
    // this clock.
    auto map = TPortIOMap::FromConfig(Config({{"IOSCRIPT", script}}), &clock);
    EXPECT_EQ(map->ReadByte(0x78), 0x5A);
    // Ports the script never sets still read 0xFF.
    EXPECT_EQ(map->ReadByte(0x379), 0xFF);
}

TEST(TPortIOMap, ConfigurationErrorsAreClear) {
    struct Case {
        std::map<std::string, std::string> config;
        std::string text;
    } cases[] = {
        {{{"LPT1", "/dev/parportNoSuch9"}},
         "Parallel port device /dev/parportNoSuch9 does not exist"},
        {{{"LPT2", "/dev/null"}}, "Cannot open parallel port device /dev/null"},
        {{{"LPT2", "parport0"}}, "LPT2=parport0 is not understood"},
        {{{"IOPORTS", "yes"}}, "IOPORTS=yes is not understood"},
        {{{"IOSCRIPT", "/nonexistent/pps.txt"}}, "Port script /nonexistent/pps.txt cannot be read"},
    };
    for (const Case& c : cases) {
        try {
            TPortIOMap::FromConfig(Config(c.config));
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const EPortIOError& e) {
            EXPECT_NE(e.Message().find(c.text), std::string::npos) << e.Message();
        }
    }
}

TEST(TIopermPortIO, PortsBeyondTheIopermRangeAreRefusedUpFront) {
    try {
        // Four ports from 0x3FE span 0x3FE to 0x401, past the 0x3FF limit of Linux ioperm, and the
        // message must name that span.
        TIopermPortIO io({{0x3FE, 4}});
        ADD_FAILURE() << "accepted";
    } catch (const EPortIOError& e) {
        EXPECT_NE(e.Message().find("0x3FE-0x401"), std::string::npos) << e.Message();
    }
}

TEST(TPortAccess, BuildsFromTheMachineConfigurationAndRetriesAfterAFailure) {
    TMachineConfig::SetCurrent(Config({{"LPT1", "/dev/parportNoSuch9"}}));
    // Clearing the current access makes the next call build one from the configuration, which
    // fails here on the missing device.
    TPortAccess::SetCurrent(nullptr);
    EXPECT_THROW(TPortAccess::ReadByte(0x379), EPortIOError);

    // With an empty configuration the next call builds again and succeeds, so the failed build was
    // not kept.
    TMachineConfig::SetCurrent(TMachineConfig{});
    EXPECT_EQ(TPortAccess::ReadByte(0x379), 0xFF);
    TPortAccess::WriteByte(0x98, 26);
    auto* map = dynamic_cast<TPortIOMap*>(TPortAccess::Current().get());
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->Fake().Writes().size(), 1u);
    EXPECT_EQ(map->Fake().Writes()[0].Value, 26);

    // Both globals are reset so later tests start from a fresh configuration and access.
    TPortAccess::SetCurrent(nullptr);
    TMachineConfig::ResetCurrent();
}
