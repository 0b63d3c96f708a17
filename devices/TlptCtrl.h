#pragma once

#include "Static/ELPTPortError.h"
#include "platform/rtl/TComponent.h"

#include <atomic>
#include <cstdint>

enum class TLpt : uint8_t { None, Lpt1, Lpt2, Lpt3 };

// Which register layout carries the keys: the three printer-port registers at
// the port's base address (Old), or the single-byte ports 0x78, 0x79 and 0x7A
// of the newer boards (New), whose bits are mapped onto the same logical bytes.
enum class TLptLayout : uint8_t { Old, New };

// The cockpit's hard keys on an I/O port: fire and window buttons, a four-way
// stick, a spray switch and a spare input. Each poll (checkport, from the
// polling thread) reads the inputs, decodes stick and buttons, fires
// onStickStateChange on a change and latches spray and spare edges into
// TriggerEvents, which the cockpit reads and clears from the main thread.
//
// The bytes the main thread reads (TriggerEvents, StickPosition, the button
// flags, the switch states) are atomics; an edge is latched with one
// compare-and-swap, so a concurrent SetTriggerEvents never loses an edge of
// the other input and is never undone by a stale copy.
//
// Every port access goes through the port-I/O driver (TWinIo); a driver that
// is not ready counts as a port failure (ELPTPortError).
class TlptCtrl : public TComponent {
public:
    // TriggerEvents bits.
    enum : uint8_t {
        tePortError = 1, // the cockpit's own flag; never set here
        teSprayOff = 2,
        teSprayOn = 4,
        teSpareOff = 8,
        teSpareOn = 16,
    };
    static constexpr uint16_t PortA = 0x78;
    static constexpr uint16_t PortB = 0x79;
    static constexpr uint16_t PortC = 0x7A;
    static constexpr int BadButton = 9;

    // The layout from the machine: Old in simulator mode and on the Windows
    // versions 98, 98 SE and ME (codes 2, 3, 5), New everywhere else.
    explicit TlptCtrl(TComponent* owner);
    TlptCtrl(TComponent* owner, TLptLayout layout);
    ~TlptCtrl() override;

    static TLptLayout LayoutOfMachine();
    // "Middle", "Upper Left", ... "Bad Button" for the codes 0 to 9.
    static const char* StickPositionName(int code);

    TLptLayout Layout() const { return FLayout; }

    TLpt LptPort() const { return FLptPort.load(); }
    void SetLptPort(TLpt value);
    uint16_t PortAdress() const { return FPortAdress.load(); }
    void SetPortAdress(uint16_t value) { FPortAdress = value; }
    bool portEnabled() const { return FPortEnabled.load(); }
    void SetportEnabled(bool value) { FPortEnabled = value; }
    bool UsingKeyboardForButtons() const { return FUsingKeyboard.load(); }
    void SetUsingKeyboardForButtons(bool value);

    void WriteData(uint8_t value);
    uint8_t ReadData();
    uint8_t GetCtrl();
    void SetCtrl(uint8_t value);
    uint8_t GetStatus();

    // One poll; called only from the polling thread's tick.
    void checkport();
    void SetTriggerEvents(uint8_t flags);
    // Clears and sets bits of TriggerEvents in one step, so that an edge the
    // polling thread latches meanwhile is kept (the cockpit clears the edges
    // it handled and writes the edges of its simulated triggers this way).
    void ChangeTriggerEvents(uint8_t clear, uint8_t set) { LatchEdges(clear, set); }

    uint8_t TriggerEvents() const { return FTriggerEvents.load(); }
    int StickPosition() const { return FStickPosition.load(); }
    bool firebutton() const { return FFireButton.load(); }
    bool WindowButton() const { return FWindowButton.load(); }
    bool SprayIsOn() const { return FSprayIsOn.load(); }
    bool Spare1IsOn() const { return FSpare1IsOn.load(); }
    uint8_t SpareMask() const { return FSpareMask.load(); }

    // Published settings. The ones the cockpit may change while the polling
    // thread runs are atomics; the masks are set before the first poll.
    std::atomic<bool> SprayLogicIsInverted{false};
    int32_t LoopsInEdgeTest = 20000;
    std::atomic<bool> DetectFireButtonOnly{false};
    uint8_t FireButtonmask = 1;
    uint8_t WindowButtonmask = 2;
    uint8_t LeftButtonmask = 64;
    uint8_t RightButtonmask = 32;
    uint8_t TopButtonmask = 16;
    uint8_t BottomButtonmask = 8;
    uint8_t SpraySwitchMask = 128;
    uint8_t OnePPSMask = 8; // kept for configuration; the keys never test it
    TNotifyEvent onStickStateChange;

private:
    bool PortSelected() const { return FLptPort != TLpt::None && FPortAdress != 0; }
    bool OldAccessAllowed() const { return PortSelected() && FPortEnabled; }

    // Implementation Old.
    uint8_t GetStatusOld();
    uint8_t ReadDataOld();
    uint8_t GetCtrlOld();
    void SetCtrlOld(uint8_t value);
    void WriteDataOld(uint8_t value);
    bool GetPortIsChangedOld();
    // Implementation New.
    void WriteDataNew(uint8_t value);
    bool GetPortIsChangedNew();

    bool PortIsChanged();
    bool DecodeStick();
    void LatchEdges(uint8_t clear, uint8_t set);
    void BusyDelay() const;

    TLptLayout FLayout;
    std::atomic<TLpt> FLptPort{TLpt::None};
    bool FLpt1Present = true;
    bool FLpt2Present = true;
    bool FLpt3Present = false; // can never be selected
    std::atomic<uint16_t> FPortAdress{0};

    uint8_t FData = 0;
    uint8_t FControl = 0;
    uint8_t FStatus = 0;
    std::atomic<uint8_t> FSpareMask{4};

    uint8_t FStickBits = 0;
    uint8_t FPreviousButtons = 0;
    uint8_t FButtons = 0;
    std::atomic<bool> FPortEnabled{false};
    std::atomic<bool> FUsingKeyboard{false};
    std::atomic<bool> FInCheckport{false};

    std::atomic<int> FStickPosition{0};
    std::atomic<bool> FFireButton{false};
    std::atomic<bool> FWindowButton{false};
    std::atomic<bool> FSprayIsOn{true};
    std::atomic<bool> FSpare1IsOn{false};
    std::atomic<uint8_t> FTriggerEvents{0};

    uint8_t FShadowA = 0;
    uint8_t FShadowB = 0;
    uint8_t FShadowC = 0;
};
