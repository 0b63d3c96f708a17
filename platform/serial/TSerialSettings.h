#pragma once

#include <cstdint>

// Line settings of a serial port in the terms of a Windows device control block,
// so the serial components can fill them field by field as they always did.
// TTermiosMapping turns them into termios and reports what Linux cannot do.
enum class TSerialParity { None, Odd, Even, Mark, Space };
enum class TSerialStopBits { One, OneAndHalf, Two };
enum class TSerialDtrControl { Disable, Enable, Handshake };
enum class TSerialRtsControl { Disable, Enable, Handshake, Toggle };

struct TSerialSettings {
    std::uint32_t BaudRate = 9600;
    int DataBits = 8; // 4..8; Linux supports 5..8
    TSerialParity Parity = TSerialParity::None;
    TSerialStopBits StopBits = TSerialStopBits::One;

    bool OutxCtsFlow = false; // stop sending while CTS is low
    bool OutxDsrFlow = false; // stop sending while DSR is low
    TSerialDtrControl DtrControl = TSerialDtrControl::Enable;
    TSerialRtsControl RtsControl = TSerialRtsControl::Enable;
    bool OutX = false; // obey XON/XOFF from the other side
    bool InX = false;  // send XON/XOFF when our input fills
    char XonChar = 17;
    char XoffChar = 19;

    bool ParityCheck = false;      // check parity of received bytes
    bool DsrSensitivity = false;   // drop input while DSR is low
    bool TxContinueOnXoff = false; // keep sending after we sent XOFF
    bool ErrorCharReplace = false; // replace bytes with parity errors
    bool NullStrip = false;        // drop received NUL bytes

    // Read time-outs in milliseconds as the Windows COMMTIMEOUTS hold them.
    // Reads of TSerialPort never wait, whatever these say (an interval of
    // MAXDWORD with zero totals is the "return what is there" setting the
    // components use); they are kept so a component can read them back.
    std::uint32_t ReadIntervalTimeout = 0xFFFFFFFFu;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;

    bool operator==(const TSerialSettings&) const = default;
};
