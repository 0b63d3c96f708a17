/*
 * Tests the flow and pellet controller links against a pseudo-terminal that the fixture maps to
 * COM2, on a virtual clock. TFlowCom opens its port and gets a decoder named Flow, even in
 * simulator mode with no port. It queues a status request that Poll never sends. TPelletFlowComm
 * opens COM2 at 115200 and writes rate commands. Open failures go to OnOpenFailed, and the pellet
 * port's baud table is checked on its own.
 */
#include "devices/TFlowCom.h"
#include "devices/TPelletFlowComm.h"
#include "tests/devices/InstrumentFixture.h"

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <utility>

namespace {

class Controllers : public InstrumentTest {
protected:
    // Port 2 is the default of both links: flow.Port() is 2 and pellet.Port is "COM2".
    Controllers() : InstrumentTest(2) {}
};

} // namespace

TEST_F(Controllers, TheFlowLinkOnlyHoldsItsPortOpen) {
    TFlowCom flow(nullptr);
    int notResponding = 0;
    flow.OnNotResponding = [&](TObject*) { ++notResponding; };
    EXPECT_EQ(flow.Port(), 2);
    flow.StartReceiver();
    ASSERT_TRUE(flow.IsOpened);
    EXPECT_EQ(far.LinkBaud(), 9600u);
    ASSERT_NE(flow.Decoder(), nullptr);
    EXPECT_EQ(flow.Decoder()->Name(), "Flow");
    EXPECT_EQ(flow.CommandCount(), 1u); // the status request, queued

    // Polling never sends the request, never reads a reply, never times out.
    far.Write("$DS,1,2,3,4,5,6,7,8\r\n");
    // A reply waits on the pty for twelve virtual seconds, yet Poll returns false every time and
    // nothing is written back.
    for (int second = 0; second < 12; ++second) {
        EXPECT_FALSE(flow.Poll());
        clock.Advance(1000);
    }
    // The real sleep gives any written bytes time to reach the far end before Read looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a moment for stray bytes
    EXPECT_EQ(far.Read(), "");
    EXPECT_FALSE(flow.CommandWritten);
    EXPECT_EQ(notResponding, 0);
}

TEST_F(Controllers, TheFlowLinkCountsAsOpenInSimulatorMode) {
    globals->SimulatorMode = true;
    // Loading the sandbox's plain configuration drops the COM2 mapping the fixture made.
    TMachineConfig::SetCurrent(sandbox.Config()); // no COM2 at all
    TFlowCom flow(nullptr);
    int failures = 0;
    flow.OnOpenFailed = [&](TObject*) { ++failures; };
    flow.StartReceiver();
    EXPECT_TRUE(flow.IsOpened);
    EXPECT_NE(flow.Decoder(), nullptr);
    EXPECT_EQ(failures, 0);

    // Outside it, a port that does not open is reported and gets no decoder.
    globals->SimulatorMode = false;
    TFlowCom closed(nullptr);
    closed.OnOpenFailed = [&](TObject*) { ++failures; };
    closed.StartReceiver();
    EXPECT_FALSE(closed.IsOpened);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(closed.Decoder(), nullptr);
}

TEST_F(Controllers, ThePelletPortSendsRateCommands) {
    TPelletFlowComm pellet(nullptr);
    EXPECT_EQ(pellet.Port, "COM2");
    EXPECT_EQ(static_cast<int>(pellet.BaudRate), 13);
    ASSERT_TRUE(pellet.OpenPort());
    EXPECT_EQ(far.LinkBaud(), 115200u);

    const std::string command = TPelletFlowComm::RateCommand(-10);
    // The 32-bit two's complement of the rate appears as eight hex digits between "D4" and "X":
    // -10 is FFFFFFF6, 250 is 000000FA and INT32_MIN is 80000000, 11 bytes in all.
    EXPECT_EQ(command, "D4FFFFFFF6X");
    EXPECT_EQ(pellet.Write(command.data(), static_cast<int32_t>(command.size())), 11);
    EXPECT_EQ(ReadFar(11), "D4FFFFFFF6X");
    EXPECT_EQ(TPelletFlowComm::RateCommand(250), "D4000000FAX");
    EXPECT_EQ(TPelletFlowComm::RateCommand(INT32_MIN), "D480000000X");

    pellet.Close();
    // After Close, Write returns -1.
    EXPECT_EQ(pellet.Write(command.data(), 11), -1);
}

TEST_F(Controllers, APelletPortThatWillNotOpenIsReported) {
    TPelletFlowComm pellet(nullptr);
    int failures = 0;
    pellet.OnOpenFailed = [&](TObject* sender) {
        EXPECT_EQ(sender, &pellet);
        ++failures;
    };
    pellet.Port = "COM7"; // not mapped
    EXPECT_FALSE(pellet.OpenPort());
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(pellet.Connected());
    // The failure also reaches the debug hook, naming the port.
    EXPECT_TRUE(DebugSaid("COM7"));
}

// The pellet port's rates come after a custom rate, which opens at 9,600.
TEST(PelletPortRates, FollowTheirOwnOrder) {
    const std::pair<TComPortBaudRate, uint32_t> cases[] = {
        {TComPortBaudRate::brCustom, 9600},  {TComPortBaudRate::br110, 110},
        {TComPortBaudRate::br9600, 9600},    {TComPortBaudRate::br14400, 14400},
        {TComPortBaudRate::br56000, 56000},  {TComPortBaudRate::br115200, 115200},
        {TComPortBaudRate::br256000, 256000}};
    for (const auto& [rate, baud] : cases)
        EXPECT_EQ(TCustomComPort::RateOf(rate), baud) << static_cast<int>(rate);
    // A value outside the enum, 200, falls back to 9600, like brCustom.
    EXPECT_EQ(TCustomComPort::RateOf(static_cast<TComPortBaudRate>(200)), 9600u);
}
