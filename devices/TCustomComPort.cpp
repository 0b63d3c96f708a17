/*
 * Drives a serial line that is only ever written. Open builds a TSerialPort carrying just the baud
 * rate from BaudRate, opens Port, and keeps it in Line only once the open succeeds. Write,
 * ClearBuffer and Connected each act only while Line exists and is open. Close and the destructor
 * drop the line. A write failure is logged once per successful open.
 */
#include "devices/TCustomComPort.h"

#include "core/Diagnostics.h"
#include "devices/TCustomComm.h"
#include "platform/serial/ESerialError.h"
#include "platform/serial/TSerialPort.h"

TCustomComPort::TCustomComPort(TComponent* owner) : TComponent(owner) {}

TCustomComPort::~TCustomComPort() {
    Close();
}

// The same rates as the receiver links' ports, after the custom rate (9,600).
uint32_t TCustomComPort::RateOf(TComPortBaudRate rate) {
    // TComPortBaudRate puts brCustom at ordinal 0, so subtracting one gives the TBaudRate ordinal.
    // For example, br115200 is 13, and 13 - 1 = 12 is TBaudRate br115200, which gives 115200;
    // brCustom and any ordinal above 15 give 9600.
    const auto index = static_cast<uint8_t>(rate);
    if (rate == TComPortBaudRate::brCustom || index > br256000 + 1)
        return TCustomComm::RateOf(br9600);
    return TCustomComm::RateOf(static_cast<TBaudRate>(index - 1));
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
    // Line is assigned only after a successful open, so a failed open leaves Connected false.
    Line = std::move(line);
    // Rearmed so that a failure on the newly opened line is logged again.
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
    // Reset even when Close threw, so Connected reads false afterwards.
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
