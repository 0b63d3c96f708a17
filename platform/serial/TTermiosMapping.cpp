/*
 * Translates TSerialSettings into a raw-mode termios. Apply puts the line in raw mode, sets size,
 * parity, stop bits, flow control and the XON/XOFF characters, then picks the nearest rate in
 * kBauds. It collects a note for each setting Linux cannot honour exactly. Invalid data bits throw
 * before tio is touched, and a zero rate throws after the other flags are already set.
 */
#include "platform/serial/TTermiosMapping.h"

#include "platform/serial/ESerialError.h"

#include <cerrno>

namespace {

struct TBaudEntry {
    std::uint32_t Rate;
    speed_t Speed;
};

// Lists every rate the mapping can set, in ascending order. NearestStandardBaud, SpeedOf and
// RateOf all search only this table.
constexpr TBaudEntry kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// VMIN and VTIME of 0 make read return at once with whatever is there. Clearing the input, output
// and local flags passes bytes through unchanged, with no echo, line editing or signal characters.
void MakeRaw(termios& tio) {
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // Ignore carrier detect so a port without a modem opens and reads; close drops DTR.
    tio.c_cflag |= CREAD | CLOCAL | HUPCL;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

tcflag_t SizeFlag(int dataBits) {
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    case 8:
        return CS8;
    case 4:
        // 4 bits gets its own message because the settings allow 4..8.
        throw ESerialError("4 data bits are not supported by Linux serial drivers", EINVAL);
    default:
        throw ESerialError("Invalid number of data bits: " + std::to_string(dataBits), EINVAL);
    }
}

tcflag_t ParityFlags(TSerialParity parity) {
    switch (parity) {
    case TSerialParity::None:
        return 0;
    case TSerialParity::Odd:
        return PARENB | PARODD;
    case TSerialParity::Even:
        return PARENB;
    case TSerialParity::Mark:
        // With CMSPAR the parity bit is fixed: 1 (mark) when PARODD is also set, 0 (space) without
        // it.
        return PARENB | PARODD | CMSPAR;
    case TSerialParity::Space:
        return PARENB | CMSPAR;
    }
    return 0;
}

std::uint32_t ApplyBaud(std::uint32_t wanted, termios& tio, std::vector<std::string>& notes) {
    if (wanted == 0) {
        throw ESerialError("Invalid baud rate 0", EINVAL);
    }
    // Example: 250000 lies 19600 from 230400 and 210800 from 460800, so 230400 is used and a note
    // records the change.
    std::uint32_t used = TTermiosMapping::NearestStandardBaud(wanted);
    if (used != wanted) {
        notes.push_back("Baud rate " + std::to_string(wanted) + " is not available; " +
                        std::to_string(used) + " is used");
    }
    speed_t speed = TTermiosMapping::SpeedOf(used);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return used;
}

void NoteFlowGaps(const TSerialSettings& s, std::vector<std::string>& notes) {
    if (s.StopBits == TSerialStopBits::OneAndHalf) {
        notes.push_back("1.5 stop bits are not available; 2 are used");
    }
    if (s.OutxDsrFlow) {
        notes.push_back("DSR output flow control is not available; it is ignored");
    }
    if (s.DtrControl == TSerialDtrControl::Handshake) {
        notes.push_back("DTR handshake is not available; DTR is held high");
    }
    if (s.RtsControl == TSerialRtsControl::Toggle) {
        notes.push_back("RTS toggle is not available; RTS is held high");
    }
    if (s.InX && !s.TxContinueOnXoff) {
        notes.push_back("Stopping transmission after sending XOFF is not available; "
                        "transmission continues");
    }
}

} // namespace

TSerialApplied TTermiosMapping::Apply(const TSerialSettings& s, termios& tio) {
    TSerialApplied applied;
    tcflag_t size = SizeFlag(s.DataBits);
    MakeRaw(tio);
    tio.c_cflag |= size | ParityFlags(s.Parity);
    // OneAndHalf also sets CSTOPB, so it becomes two stop bits, as NoteFlowGaps reports.
    if (s.StopBits != TSerialStopBits::One) {
        tio.c_cflag |= CSTOPB;
    }
    // termios has one CRTSCTS flag for both directions, so CTS output flow and RTS handshake each
    // switch on full hardware flow control.
    if (s.OutxCtsFlow || s.RtsControl == TSerialRtsControl::Handshake) {
        tio.c_cflag |= CRTSCTS;
    }
    if (s.OutX) {
        tio.c_iflag |= IXON;
    }
    if (s.InX) {
        tio.c_iflag |= IXOFF;
    }
    tio.c_cc[VSTART] = static_cast<cc_t>(s.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(s.XoffChar);
    // Parity checking is only switched on when a parity bit is actually sent.
    if (s.ParityCheck && s.Parity != TSerialParity::None) {
        tio.c_iflag |= INPCK;
    }
    // The rate is set last; callers pass tio to tcsetattr only after Apply returns, so a throw
    // here never reaches the line.
    applied.BaudRate = ApplyBaud(s.BaudRate, tio, applied.Notes);
    NoteFlowGaps(s, applied.Notes);
    return applied;
}

std::uint32_t TTermiosMapping::NearestStandardBaud(std::uint32_t rate) {
    std::uint32_t best = kBauds[0].Rate;
    for (const TBaudEntry& e : kBauds) {
        auto distance = [rate](std::uint32_t r) { return r > rate ? r - rate : rate - r; };
        // The strict comparison keeps the lower entry on a tie: 175 is 25 from both 150 and 200,
        // so 150 wins. Rates above 4000000 give 4000000.
        if (distance(e.Rate) < distance(best)) {
            best = e.Rate;
        }
    }
    return best;
}

speed_t TTermiosMapping::SpeedOf(std::uint32_t rate) {
    for (const TBaudEntry& e : kBauds) {
        if (e.Rate == rate) {
            return e.Speed;
        }
    }
    // B0 is returned for an unlisted rate; Apply only asks for rates taken from the table, so it
    // always finds one.
    return B0;
}

std::uint32_t TTermiosMapping::RateOf(speed_t speed) {
    for (const TBaudEntry& e : kBauds) {
        if (e.Speed == speed) {
            return e.Rate;
        }
    }
    // 0 marks a speed outside the table; ApplySettings then keeps the rate it asked for.
    return 0;
}
