#include "devices/TCustomComPort.h"

#include "core/Diagnostics.h"
#include "platform/serial/ESerialError.h"
#include "platform/serial/TSerialPort.h"

namespace {
constexpr uint32_t Rates[] = {9600,  110,   300,   600,   1200,  2400,   4800,   9600,
                              14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
} // namespace

TCustomComPort::TCustomComPort(TComponent* owner) : TComponent(owner) {}

TCustomComPort::~TCustomComPort() {
    Close();
}

uint32_t TCustomComPort::RateOf(TComPortBaudRate rate) {
    const auto index = static_cast<size_t>(rate);
    return index < std::size(Rates) ? Rates[index] : 9600;
}

void TCustomComPort::Open() {
    if (Connected())
        return;
    auto line = std::make_unique<TSerialPort>();
    TSerialSettings settings;
    settings.BaudRate = RateOf(BaudRate);
    line->Configure(settings);
    try {
        line->Open(Port);
    } catch (const ESerialError& e) {
        throw EComPort("Unable to open com port " + Port + ": " + e.Message());
    }
    Line = std::move(line);
    WriteFailureLogged = false;
}

void TCustomComPort::Close() {
    if (Line == nullptr)
        return;
    try {
        Line->Close();
    } catch (...) {
        // The port is given up either way.
    }
    Line.reset();
}

bool TCustomComPort::Connected() const {
    return Line != nullptr && Line->IsOpen();
}

int32_t TCustomComPort::Write(const void* buffer, int32_t count) {
    if (!Connected() || count < 0)
        return -1;
    try {
        return static_cast<int32_t>(Line->Write(buffer, static_cast<size_t>(count)));
    } catch (const ESerialError& e) {
        if (!WriteFailureLogged) {
            WriteFailureLogged = true;
            DebugMessage("Serial write failed on " + Port + ": " + e.Message());
        }
        return -1;
    }
}

void TCustomComPort::ClearBuffer(bool input, bool output) {
    if (!Connected())
        return;
    if (input)
        Line->PurgeInput();
    if (output)
        Line->PurgeOutput();
}
