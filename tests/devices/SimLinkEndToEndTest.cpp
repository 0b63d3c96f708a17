/*
 * Runs the simulator link against a TReceiverSimulator over a pseudo-terminal, stepping the
 * virtual clock and the simulator by hand. Each test opens the port, lets a poll write the start
 * request, then sends epochs or raw text from the simulator and calls Deliver so the link reads
 * them. The fixture flies a synthetic track from a fixed start and records each RMC fix, checking
 * quality 2 and 8 satellites every time. notResponding counts the link's OnNotResponding calls.
 * When GPSSIM_PROGRAM is defined, one test drives the real simulator program instead.
 */
#include "devices/TSimCom.h"
#include "tests/devices/DevicesFixture.h"
#include "tools/gpssim/TNmeaDialect.h"
#include "tools/gpssim/TReceiverSimulator.h"
#include "tools/gpssim/TSyntheticFlight.h"

#include <csignal>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct TFix {
    double Latitude, Longitude;
};

// The simulator link on one end of a pseudo-terminal and a simulated NMEA
// receiver on the other, stepped by hand on the virtual clock.
class SimLinkEndToEnd : public DevicesTest {
protected:
    // The simulated receiver speaks GGA, RMC and ZDA each epoch at 38400 baud, the rate the link
    // starts at.
    SimLinkEndToEnd()
        : sim(std::make_unique<TNmeaDialect>(std::vector<std::string>{"GGA", "RMC", "ZDA"}),
              38400) {
        flight.StartTime = EncodeDateTime(2024, 5, 17, 10, 0, 0, 0);
        flight.Latitude = -33.9;
        flight.Longitude = 151.2;
        flight.Speed = 60;
        flight.Track = 30;
        flight.TurnRate = 3;
        // The link opens the slave side of the simulator's pseudo-terminal.
        link.SetDeviceName(sim.SlavePath());
        link.OnNotResponding = [this](TObject*) { ++notResponding; };
        link.StartReceiver();
        link.Decoder()->AddHandler(nmRMC, [this](TObject*) {
            fixes.push_back({link.Position.Latitude, link.Position.Longitude});
            // These are the same values the link holds before any fix, as
            // StartsAsTheSimulatedReceiverOnCom1 shows.
            EXPECT_EQ(link.Position.Quality, 2);
            EXPECT_EQ(link.Position.GpsSatellites, 8);
        });
    }

    // Polls until the bytes the simulator sent have been read.
    void Deliver() {
        // One Poll may not take everything that is waiting, so polling repeats until Poll returns
        // false.
        ASSERT_TRUE(WaitReadable(link));
        while (link.Poll()) {
        }
    }

    TReceiverSimulator sim;
    TSyntheticFlight flight;
    // Members are destroyed in reverse order, so the link goes before the simulator whose terminal
    // it holds open.
    TSimCom link{nullptr};
    std::vector<TFix> fixes;
    int notResponding = 0;
};

} // namespace

