/*
 * Keeps the line settings as component fields and maps them onto a TSerialPort. OpenPort creates
 * the handle through CreateHandle, then UpdateCommState and SetCharsTimeOut push LineSettings onto
 * it. The line-setting setters re-apply at once while open and only store the value while closed.
 * Name, event-mask and buffer-size setters go through RaiseIfOpen first. Read and Write turn
 * failures into -1 and log the first one per open. Distinct approximation notes are logged once
 * per component. Failures become exceptions only when RaiseErrors is set.
 */
#include "devices/TCustomComm.h"

#include "core/Diagnostics.h"
#include "devices/DiagnosticFile.h"
#include "devices/ECommError.h"
#include "platform/rtl/Format.h"
#include "platform/serial/ESerialError.h"
#include "platform/serial/TSerialPort.h"

#include <cerrno>
#include <limits>

namespace {

// Indexed by TBaudRate ordinal: 15 entries, from br110 to br256000.
constexpr uint32_t Rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                              19200, 38400, 56000, 57600, 115200, 128000, 256000};

// Used as the read interval time-out when CharsTimeOut is 0, together with zero total time-outs.
constexpr uint32_t MaxDword = std::numeric_limits<uint32_t>::max();

} // namespace

TCustomComm::TCustomComm(TComponent* owner) : TComponent(owner), FEventChars(*this) {}

TCustomComm::~TCustomComm() {
    try {
        Close();
    } catch (...) {
        // Closing releases the device whatever happens; nothing to report here.
    }
}

uint32_t TCustomComm::RateOf(TBaudRate rate) {
    // An ordinal past the table, for example 20, falls back to 9600.
    return rate < std::size(Rates) ? Rates[rate] : Rates[br9600];
}

void TCustomComm::RaiseCommError(const std::string& message, int32_t code) {
    if (RaiseErrors) {
        // For example, code 5 gives "<message> (Error: 5) ", and the code is also stored in the
        // exception.
        throw ECommError(message + Format(" (Error: %d) ", code), code);
    }
}

bool TCustomComm::HandleAllocated() const {
    return Handle != nullptr && Handle->IsOpen();
}

TSerialDevice* TCustomComm::Device() const {
    return HandleAllocated() ? Handle.get() : nullptr;
}

void TCustomComm::CreateHandle() {
    // The device opens with plain 9600 8N1; UpdateCommState then applies the
    // component's settings, as the device control block is filled after opening.
    auto port = std::make_unique<TSerialPort>();
    try {
        port->Open(FDeviceName);
    } catch (const ESerialError& e) {
        DebugMessage(e.Message());
        // ENOTTY is reported with code -1 under its own message; any other errno is passed through
        // as the code.
        if (e.Code() == ENOTTY) {
            RaiseCommError("Invalid device handle, access denied", -1);
        } else {
            RaiseCommError("Error accessing specified device", e.Code());
        }
        // With RaiseErrors off, RaiseCommError returns, so Handle stays as it was, and OpenPort
        // finds HandleAllocated false and reports failure.
        return;
    }
    Handle = std::move(port);
}

void TCustomComm::DestroyHandle() {
    if (Handle != nullptr) {
        try {
            Handle->Close();
        } catch (...) {
            // As with a failed CloseHandle: the handle is gone either way.
        }
        Handle.reset();
    }
    // Zeroed even when there was no handle, so ActualBaudRate reads 0 after any close.
    FActualBaud = 0;
}

bool TCustomComm::OpenPort(bool raise) {
    (void)raise; // buffer set-up cannot fail here: the driver keeps its own buffers
    // Both flags must hold: IsOpened with a device that is no longer open goes through
    // CreateHandle again, which replaces Handle.
    if (IsOpened && HandleAllocated()) {
        return true;
    }
    CreateHandle();
    if (!HandleAllocated()) {
        DebugMessage("CreateHandle Failed in Async32_1");
        return false;
    }
    // Rearmed per open so that a failure on the new line is logged once more.
    IoFailureLogged = false;
    // Settings are applied before IsOpened is set. If UpdateCommState raises, Handle exists while
    // IsOpened stays false, and Close still releases it.
    UpdateCommState();
    SetCharsTimeOut(FCharsTimeOut);
    IsOpened = true;
    return true;
}

void TCustomComm::Close() {
    if (IsOpened || Handle != nullptr) {
        DestroyHandle();
    }
    IsOpened = false;
}

