#pragma once

#include "devices/TCommEventChars.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

class TSerialPort;
class TSerialDevice;
struct TSerialSettings;

enum TBaudRate : uint8_t {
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
enum TParity : uint8_t { paNone, paOdd, paEven, paMark, paSpace };
enum TStopbits : uint8_t { sb10, sb15, sb20 };
enum TDatabits : uint8_t { da4, da5, da6, da7, da8 };
enum TFlowControl : uint8_t { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };

enum TCommOption : uint8_t {
    coParityCheck,
    coDsrSensitivity,
    coIgnoreXOff,
    coErrorChar,
    coNullStrip
};
using TCommOptions = uint8_t; // one bit per TCommOption
constexpr TCommOptions CommOption(TCommOption o) {
    return static_cast<TCommOptions>(1u << o);
}

enum TCommEventState : uint8_t {
    evBreak,
    evCTS,
    evDSR,
    evError,
    evRing,
    evRlsd,
    evRxChar,
    evRxFlag,
    evTxEmpty
};
using TCommEventType = uint16_t; // one bit per TCommEventState; all nine = 511

// Windows comm event bits as DispatchCommEvent takes them.
enum : uint32_t {
    EV_RXCHAR = 0x0001,
    EV_RXFLAG = 0x0002,
    EV_TXEMPTY = 0x0004,
    EV_CTS = 0x0008,
    EV_DSR = 0x0010,
    EV_RLSD = 0x0020,
    EV_BREAK = 0x0040,
    EV_ERR = 0x0080,
    EV_RING = 0x0100
};

using TCommRxCharEvent = std::function<void(TObject* Sender, uint16_t Count)>;
using TCommErrorEvent =
    std::function<void(TObject* Sender, int32_t Errors, const std::string& ErrStr)>;

// One serial port as a component: device name, line settings and options,
// opened and then read and written without ever waiting.
//
// The port is a TSerialPort (termios). Settings are kept in the component and
// mapped onto the port whenever it opens or a setting changes while it is open;
// what Linux can only approximate (a baud rate termios lacks becomes the
// nearest standard one, RTS toggle, 1.5 stop bits ...) is noted once per port
// in the debug log and in Diagnostic.txt of the data root. Writes that the
// driver cannot take at once are queued by the port and sent in order.
//
// Errors never escape: with RaiseErrors off (as the program always runs) every
// failure shows only in results (OpenPort false, Read/Write -1) and DebugMessage
// lines. The component has no thread; the comm events are never raised.
class TCustomComm : public TComponent {
public:
    explicit TCustomComm(TComponent* owner);
    ~TCustomComm() override;

    // Raises ECommError "<message> (Error: <code>) " when RaiseErrors is set.
    void RaiseCommError(const std::string& message, int32_t code);
    bool HandleAllocated() const;
    virtual void CreateHandle();
    void DestroyHandle();
    // True at once when open; false (after a DebugMessage) when the port
    // cannot be opened.
    virtual bool OpenPort(bool raise);
    void Close();
    // Bytes taken, or -1 when the port is closed or failed.
    int32_t Write(const void* buffer, int32_t count);
    // Bytes read (0 when nothing is there), or -1 when closed or failed.
    int32_t Read(void* buffer, int32_t count);
    void PurgeIn();
    void PurgeOut();
    // Applies every line setting to the open port.
    void UpdateCommState();
    virtual void DispatchCommEvent(uint32_t eventMask, uint32_t data);

    const std::string& DeviceName() const { return FDeviceName; }
    void SetDeviceName(const std::string& value);
    uint8_t Port() const { return FPort; }
    void SetPort(uint8_t value);
    TCommEventType MonitorEvents() const { return FMonitorEvents; }
    void SetMonitorEvents(TCommEventType value);
    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate value);
    TParity Parity() const { return FParity; }
    void SetParity(TParity value);
    TStopbits Stopbits() const { return FStopbits; }
    void SetStopbits(TStopbits value);
    TDatabits Databits() const { return FDatabits; }
    void SetDatabits(TDatabits value);
    int32_t ReadBufSize() const { return FReadBufSize; }
    void SetReadBufSize(int32_t value);
    int32_t WriteBufSize() const { return FWriteBufSize; }
    void SetWriteBufSize(int32_t value);
    int32_t CharsTimeOut() const { return FCharsTimeOut; }
    void SetCharsTimeOut(int32_t value);
    TCommOptions Options() const { return FOptions; }
    void SetOptions(TCommOptions value);
    TFlowControl FlowControl() const { return FFlowControl; }
    void SetFlowControl(TFlowControl value);
    TCommEventChars& EventChars() { return FEventChars; }

    // The rate of a TBaudRate ordinal (110 .. 256000).
    static uint32_t RateOf(TBaudRate rate);
    // The baud rate the open line really runs at (0 when closed).
    uint32_t ActualBaudRate() const { return FActualBaud; }
    // The open device, for waiting on it; nullptr when closed.
    TSerialDevice* Device() const;
    // The line settings the component's properties give.
    TSerialSettings LineSettings() const;

    TNotifyEvent OnBreak, OnCTS, OnDSR, OnRing, OnRLSD, OnRxFlag, OnTxEmpty;
    TCommRxCharEvent OnRxChar;
    TCommErrorEvent OnError;

    bool RaiseErrors = false;
    bool IsOpened = false;
    bool DiscardInput = false;
    std::string ReceivedText;

protected:
    uint16_t RxCount = 0;
    int32_t ErrorMask = 0;

private:
    void RaiseIfOpen();
    void NoteApproximations(const std::vector<std::string>& notes);
    void LogIoFailure(const char* what, const std::exception& e);

    std::unique_ptr<TSerialPort> Handle;
    std::string FDeviceName = "Com2";
    uint8_t FPort = 0;
    TCommEventType FMonitorEvents = 511;
    TBaudRate FBaudRate = br9600;
    TParity FParity = paNone;
    TStopbits FStopbits = sb10;
    TDatabits FDatabits = da8;
    int32_t FReadBufSize = 4096;
    int32_t FWriteBufSize = 2048;
    int32_t FCharsTimeOut = 0;
    TCommOptions FOptions = 0;
    TFlowControl FFlowControl = fcNone;
    TCommEventChars FEventChars;
    uint32_t FActualBaud = 0;
    bool IoFailureLogged = false;
    std::set<std::string> NotesLogged;
};
