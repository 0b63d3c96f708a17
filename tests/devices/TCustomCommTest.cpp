#include "devices/TComm.h"
#include "platform/os/TMachineConfig.h"
#include "platform/serial/TTermiosMapping.h"
#include "tests/devices/DevicesFixture.h"
#include "tools/gpssim/TPtyMaster.h"

#include <string>
#include <termios.h>

namespace {

class SerialComponent : public DevicesTest {
protected:
    // The line's rate as the far end sees it.
    uint32_t LineRate() const { return far.LinkBaud(); }

    // Sets the line's rate from the far end, behind the component's back.
    void ForceLineRate(speed_t speed) {
        termios tio{};
        ASSERT_EQ(::tcgetattr(far.Fd(), &tio), 0);
        ::cfsetspeed(&tio, speed);
        ASSERT_EQ(::tcsetattr(far.Fd(), TCSANOW, &tio), 0);
    }

    TPtyMaster far;
    TComm comm{nullptr};
};

} // namespace

TEST_F(SerialComponent, OpensWithItsSettingsAndChangesThemWhileOpen) {
    comm.SetDeviceName(far.SlavePath());
    ASSERT_TRUE(comm.OpenPort(false));
    EXPECT_TRUE(comm.IsOpened);
    EXPECT_EQ(comm.ActualBaudRate(), 9600u);
    EXPECT_EQ(LineRate(), 9600u);
    EXPECT_TRUE(comm.OpenPort(false)); // already open: untouched

    comm.SetBaudRate(br38400);
    EXPECT_EQ(LineRate(), 38400u);

    // Setting the current value does not rewrite the line; a change does.
    ForceLineRate(B4800);
    comm.SetBaudRate(br38400);
    EXPECT_EQ(LineRate(), 4800u);
    comm.SetParity(paEven);
    EXPECT_EQ(LineRate(), 38400u);

    comm.Close();
    EXPECT_FALSE(comm.IsOpened);
    comm.SetBaudRate(br115200); // kept for the next open
    ASSERT_TRUE(comm.OpenPort(false));
    EXPECT_EQ(LineRate(), 115200u);
}

TEST_F(SerialComponent, ComNamesGoThroughTheMachineConfiguration) {
    comm.SetPort(3);
    EXPECT_EQ(comm.DeviceName(), "Com3");
    EXPECT_EQ(comm.Port(), 3);
    EXPECT_FALSE(comm.OpenPort(true)); // COM3 is not mapped
    EXPECT_TRUE(DebugSaid("CreateHandle Failed in Async32_1"));

    TMachineConfig config = sandbox.Config();
    config.Set("COM3", far.SlavePath());
    TMachineConfig::SetCurrent(config);
    EXPECT_TRUE(comm.OpenPort(true));
}

TEST_F(SerialComponent, ARateLinuxLacksFallsBackAndIsNoted) {
    comm.SetDeviceName(far.SlavePath());
    comm.SetBaudRate(br14400);
    ASSERT_TRUE(comm.OpenPort(false));
    EXPECT_EQ(comm.ActualBaudRate(), 9600u); // nearest standard rate, the lower on a tie
    EXPECT_EQ(LineRate(), 9600u);
    const std::string notes = sandbox.ReadFile("C/Kestrix/Diagnostic.txt");
    EXPECT_NE(notes.find("14400"), std::string::npos) << notes;
    EXPECT_TRUE(DebugSaid("14400"));

    // The same note is written once per port, not on every change.
    comm.SetParity(paOdd);
    EXPECT_EQ(sandbox.ReadFile("C/Kestrix/Diagnostic.txt"), notes);
}

TEST_F(SerialComponent, ReadsAndWritesNeverWaitNorRaise) {
    char buffer[64];
    EXPECT_EQ(comm.Read(buffer, sizeof buffer), -1); // closed
    EXPECT_EQ(comm.Write("x", 1), -1);

    comm.SetDeviceName(far.SlavePath());
    ASSERT_TRUE(comm.OpenPort(false));
    EXPECT_EQ(comm.Read(buffer, sizeof buffer), 0); // idle line: nothing, at once

    // Far more than the line holds: every byte still arrives, in order.
    std::string sent;
    for (int i = 0; sent.size() < 40000; ++i) {
        sent += "$CMD," + std::to_string(i) + "\r\n";
    }
    for (std::size_t at = 0; at < sent.size(); at += 1000) {
        const std::string piece = sent.substr(at, 1000);
        ASSERT_EQ(comm.Write(piece.data(), static_cast<int32_t>(piece.size())),
                  static_cast<int32_t>(piece.size()));
    }
    std::string received;
    for (int idle = 0; received.size() < sent.size() && idle < 2000; ++idle) {
        comm.Read(buffer, sizeof buffer); // also hands queued bytes to the driver
        const std::string got = far.Read();
        received += got;
        if (got.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(received, sent);
}