void TCustomComm::LogIoFailure(const char* what, const std::exception& e) {
    // A device that went away fails every poll; one line says it.
    if (!IoFailureLogged) {
        IoFailureLogged = true;
        DebugMessage(Format("Serial %s failed on %s: %s", what, FDeviceName, e.what()));
    }
}

int32_t TCustomComm::Write(const void* buffer, int32_t count) {
    if (!HandleAllocated() || count < 0) {
        return -1;
    }
    try {
        return static_cast<int32_t>(Handle->Write(buffer, static_cast<std::size_t>(count)));
    } catch (const ESerialError& e) {
        LogIoFailure("write", e);
        return -1;
    }
}

int32_t TCustomComm::Read(void* buffer, int32_t count) {
    if (!HandleAllocated() || count < 0) {
        return -1;
    }
    try {
        return static_cast<int32_t>(Handle->Read(buffer, static_cast<std::size_t>(count)));
    } catch (const ESerialError& e) {
        LogIoFailure("read", e);
        return -1;
    }
}

void TCustomComm::PurgeIn() {
    if (HandleAllocated()) {
        Handle->PurgeInput();
    }
}

void TCustomComm::PurgeOut() {
    if (HandleAllocated()) {
        Handle->PurgeOutput();
    }
}

TSerialSettings TCustomComm::LineSettings() const {
    TSerialSettings s;
    s.BaudRate = RateOf(FBaudRate);
    s.Parity = static_cast<TSerialParity>(FParity);
    s.StopBits = static_cast<TSerialStopBits>(FStopbits);
    // Data bits are 4 plus the ordinal: da8 (4) gives 8, and da4 (0) gives 4.
    s.DataBits = 4 + static_cast<int>(FDatabits);
    s.XonChar = FEventChars.XonChar();
    s.XoffChar = FEventChars.XoffChar();
    // The flag word starts from zero: no flow control, DTR and RTS off. Every
    // mode but fcDefault then sets DTR on and RTS to toggle.
    s.OutxCtsFlow = s.OutxDsrFlow = s.OutX = s.InX = false;
    s.DtrControl = TSerialDtrControl::Disable;
    s.RtsControl = TSerialRtsControl::Disable;
    if (FFlowControl != fcDefault) {
        s.RtsControl = TSerialRtsControl::Toggle;
        s.DtrControl = TSerialDtrControl::Enable;
    }
    // Worked cases: fcCTS gives DTR enabled, RTS toggle and CTS flow; fcNone gives DTR enabled and
    // RTS toggle with no flow flags; fcDefault leaves all of these off and disabled.
    s.OutxCtsFlow = FFlowControl == fcCTS;
    s.OutxDsrFlow = FFlowControl == fcDTR;
    s.OutX = s.InX = FFlowControl == fcSoftware;
    // Each option is one bit of FOptions. For example, coIgnoreXOff is bit 2, so it is tested with
    // mask 4.
    s.ParityCheck = (FOptions & CommOption(coParityCheck)) != 0;
    s.DsrSensitivity = (FOptions & CommOption(coDsrSensitivity)) != 0;
    s.TxContinueOnXoff = (FOptions & CommOption(coIgnoreXOff)) != 0;
    s.ErrorCharReplace = (FOptions & CommOption(coErrorChar)) != 0;
    s.NullStrip = (FOptions & CommOption(coNullStrip)) != 0;
    // A nonzero CharsTimeOut sets only the interval; the total read time-outs keep whatever
    // TSerialSettings starts with.
    if (FCharsTimeOut != 0) {
        s.ReadIntervalTimeout = static_cast<uint32_t>(FCharsTimeOut);
    } else {
        s.ReadIntervalTimeout = MaxDword;
        s.ReadTotalTimeoutMultiplier = 0;
        s.ReadTotalTimeoutConstant = 0;
    }
    s.WriteTotalTimeoutMultiplier = 0;
    s.WriteTotalTimeoutConstant = 0;
    return s;
}

void TCustomComm::UpdateCommState() {
    if (!HandleAllocated()) {
        return;
    }
    try {
        TSerialApplied applied = Handle->Configure(LineSettings());
        // The rate the driver actually applied can differ from RateOf(FBaudRate), so it is kept
        // separately.
        FActualBaud = applied.BaudRate;
        NoteApproximations(applied.Notes);
    } catch (const ESerialError& e) {
        DebugMessage(Format("Error updating DataControlBlock on %s: %s", FDeviceName, e.Message()));
        RaiseCommError("Error updating DataControlBlock", e.Code());
    }
}

