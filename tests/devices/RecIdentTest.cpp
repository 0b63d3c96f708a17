/*
 * Checks TRecIdentCom, which probes a port and names the receiver class from the first reply whose
 * checksum holds. One test feeds NovAtel lines directly; a parameterized test runs each simulator
 * dialect at 9,600 or 38,400 baud and expects the class to be found and the port closed. The
 * 38,400 case needs ProbeAtFinalBaudrate after the first probes go unanswered.
 */
#include "devices/TRecIdentCom.h"
#include "tests/devices/ReceiverLinkFixture.h"
#include "tools/gpssim/TSimDialects.h"
#include "tools/gpssim/TSimText.h"

namespace {

class RecIdentLink : public ReceiverLinkTest {
protected:
    RecIdentLink() {
        link.OnIdentified = [this](TObject*) { ++identified; };
        // StartReceiver queues the probes; no port is opened in this fixture.
        link.StartReceiver();
    }

    TRecIdentCom link{nullptr};
    int identified = 0;
};

TEST_F(RecIdentLink, OnlyTheFirstGoodAnswerNamesTheReceiver) {
    const std::string bestPos =
        NovatelLine("BESTPOSA,COM1,0,31.0,FINESTEERING,2100,345600.000,00040000,5615,1541;"
                    "SOL_COMPUTED,SINGLE,49.2,-122.7,150.0,-16.27,WGS84,0.5,0.5,0.5,\"\","
                    "0,0,8,8,8,8,0,01,0,EF");
    const std::string insPva =
        NovatelLine("INSPVAA,COM1,0,31.5,FINESTEERING,2100,345600.000,00000000,54e2,1541;2100,"
                    "345600.000,49.2,-122.7,150.0,1.0,2.0,0.5,0.0,0.0,30.0,INS_SOLUTION_GOOD");
    std::string garbled = insPva;
    // Latitude 49.2 becomes 79.2, so the CRC fails.
    garbled[garbled.find("49.2")] = '7';

    EXPECT_TRUE(Feed(link, garbled)) << "recognised as a line, but its CRC fails";
    EXPECT_EQ(identified, 0);
    EXPECT_EQ(link.ResultClass, TReceiverClass::None);

    // The INS line arrives first, so it decides the class and sets ResultIsIns; the later BESTPOS
    // line does not raise OnIdentified again.
    Feed(link, insPva);
    Feed(link, bestPos);
    EXPECT_EQ(identified, 1);
    EXPECT_EQ(link.ResultClass, TReceiverClass::Novatel4);
    EXPECT_TRUE(link.ResultIsIns) << "the INS log came first";
    EXPECT_FALSE(link.Awaiting);
    // Once identified, the link drops its queued probes and stops awaiting.
    EXPECT_EQ(link.CommandCount(), 0u) << "the remaining probes are dropped";
}

// Each supported receiver, answering at 9,600 baud, is recognised from the
// first burst of probes; at 38,400 only after the probes at the final rate.
struct TDialectCase {
    const char* Dialect;
    uint32_t Baud;
    TReceiverClass Expected;
};

class RecIdentDialect : public ReceiverLinkTest,
                        public ::testing::WithParamInterface<TDialectCase> {};

TEST_P(RecIdentDialect, TheAnsweringReceiverIsIdentifiedAndThePortClosed) {
    const TDialectCase c = GetParam();
    TReceiverSimulator sim(MakeSimDialect(c.Dialect), c.Baud);
    TSyntheticFlight flight;
    flight.Latitude = 49.2;
    flight.Longitude = -122.7;
    TRecIdentCom link{nullptr};
    int identified = 0;
    link.OnIdentified = [&](TObject*) { ++identified; };
    link.SetDeviceName(sim.SlavePath());
    ASSERT_TRUE(link.OpenPortAndPurge());
    link.StartReceiver();
    // Flies until the answer closed the port (no more bytes can come then).
    double flown = 0;
    // Probes in 0.05 s steps for up to 4 s, stopping at the first identification, since the port
    // is closed then.
    auto probe = [&] {
        for (double end = flown + 4; flown < end && identified == 0;)
            Fly(link, sim, flight, 0.05, flown);
    };
    probe();
    if (c.Baud != 9600) {
        EXPECT_EQ(identified, 0) << "nothing is heard at the wrong rate";
        // A receiver at 38,400 is not heard in the first probes, so the probes are repeated at the
        // final rate.
        link.ProbeAtFinalBaudrate();
        probe();
    }
    EXPECT_EQ(identified, 1);
    EXPECT_EQ(link.ResultClass, c.Expected);
    EXPECT_FALSE(link.ResultIsIns);
    // The identifying link closes its port.
    EXPECT_FALSE(link.IsOpened);
}

INSTANTIATE_TEST_SUITE_P(Receivers, RecIdentDialect,
                         ::testing::Values(TDialectCase{"novatel4", 9600, TReceiverClass::Novatel4},
                                           TDialectCase{"novatel3", 9600, TReceiverClass::Novatel},
                                           TDialectCase{"javad", 9600, TReceiverClass::Javad},
                                           TDialectCase{"ashtech", 9600, TReceiverClass::Ashtec},
                                           TDialectCase{"novatel4", 38400,
                                                        TReceiverClass::Novatel4}),
                         [](const ::testing::TestParamInfo<TDialectCase>& info) {
                             // Names each case by dialect and baud, so the two novatel4 cases get
                             // distinct names.
                             return std::string(info.param.Dialect) + "_" +
                                    std::to_string(info.param.Baud);
                         });

} // namespace
