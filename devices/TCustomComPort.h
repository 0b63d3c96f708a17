#pragma once

#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <memory>
#include <string>

class TSerialPort;

class EComPort : public Exception {
    using Exception::Exception;
};

// Baud rates of the second serial component, in its own order.
enum class TComPortBaudRate : uint8_t {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};

// The second serial component (the pellet controller's port): a named port
// ("COM2", or a device path) opened, purged, written and closed; 8N1 without
// flow control. Reading is not offered, as nothing reads this port.
class TCustomComPort : public TComponent {
public:
    explicit TCustomComPort(TComponent* owner);
    ~TCustomComPort() override;

    // Raises EComPort naming the port when it cannot be opened.
    void Open();
    void Close();
    bool Connected() const;
    // Bytes taken; -1 when the port is closed or the line failed (logged once).
    int32_t Write(const void* buffer, int32_t count);
    void ClearBuffer(bool input, bool output);

    static uint32_t RateOf(TComPortBaudRate rate);

    std::string Port = "COM1";
    TComPortBaudRate BaudRate = TComPortBaudRate::br9600;

private:
    std::unique_ptr<TSerialPort> Line;
    bool WriteFailureLogged = false;
};