void TCustomComm::NoteApproximations(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        // insert().second is true only the first time a note text appears. NotesLogged is not
        // cleared in this file, so a note repeated after a reopen stays silent.
        if (NotesLogged.insert(note).second) {
            const std::string line = "Serial port " + FDeviceName + ": " + note;
            DebugMessage(line);
            AppendDiagnosticLine(line);
        }
    }
}

void TCustomComm::DispatchCommEvent(uint32_t eventMask, uint32_t data) {
    (void)data;
    auto notify = [this](const TNotifyEvent& handler) {
        if (handler) {
            handler(this);
        }
    };
    // Cases match exact mask values only: a combined mask such as EV_RXCHAR | EV_TXEMPTY (5)
    // reaches default and is dropped.
    switch (eventMask) {
    case EV_RXCHAR:
        if (OnRxChar) {
            // RxCount is passed as the protected field currently holds it.
            OnRxChar(this, RxCount);
        }
        break;
    case EV_RXFLAG:
        notify(OnRxFlag);
        break;
    case EV_TXEMPTY:
        notify(OnTxEmpty);
        break;
    case EV_CTS:
        notify(OnCTS);
        break;
    case EV_DSR:
        notify(OnDSR);
        break;
    case EV_RLSD:
        notify(OnRLSD);
        break;
    case EV_BREAK:
        notify(OnBreak);
        break;
    case EV_ERR:
        if (OnError) {
            // Passes the protected ErrorMask together with a fixed text.
            OnError(this, ErrorMask, "Event Error detected");
        }
        break;
    case EV_RING:
        notify(OnRing);
        break;
    default:
        break;
    }
}

void TCustomComm::RaiseIfOpen() {
    if (HandleAllocated()) {
        RaiseCommError("Device already assigned (open)", -1);
    }
}

void TCustomComm::SetDeviceName(const std::string& value) {
    // RaiseIfOpen throws only with RaiseErrors set; otherwise the name changes even while open,
    // and the change is used at the next CreateHandle.
    RaiseIfOpen();
    FDeviceName = value; // takes effect at the next open
}

void TCustomComm::SetPort(uint8_t value) {
    // For example, value 3 gives "Com3". FPort changes only while no device is open, whereas the
    // name is set in both cases unless RaiseIfOpen throws.
    SetDeviceName("Com" + std::to_string(value));
    if (!HandleAllocated()) {
        FPort = value;
    }
}

void TCustomComm::SetMonitorEvents(TCommEventType value) {
    RaiseIfOpen();
    FMonitorEvents = value;
}

void TCustomComm::SetReadBufSize(int32_t value) {
    RaiseIfOpen();
    FReadBufSize = value;
}

void TCustomComm::SetWriteBufSize(int32_t value) {
    RaiseIfOpen();
    FWriteBufSize = value;
}

void TCustomComm::SetBaudRate(TBaudRate value) {
    // An unchanged value skips the reconfigure; the same pattern holds for the setters below.
    if (value != FBaudRate) {
        FBaudRate = value;
        UpdateCommState();
    }
}

void TCustomComm::SetParity(TParity value) {
    if (value != FParity) {
        FParity = value;
        UpdateCommState();
    }
}

void TCustomComm::SetStopbits(TStopbits value) {
    if (value != FStopbits) {
        FStopbits = value;
        UpdateCommState();
    }
}

void TCustomComm::SetDatabits(TDatabits value) {
    if (value != FDatabits) {
        FDatabits = value;
        UpdateCommState();
    }
}

void TCustomComm::SetOptions(TCommOptions value) {
    if (value != FOptions) {
        FOptions = value;
        UpdateCommState();
    }
}

void TCustomComm::SetFlowControl(TFlowControl value) {
    if (value != FFlowControl) {
        FFlowControl = value;
        UpdateCommState();
    }
}

void TCustomComm::SetCharsTimeOut(int32_t value) {
    // Stored even while closed, so that OpenPort can apply it through SetCharsTimeOut.
    FCharsTimeOut = value;
    if (!HandleAllocated()) {
        return;
    }
    // Reads never wait on this port whatever the time-outs say; they are kept
    // in the line settings so they read back as set.
    try {
        Handle->Configure(LineSettings());
    } catch (const ESerialError& e) {
        RaiseCommError("Error updating CommTimeouts", e.Code());
    }
}