TEST_F(SimLinkEndToEnd, TheStartRequestIsAnsweredAndFixesArrive) {
    ASSERT_TRUE(link.OpenPortAndPurge());
    EXPECT_EQ(link.ActualBaudRate(), 38400u);
    link.Poll(); // writes the start request
    // The start request is queued and stays queued until it is acknowledged.
    ASSERT_EQ(link.CommandCount(), 1u);
    std::vector<std::string> heard;
    // Gives the simulator up to about 200 ms of real time to read the request off the line.
    for (int i = 0; i < 200 && heard.empty(); ++i) {
        heard = sim.ServiceInput();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(heard, (std::vector<std::string>{TSimCom::StartRequest}));

    // Five epochs 200 ms apart, at flight times 0, 0.2, 0.4, 0.6 and 0.8 s; SendEpoch returns the
    // number of bytes written.
    for (int epoch = 0; epoch < 5; ++epoch) {
        clock.Advance(200);
        ASSERT_GT(sim.SendEpoch(flight.At(epoch * 0.2)), 0u);
        Deliver();
    }
    EXPECT_EQ(link.CommandCount(), 0u); // the first RMC acknowledged the request
    ASSERT_EQ(fixes.size(), 5u);
    for (int epoch = 0; epoch < 5; ++epoch) {
        const TSimFix want = flight.At(epoch * 0.2);
        EXPECT_NEAR(fixes[epoch].Latitude, want.Latitude, 1e-6);
        EXPECT_NEAR(fixes[epoch].Longitude, want.Longitude, 1e-6);
    }
    // Five seconds without new data still raise no not-responding report, because the queue is
    // empty.
    clock.Advance(5000);
    link.Poll();
    EXPECT_EQ(notResponding, 0);
}

TEST_F(SimLinkEndToEnd, AReceiverAnswerAcknowledgesTheCommand) {
    // A scripted answer instead of regular output: the reply to the start
    // request is what acknowledges it.
    sim.AddAnswer("No Command", TNmeaDialect::Sentence(
                                    "GPRMC,100000.00,A,3354.00000,S,15112.00000,E,,,170524,,"));
    ASSERT_TRUE(link.OpenPortAndPurge());
    link.Poll();
    for (int i = 0; i < 200 && sim.ServiceInput().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Deliver();
    EXPECT_EQ(link.CommandCount(), 0u);
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_NEAR(fixes[0].Latitude, -33.9, 1e-9);
}

TEST_F(SimLinkEndToEnd, LinesSplitAtRandomBytesDecodeTheSame) {
    ASSERT_TRUE(link.OpenPortAndPurge());
    std::string text;
    std::vector<TSimFix> sent;
    // Forty epochs one second apart, joined into one text.
    for (int epoch = 0; epoch < 40; ++epoch) {
        sent.push_back(flight.At(epoch));
        text += sim.Dialect().EpochText(sent.back());
    }
    // A fixed seed makes the split points the same on every run.
    std::mt19937 random(20240517);
    std::uniform_int_distribution<std::size_t> size(1, 90);
    for (std::size_t at = 0; at < text.size();) {
        // Pieces of 1 to 90 bytes, with the last one clipped to what remains; each piece is
        // delivered on its own.
        const std::size_t n = std::min(size(random), text.size() - at);
        ASSERT_EQ(sim.Send(text.substr(at, n)), n);
        at += n;
        Deliver();
    }
    ASSERT_EQ(fixes.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_NEAR(fixes[i].Latitude, sent[i].Latitude, 1e-6) << i;
        EXPECT_NEAR(fixes[i].Longitude, sent[i].Longitude, 1e-6) << i;
    }
}

TEST_F(SimLinkEndToEnd, LinesWithBadChecksumsAreDroppedAndCounted) {
    ASSERT_TRUE(link.OpenPortAndPurge());
    int good = 0;
    // Epochs 0, 3, 6 and 9 get a bad checksum digit, epochs 1, 4, 7 and 10 a changed field, and
    // epochs 2, 5, 8 and 11 stay intact. That gives good = 4 fixes and 8 bad-checksum counts.
    for (int epoch = 0; epoch < 12; ++epoch) {
        std::string rmc = TNmeaDialect::Sentence(
            "GPRMC,100000.00,A,3354.00000,S,15112.00000,E,1.0,2.0,170524,,,A");
        if (epoch % 3 == 0) {
            rmc[rmc.size() - 3] ^= 0x01; // one checksum digit off
        } else if (epoch % 3 == 1) {
            rmc[20] = '7'; // a field changed on the way
        } else {
            ++good;
        }
        sim.Send(rmc);
        Deliver();
    }
    EXPECT_EQ(fixes.size(), static_cast<std::size_t>(good));
    EXPECT_EQ(link.Decoder()->BadChecksumCount(), 8u);
}

TEST_F(SimLinkEndToEnd, TheQueueRetriesThenReportsASilentReceiver) {
    // The link still opens at 38400, so the request and the replies are garbled in both
    // directions.
    sim.SetBaud(9600); // the receiver talks at another rate: nothing gets through
    ASSERT_TRUE(link.OpenPortAndPurge());
    link.Poll();
    // Steps of 1001 ms of virtual time. After the first step the request is sent again, and after
    // the second the link reports once that the receiver is not responding.
    clock.Advance(1001);
    link.Poll(); // second try
    EXPECT_EQ(notResponding, 0);
    // Confirms that the epoch has text, so the 0 below means the bytes were lost, not that there
    // was nothing to send.
    ASSERT_GT(sim.Dialect().EpochText(flight.At(0)).size(), 0u);
    EXPECT_EQ(sim.SendEpoch(flight.At(0)), 0u); // its fixes never reach the link
    clock.Advance(1001);
    link.Poll();
    EXPECT_EQ(notResponding, 1);
    EXPECT_TRUE(fixes.empty());

    // Real time for the bytes written at the wrong rate to reach the simulator before it services
    // its input.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim.ServiceInput();
    EXPECT_TRUE(sim.ReceivedLines().empty()); // both tries were lost at the wrong rate
    // Both tries arrived only as ignored bytes, so more than twice the request's length was
    // ignored.
    EXPECT_GT(sim.IgnoredBytes(), 2 * std::string(TSimCom::StartRequest).size());
}

#ifdef GPSSIM_PROGRAM
TEST(SimulatorProgram, FeedsTheSimulatorLinkInRealTime) {
    // The real program, paced by the real clock; the link polls as the serial
    // tick would until three fixes have come.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The child's standard output goes into the pipe. If execl fails, the child exits with 127 and
    // the parent reads no banner.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        ::execl(GPSSIM_PROGRAM, GPSSIM_PROGRAM, "--hz", "20", "--duration", "20", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string banner;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        banner += c;
    }
    ::close(out[0]);
    // The last word of the banner's first line is taken as the device path, and it must start with
    // "/dev/".
    const std::string path = banner.substr(banner.rfind(' ') + 1);
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << banner;

    // Installs an application and a GPS clock for the link, and restores the previous application
    // at the end.
    TApplication app;
    TApplication* previousApp = Application;
    Application = &app;
    TGlobalsScope globals;
    TGPSClock gpsClock;
    globals->GPSClock = &gpsClock;
    int fixes = 0;
    {
        TSimCom link(nullptr);
        link.SetDeviceName(path);
        link.StartReceiver();
        link.Decoder()->AddHandler(nmRMC, [&](TObject*) { ++fixes; });
        ASSERT_TRUE(link.OpenPortAndPurge());
        // At most 200 ticks of 50 ms, about 10 s of real time, stopping after three fixes.
        for (int tick = 0; tick < 200 && fixes < 3; ++tick) {
            link.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(link.CommandCount(), 0u);
        EXPECT_NEAR(link.Position.Latitude, 52.0, 0.01);
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    globals->GPSClock = nullptr;
    Application = previousApp;
    EXPECT_GE(fixes, 3);
}
#endif

TEST(SimCom, StartsAsTheSimulatedReceiverOnCom1) {
    TSimCom link(nullptr);
    EXPECT_EQ(link.DeviceName(), "Com1");
    EXPECT_EQ(link.BaudRate(), br38400);
    EXPECT_EQ(link.FinalBaudRate, br38400);
    EXPECT_EQ(link.Position.Quality, 2);
    EXPECT_EQ(link.Position.GpsSatellites, 8);
    EXPECT_FLOAT_EQ(link.Position.Hdop, 1.0f);
    EXPECT_DOUBLE_EQ(link.Position.HeightSD, 1.0);
    // A latitude below -90 marks that there is no position yet.
    EXPECT_LT(link.Position.Latitude, -90.0); // no position yet
}
