/*
 * Drives TSerialPort against a TPseudoTerminal. Bytes must pass unchanged both ways, reads must
 * not block, and input must be purgeable. Baud changes must reach the far side, falling back to
 * the nearest termios rate. Writes queue what the driver refuses, up to a limit, NUL stripping
 * must work, and failed opens raise ESerialError with an errno code and a message naming the
 * device. COM names resolve through a TMachineConfig that each test starts out empty.
 */
#include "platform/serial/TSerialPort.h"

#include "platform/os/TMachineConfig.h"
#include "platform/serial/ESerialError.h"
#include "tests/platform/paradox/PxTestFolder.h"
#include "tests/platform/serial/TPseudoTerminal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads from the port until `count` bytes came or nothing arrives for 2 s.
std::string ReadFromPort(TSerialPort& port, std::size_t count) {
    std::string got;
    char buffer[512];
    while (got.size() < count) {
        // Read returns 0 on an idle line instead of blocking, so the helper waits on the port's
        // descriptor before trying again.
        std::size_t n = port.Read(buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, n);
            continue;
        }
        pollfd p{port.Handle(), POLLIN, 0};
        // A poll timeout or error ends the loop and returns what came, so a short result shows up
        // in the comparison.
        if (::poll(&p, 1, 2000) <= 0) {
            break;
        }
    }
    return got;
}

// No test sees the machine's own configuration.
class SerialPort : public ::testing::Test {
protected:
    // An empty configuration maps no COM names, so a COM name resolves only when a test installs a
    // mapping itself. TearDown undoes the override with ResetCurrent.
    void SetUp() override { TMachineConfig::SetCurrent(TMachineConfig{}); }
    void TearDown() override { TMachineConfig::ResetCurrent(); }
};

// The length 19 is given explicitly so the embedded NUL is kept. CR LF, NUL, 0xFF, 0x11, 0x13,
// 0x7F and 0x03 are bytes that a cooked or flow-controlled line would alter or swallow.
const std::string kAwkwardBytes("$GPZDA\r\n\0\xff\x11\x13\x7f\x03 end\n", 19);

} // namespace

TEST_F(SerialPort, CarriesBytesUnchangedBothWays) {
    TPseudoTerminal far;
    TSerialPort port;
    port.Open(far.SlavePath());

    far.Send(kAwkwardBytes);
    EXPECT_EQ(ReadFromPort(port, kAwkwardBytes.size()), kAwkwardBytes);

    EXPECT_EQ(port.Write(kAwkwardBytes.data(), kAwkwardBytes.size()), kAwkwardBytes.size());
    EXPECT_EQ(far.Receive(kAwkwardBytes.size()), kAwkwardBytes);
}

TEST_F(SerialPort, ReadOnIdleLineReturnsNothingAtOnceAndPurgeDropsInput) {
    TPseudoTerminal far;
    TSerialPort port;
    port.Open(far.SlavePath());
    char buffer[16];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);

    far.Send("stale data");
    // Data reaches the slave side asynchronously, so the test waits up to 200 × 5 ms = 1 s for all
    // 10 bytes to show in BytesWaiting.
    for (int i = 0; i < 200 && port.BytesWaiting() < 10; ++i) {
        ::usleep(5000);
    }
    EXPECT_EQ(port.BytesWaiting(), 10u);
    port.PurgeInput();
    EXPECT_EQ(port.BytesWaiting(), 0u);
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
}

TEST_F(SerialPort, BaudChangeOnOpenPortIsSeenByTheOtherSide) {
    TPseudoTerminal far;
    TSerialPort port;
    TSerialSettings settings;
    settings.BaudRate = 9600;
    // Configure works before Open, and the rate it reports is the one the far end then sees.
    EXPECT_EQ(port.Configure(settings).BaudRate, 9600u);
    port.Open(far.SlavePath());

    // A pseudo-terminal keeps the rate but forces 8 data bits without parity,
    // so framing is checked on the mapping alone.
    termios seen{};
    ASSERT_EQ(::tcgetattr(far.Master(), &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), B9600);

    // SetBaudRate on an open port changes the line at once and returns the rate actually used.
    EXPECT_EQ(port.SetBaudRate(115200), 115200u);
    ASSERT_EQ(::tcgetattr(far.Master(), &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), B115200);

    // A rate termios lacks falls back to the nearest one and says so.
    EXPECT_EQ(port.SetBaudRate(56000), 57600u);
    ASSERT_EQ(::tcgetattr(far.Master(), &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), B57600);
    // The stored settings keep the requested 56000 while the line runs at 57600.
    EXPECT_EQ(port.Settings().BaudRate, 56000u);
}

