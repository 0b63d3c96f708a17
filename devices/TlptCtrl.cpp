/*
 * Reads the cockpit's keys through the port-I/O driver, in one of two register layouts fixed at
 * construction. Each checkport call asks PortIsChanged to refresh FControl and FStatus. In the Old
 * layout these come from the printer-port registers; in the New layout they are built from the
 * single-byte ports. Stick and buttons are then decoded from those two bytes, and spray and spare
 * edges are latched into FTriggerEvents. FControl, FStatus and FData are plain bytes written by
 * the polling path. Port errors in the Old path and while polling go to ReRaise with the method's
 * name.
 */
#include "devices/TlptCtrl.h"

#include "Static/TWinIo.h"
#include "core/Diagnostics.h"
#include "core/ReRaise.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/portio/THexText.h"

#include <array>

namespace {

// Indexed by position code, so the order must match PositionOfStickBits.
const char* const StickNames[] = {"Middle",       "Upper Left",   "Upper Middle", "Upper Right",
                                  "Middle Left",  "Middle Right", "Bottom Left",  "Bottom Middle",
                                  "Bottom Right", "Bad Button"};

// Stick bits (left 1, right 2, up 4, down 8) to position codes; every
// combination not listed is a bad button.
int PositionOfStickBits(uint8_t bits) {
    // Example: left and up (1 | 4 = 5) give 1, Upper Left; left and right together (3) give the
    // bad-button code.
    switch (bits) {
    case 0:
        return 0;
    case 1 | 4:
        return 1;
    case 4:
        return 2;
    case 2 | 4:
        return 3;
    case 1:
        return 4;
    case 2:
        return 5;
    case 1 | 8:
        return 6;
    case 8:
        return 7;
    case 2 | 8:
        return 8;
    default:
        return TlptCtrl::BadButton;
    }
}

// Data bit i of implementation New lives at this port (0 A, 1 B, 2 C) and bit.
struct TPortBit {
    uint8_t Port;
    uint8_t Bit;
};
// Example: data bit 0 is port B bit 6 and data bit 7 is port C bit 0. WriteDataNew and
// GetPortIsChangedNew both use this table.
constexpr std::array<TPortBit, 8> DataBits{
    {{1, 6}, {0, 3}, {1, 3}, {0, 1}, {0, 4}, {1, 0}, {1, 4}, {2, 0}}};

bool BitSet(uint8_t value, int bit) {
    return (value >> bit & 1) != 0;
}

uint8_t PortIn(uint16_t port) {
    uint32_t value = 0;
    if (!GetPortVal(port, value, 1))
        throw ELPTPortError("The port-I/O driver is not ready for port " + THexText::Port(port));
    return static_cast<uint8_t>(value);
}

void PortOut(uint16_t port, uint8_t value) {
    if (!SetPortVal(port, value, 1))
        throw ELPTPortError("The port-I/O driver is not ready for port " + THexText::Port(port));
}

// Clears a flag when the scope ends, also by an exception.
class TFlagGuard {
public:
    explicit TFlagGuard(std::atomic<bool>& flag) : Flag(flag) {}
    ~TFlagGuard() { Flag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    std::atomic<bool>& Flag;
};

} // namespace

TLptLayout TlptCtrl::LayoutOfMachine() {
    const uint8_t version = GetWindowsVersionCode();
    if (Globals().SimulatorMode || version == 2 || version == 3 || version == 5)
        return TLptLayout::Old;
    return TLptLayout::New;
}

const char* TlptCtrl::StickPositionName(int code) {
    return code >= 0 && code <= BadButton ? StickNames[code] : StickNames[BadButton];
}

TlptCtrl::TlptCtrl(TComponent* owner) : TlptCtrl(owner, LayoutOfMachine()) {}

TlptCtrl::TlptCtrl(TComponent* owner, TLptLayout layout) : TComponent(owner), FLayout(layout) {
    // LPT2 is marked present, so this selects base address 0x278.
    SetLptPort(TLpt::Lpt2);
    // With the port still disabled only implementation New really writes.
    WriteData(255);
    // In layout New SetCtrl does nothing, and in Old the port is still disabled, so this call
    // writes no register.
    SetCtrl(4);
}

TlptCtrl::~TlptCtrl() {
    FPortEnabled = false;
}

void TlptCtrl::SetLptPort(TLpt value) {
    // Selecting a port not marked present leaves the previous selection and address unchanged;
    // TLpt::None clears both.
    switch (value) {
    case TLpt::Lpt1:
        if (FLpt1Present) {
            FLptPort = value;
            FPortAdress = 0x378;
        }
        break;
    case TLpt::Lpt2:
        if (FLpt2Present) {
            FLptPort = value;
            FPortAdress = 0x278;
        }
        break;
    case TLpt::Lpt3:
        if (FLpt3Present) {
            FLptPort = value;
            FPortAdress = 0x3BC;
        }
        break;
    default:
        FLptPort = TLpt::None;
        FPortAdress = 0;
        break;
    }
}

void TlptCtrl::SetUsingKeyboardForButtons(bool value) {
    DebugMessage(value ? "Setting Using Keyboard" : "Setting Using Parallel Port for Keys");
    FUsingKeyboard = value;
    // Keyboard mode moves the spare input from control mask 4 to status mask 8, matching the byte
    // checkport tests.
    OnePPSMask = value ? 64 : 8;
    FSpareMask = value ? 8 : 4;
}

// ---------------------------------------------------------------- dispatch

void TlptCtrl::WriteData(uint8_t value) {
    if (FLayout == TLptLayout::Old)
        WriteDataOld(value);
    else
        WriteDataNew(value);
}

uint8_t TlptCtrl::ReadData() {
    // Layout New has no data register to read here; its FData is refreshed by GetPortIsChangedNew
    // instead.
    return FLayout == TLptLayout::Old ? ReadDataOld() : 0;
}

uint8_t TlptCtrl::GetCtrl() {
    return FLayout == TLptLayout::Old ? GetCtrlOld() : FControl;
}

void TlptCtrl::SetCtrl(uint8_t value) {
    if (FLayout == TLptLayout::Old)
        SetCtrlOld(value);
}

uint8_t TlptCtrl::GetStatus() {
    return FLayout == TLptLayout::Old ? GetStatusOld() : FStatus;
}

bool TlptCtrl::PortIsChanged() {
    return FLayout == TLptLayout::Old ? GetPortIsChangedOld() : GetPortIsChangedNew();
}

// ---------------------------------------------------------------- implementation Old

uint8_t TlptCtrl::GetStatusOld() {
    // Old registers: data at the base, status at base+1 and control at base+2, so for LPT2 they
    // are 0x278, 0x279 and 0x27A. Without a selected and enabled port, reads give 0.
    try {
        if (!OldAccessAllowed())
            return 0;
        return PortIn(static_cast<uint16_t>(FPortAdress + 1));
    } catch (...) {
        ReRaise<ELPTPortError>("GetStatusOld");
    }
}

uint8_t TlptCtrl::ReadDataOld() {
    try {
        if (!OldAccessAllowed())
            return 0;
        FData = PortIn(FPortAdress);
        return FData;
    } catch (...) {
        ReRaise<ELPTPortError>("ReadDataOld");
    }
}

uint8_t TlptCtrl::GetCtrlOld() {
    try {
        if (!OldAccessAllowed())
            return 0;
        return PortIn(static_cast<uint16_t>(FPortAdress + 2));
    } catch (...) {
        ReRaise<ELPTPortError>("GetCtrlOld");
    }
}

void TlptCtrl::SetCtrlOld(uint8_t value) {
    try {
        if (OldAccessAllowed())
            PortOut(static_cast<uint16_t>(FPortAdress + 2), value);
    } catch (...) {
        ReRaise<ELPTPortError>("SetCtrlOld");
    }
}

void TlptCtrl::WriteDataOld(uint8_t value) {
    try {
        FData = value;
        if (OldAccessAllowed())
            PortOut(FPortAdress, value);
    } catch (...) {
        ReRaise<ELPTPortError>("WriteDataOld");
    }
}

// Runs LoopsInEdgeTest turns, so the pause lasts as long as the processor takes for them.
void TlptCtrl::BusyDelay() const {
    // A counted pause that lets the control lines settle; the compiler keeps it.
    for (int32_t turn = 0; turn < LoopsInEdgeTest; ++turn)
        asm volatile("" ::: "memory");
}

bool TlptCtrl::GetPortIsChangedOld() {
    try {
        if (!OldAccessAllowed())
            return false;
        const uint8_t control = FControl;
        const uint8_t status = FStatus;
        // The control lines are pulsed (all bits but 4, then 4) and read back after the pause. In
        // keyboard mode without DetectFireButtonOnly this is skipped, and FControl keeps its last
        // value.
        if (!(FUsingKeyboard && !DetectFireButtonOnly)) {
            SetCtrlOld(static_cast<uint8_t>(~4));
            SetCtrlOld(4);
            BusyDelay();
            FControl = GetCtrlOld();
        }
        FStatus = GetStatusOld();
        // A change in either byte since the previous poll counts; the first poll compares with 0.
        return FControl != control || FStatus != status;
    } catch (...) {
        ReRaise<ELPTPortError>("GetPortIsChangedOld");
    }
}

// ---------------------------------------------------------------- implementation New

void TlptCtrl::WriteDataNew(uint8_t value) {
    // The shadows keep each port's unmapped bits, so only the eight mapped bits change. Example:
    // value 1 sets 0x40 in FShadowB and clears the other mapped bits.
    std::array<uint8_t*, 3> shadows{&FShadowA, &FShadowB, &FShadowC};
    for (size_t i = 0; i < DataBits.size(); ++i) {
        uint8_t& shadow = *shadows[DataBits[i].Port];
        const auto mask = static_cast<uint8_t>(1u << DataBits[i].Bit);
        shadow = BitSet(value, static_cast<int>(i)) ? static_cast<uint8_t>(shadow | mask)
                                                    : static_cast<uint8_t>(shadow & ~mask);
    }
    FData = value;
    PortOut(PortA, FShadowA);
    PortOut(PortB, FShadowB);
    PortOut(PortC, FShadowC);
}

bool TlptCtrl::GetPortIsChangedNew() {
    try {
        if (!PortSelected() || !FPortEnabled)
            return false;
        const std::array<uint8_t, 3> in{PortIn(PortA), PortIn(PortB), PortIn(PortC)};
        const uint8_t a = in[0];
        const uint8_t b = in[1];
        const uint8_t control = FControl;
        const uint8_t status = FStatus;
        uint8_t c = 0;
        uint8_t s = 0;
        uint8_t d = 0;
        // These bytes follow the Old polarities: fire and window set their control bit when their
        // input is low. A stick status bit is set while its input is high, which DecodeStick reads
        // as not pressed.
        if (!BitSet(a, 6))
            c |= FireButtonmask;
        if (!BitSet(b, 2))
            c |= WindowButtonmask;
        if (!FUsingKeyboard && BitSet(a, 7))
            c |= FSpareMask;
        if (FUsingKeyboard && !BitSet(a, 7))
            s |= FSpareMask;
        if (BitSet(a, 2))
            s |= LeftButtonmask;
        if (BitSet(b, 1))
            s |= RightButtonmask;
        if (BitSet(b, 5))
            s |= TopButtonmask;
        if (BitSet(a, 0))
            s |= BottomButtonmask;
        // The spray bit is set when A bit 5 is low, which checkport reads as spray off.
        if (!BitSet(a, 5))
            s |= SpraySwitchMask;
        // FData mirrors the pins through the same table that WriteDataNew uses.
        for (size_t i = 0; i < DataBits.size(); ++i) {
            if (BitSet(in[DataBits[i].Port], DataBits[i].Bit))
                d |= static_cast<uint8_t>(1u << i);
        }
        FControl = c;
        FStatus = s;
        FData = d;
        return FControl != control || FStatus != status;
    } catch (...) {
        ReRaise<ELPTPortError>("GetPortIsChangedNew");
    }
}

// ---------------------------------------------------------------- decode and poll

bool TlptCtrl::DecodeStick() {
    // Button bits: 1 is fire and 2 is window. With DetectFireButtonOnly the stick stays centred
    // and only fire is read.
    uint8_t buttons = 0;
    uint8_t stick = 0;
    if ((FControl & FireButtonmask) != 0)
        buttons |= 1;
    if (!DetectFireButtonOnly) {
        if ((FControl & WindowButtonmask) != 0)
            buttons |= 2;
        // The stick switches pull their status bits low.
        if ((FStatus & LeftButtonmask) == 0)
            stick |= 1;
        if ((FStatus & RightButtonmask) == 0)
            stick |= 2;
        if ((FStatus & TopButtonmask) == 0)
            stick |= 4;
        if ((FStatus & BottomButtonmask) == 0)
            stick |= 8;
    }
    FStickBits = stick;
    const int position = PositionOfStickBits(stick);
    bool changed = position != FStickPosition.load();
    FStickPosition = position;

    FFireButton = false;
    FWindowButton = false;
    // Fire outranks the window button, and while fire is held every decode reports a change.
    if ((buttons & 1) != 0) {
        FFireButton = true;
        changed = true;
    } else if ((buttons & 2) != 0 && position == 0) {
        // The window button counts only with the stick in the middle.
        FWindowButton = true;
        changed = true;
    }
    // FButtons keeps the window bit even with the stick off centre, so its press and release still
    // count as a change.
    FButtons = buttons;
    const bool buttonsChanged = buttons != FPreviousButtons;
    FPreviousButtons = buttons;
    return changed || buttonsChanged;
}

void TlptCtrl::LatchEdges(uint8_t clear, uint8_t set) {
    // compare_exchange_weak reloads current on failure, so the new value is recomputed from the
    // latest bits. Example: 4 with clear 6 and set 2 becomes 2.
    uint8_t current = FTriggerEvents.load();
    uint8_t next;
    do {
        next = static_cast<uint8_t>((current & ~clear) | set);
    } while (!FTriggerEvents.compare_exchange_weak(current, next));
}

void TlptCtrl::checkport() {
    // An overlapping call returns at once; the guard clears the flag on every exit, exceptions
    // included.
    if (FInCheckport.exchange(true))
        return;
    TFlagGuard guard(FInCheckport);
    try {
        if (!(FPortEnabled && PortIsChanged()))
            return;
        if (!FUsingKeyboard && DecodeStick() && onStickStateChange)
            onStickStateChange(this);

        uint8_t clear = 0;
        uint8_t set = 0;
        // exchange stores the new state and returns the old one, so each edge is latched once.
        // Because the initial state is true, a first poll with spray off latches teSprayOff when
        // the logic is not inverted.
        const bool sprayOn = (FStatus & SpraySwitchMask) == 0;
        if (sprayOn != FSprayIsOn.exchange(sprayOn)) {
            clear |= teSprayOff | teSprayOn;
            // Inversion swaps only the reported edge; FSprayIsOn keeps the raw state. Example:
            // spray on with inverted logic latches teSprayOff.
            set |= (sprayOn != SprayLogicIsInverted) ? teSprayOn : teSprayOff;
        }
        const bool spareOn = ((FUsingKeyboard ? FStatus : FControl) & FSpareMask) != 0;
        if (spareOn != FSpare1IsOn.exchange(spareOn)) {
            clear |= teSpareOff | teSpareOn;
            set |= spareOn ? teSpareOn : teSpareOff;
        }
        // Each latched edge clears the opposite bit of its input, so only the latest edge of that
        // input stays set.
        if (clear != 0)
            LatchEdges(clear, set);
    } catch (...) {
        ReRaise<ELPTPortError>("checkport");
    }
}

void TlptCtrl::SetTriggerEvents(uint8_t flags) {
    // A plain store: any edges latched since the caller last read the bits are replaced.
    FTriggerEvents = flags;
}
