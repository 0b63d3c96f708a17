/*
 * Tests how TSerialSettings become a termios. Rates without a termios constant fall back to the
 * nearest one and add a note. Framing, parity and flow options set the matching flags on a raw
 * line. Options Linux lacks are approximated with notes or refused with ESerialError. A last test
 * checks that TSerialNames::ComNumber extracts the port number from a COM name.
 */
#include "platform/serial/TTermiosMapping.h"

#include "platform/serial/ESerialError.h"
#include "platform/serial/TSerialNames.h"

#include <gtest/gtest.h>

TEST(TTermiosMapping, RatesTermiosLacksFallBackToTheNearestAndSaySo) {
    struct Case {
        std::uint32_t wanted, used;
    } cases[] = {{110, 110},       {9600, 9600},     {14400, 9600},   {56000, 57600},
                 {115200, 115200}, {128000, 115200}, {256000, 230400}};
    // 14400 lies exactly midway between 9600 and 19200 and resolves to the lower rate. 56000 goes
    // up to 57600, and 128000 and 256000 go to the closer 115200 and 230400. A note appears
    // exactly when the rate changed.
    for (const Case& c : cases) {
        TSerialSettings s;
        s.BaudRate = c.wanted;
        termios tio{};
        TSerialApplied applied = TTermiosMapping::Apply(s, tio);
        EXPECT_EQ(applied.BaudRate, c.used) << c.wanted;
        EXPECT_EQ(cfgetospeed(&tio), TTermiosMapping::SpeedOf(c.used)) << c.wanted;
        EXPECT_EQ(applied.Notes.empty(), c.wanted == c.used) << c.wanted;
    }
}

TEST(TTermiosMapping, FramingParityAndFlowControlBecomeTermiosFlags) {
    termios tio{};
    // Canonical mode, echo and output processing are set first, so the test sees Apply clear them
    // into raw mode with VMIN and VTIME at 0.
    tio.c_lflag = ICANON | ECHO;
    tio.c_oflag = OPOST;
    TSerialSettings s;
    s.DataBits = 7;
    // Mark parity shows as PARENB, PARODD and CMSPAR together.
    s.Parity = TSerialParity::Mark;
    s.StopBits = TSerialStopBits::Two;
    s.OutxCtsFlow = true;
    s.OutX = true;
    s.InX = true;
    s.TxContinueOnXoff = true;
    s.ParityCheck = true;
    TSerialApplied applied = TTermiosMapping::Apply(s, tio);
    EXPECT_TRUE(applied.Notes.empty());
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR),
              static_cast<tcflag_t>(PARENB | PARODD | CMSPAR));
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_TRUE(tio.c_cflag & CRTSCTS);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK), static_cast<tcflag_t>(IXON | IXOFF | INPCK));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST(TTermiosMapping, WhatLinuxCannotDoIsApproximatedOrRefused) {
    TSerialSettings s;
    s.StopBits = TSerialStopBits::OneAndHalf;
    s.RtsControl = TSerialRtsControl::Toggle;
    s.OutxDsrFlow = true;
    termios tio{};
    TSerialApplied applied = TTermiosMapping::Apply(s, tio);
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    // 1.5 stop bits become two, and each of the three unsupported options adds one note.
    EXPECT_EQ(applied.Notes.size(), 3u);

    s = TSerialSettings{};
    s.DataBits = 4;
    // Four data bits and a zero baud rate have no termios form and raise ESerialError.
    EXPECT_THROW(TTermiosMapping::Apply(s, tio), ESerialError);
    s.DataBits = 8;
    s.BaudRate = 0;
    EXPECT_THROW(TTermiosMapping::Apply(s, tio), ESerialError);
}

TEST(TSerialNames, WindowsPortNamesGiveTheirNumber) {
    struct Case {
        const char* name;
        int number; // 0: not a COM name
    } cases[] = {{"Com2", 2}, {"COM1", 1}, {"com10:", 10}, {"\\\\.\\COM12", 12}, {"COM", 0},
                 {"COM0", 0}, {"COMX", 0}, {"LPT1", 0},    {"/dev/ttyS0", 0},    {"", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(TSerialNames::ComNumber(c.name).value_or(0), c.number) << c.name;
    }
}