TEST_F(SerialPort, WriteQueuesWhatTheDriverCannotTakeAndLosesNothing) {
    TPseudoTerminal far;
    TSerialPort port;
    // A limit of 1,048,576 bytes lets the queue hold everything from the 300,000-byte write that
    // the driver does not accept.
    port.SetOutputQueueLimit(1 << 20);
    port.Open(far.SlavePath());
    std::string big;
    for (int i = 0; i < 300000; ++i) {
        big.push_back(static_cast<char>('A' + i % 26));
    }
    // The far end reads nothing yet, so the driver's buffer fills up and the rest queues.
    ASSERT_EQ(port.Write(big.data(), big.size()), big.size());
    EXPECT_GT(port.OutputPending(), 0u);

    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < big.size() && std::chrono::steady_clock::now() < deadline) {
        // FlushOutput moves queued bytes on as the far side drains the driver, and each 20 ms
        // Receive frees room. The 20 s deadline ends the loop if progress stops.
        port.FlushOutput();
        got += far.Receive(big.size() - got.size(), 20);
    }
    EXPECT_EQ(got.size(), big.size());
    // EXPECT_TRUE on the comparison avoids printing two 300,000-byte strings on failure.
    EXPECT_TRUE(got == big);
    EXPECT_EQ(port.OutputPending(), 0u);
}

TEST_F(SerialPort, QueueLimitBoundsWhatWriteTakes) {
    TPseudoTerminal far;
    TSerialPort port;
    port.SetOutputQueueLimit(10);
    port.Open(far.SlavePath());
    std::string big(200000, 'x');
    // Nobody reads the far side, so the driver fills up and the queue stops at
    // its limit. (A second write is not checked: the pseudo-terminal moves its
    // buffer on asynchronously, so it may take a few more bytes at any time.)
    std::size_t taken = port.Write(big.data(), big.size());
    // With only 10 bytes of queue, Write returns a count short of the 200,000 offered.
    EXPECT_LT(taken, big.size());
    port.PurgeOutput();
    EXPECT_EQ(port.OutputPending(), 0u);
}

TEST_F(SerialPort, NullStripDropsReceivedNulBytes) {
    TPseudoTerminal far;
    TSerialPort port;
    TSerialSettings settings;
    settings.NullStrip = true;
    port.Configure(settings);
    port.Open(far.SlavePath());
    // Three NULs, two of them adjacent, must all be dropped, leaving 3 of the 6 bytes.
    far.Send(std::string("a\0b\0\0c", 6));
    EXPECT_EQ(ReadFromPort(port, 3), "abc");
}

TEST_F(SerialPort, OpenFailuresNameTheDeviceAndTheCause) {
    TPseudoTerminal far;
    TSerialPort holder;
    // holder keeps the slave open, so opening the same path again must fail with EBUSY.
    holder.Open(far.SlavePath());

    const PxTestFolder folder;
    const std::string regular = folder.File("serial-not-a-device");
    // An empty regular file gives the ENOTTY case for a path that exists but is no device.
    PxTestFolder::Write(regular, "");

    struct Case {
        std::string name;
        int code;
        std::string text;
    } cases[] = {
        {"/dev/ttyNoSuchPort7", ENOENT, "Serial device /dev/ttyNoSuchPort7 does not exist"},
        {far.SlavePath(), EBUSY, "is in use by another program"},
        {"/dev/null", ENOTTY, "/dev/null is not a serial device"},
        {regular, ENOTTY, "is not a serial device"},
        {"COM4", ENODEV, "COM4 is not mapped to a device in the machine configuration"},
        {"ttyS0", EINVAL, "neither a COM port name nor a device path"},
    };
    // Only part of each message is matched where the path differs per run. After every failed Open
    // the port must be closed.
    for (const Case& c : cases) {
        TSerialPort port;
        try {
            port.Open(c.name);
            ADD_FAILURE() << c.name << " opened";
        } catch (const ESerialError& e) {
            EXPECT_EQ(e.Code(), c.code) << c.name;
            EXPECT_NE(e.Message().find(c.text), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(SerialPort, ComNameOpensTheDeviceTheMachineConfigurationMapsAndFreesItOnClose) {
    TPseudoTerminal far;
    // FromText reads 'COMn=path' lines, and installing the result as current lets Open resolve
    // COM2.
    TMachineConfig::SetCurrent(TMachineConfig::FromText("COM2=" + far.SlavePath() + "\n"));
    TSerialPort port;
    // The COM name matches regardless of case.
    port.Open("Com2");
    EXPECT_EQ(port.DevicePath(), far.SlavePath());
    // Close frees the device, so a second port can open the same mapped COM2 below.
    port.Close();
    EXPECT_FALSE(port.IsOpen());

    TSerialPort again;
    // The \\.\COM2 spelling resolves through the same mapping; COM3 has none and raises.
    EXPECT_NO_THROW(again.Open("\\\\.\\COM2"));
    EXPECT_THROW(TSerialPort().Open("COM3"), ESerialError);
}

TEST_F(SerialPort, ModemLinesAreReportedAbsentOnAPseudoTerminal) {
    TPseudoTerminal far;
    TSerialPort port;
    port.Open(far.SlavePath());
    // A pseudo-terminal has no modem lines, so ModemStatus is empty and SetDtr reports false
    // instead of throwing.
    EXPECT_FALSE(port.ModemStatus().has_value());
    EXPECT_FALSE(port.SetDtr(true));
}
