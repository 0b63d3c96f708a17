/*
 * Names the slots and runs them from Tick. Tick guards one pass with InHit. Hit fires each due
 * slot through FireSlot, then gives interstitial slots a turn. The accessors go through the
 * range-checked Slot. A callback failure goes to HandleSlotException, which counts it, may disable
 * the slot and always raises, ending the pass.
 */
#include "core/TMasterTimer.h"

#include "core/Diagnostics.h"
#include "core/EUserMessage.h"
#include "core/ReRaise.h"
#include "core/TGPSClock.h"
#include "platform/rtl/Format.h"

namespace {

// Indexed by slot number, so the order must follow the slot numbers and the enum in the header.
const char* const SlotNames[TMasterTimer::SlotCount] = {
    "Startup timer",
    "Checkpad Timer",
    "Check Call Timer",
    "Map Update Timer",
    "Data Post Timer",
    "Warning Timer",
    "Post Glonass on B Timer",
    "Mark Timer",
    "Synch Timer",
    "Key Timer",
    "Sim Check Timer",
    "Extrapolate Timer",
    "Kill Message Timer",
    "Job Bar Update Timer",
    "Nearest Bag",
    "Deploy Delay",
    "RX TX timer",
    "Dispose Receiver Timer",
    "DDE Feed Timer",
    "GPSClock Timer",
    "Field View Timer",
    "Map refresh Timer",
    "Memory Check Timer",
    "Data Pipeline Timer",
    "Data Pipeline Timer1",
    "Data Pipeline Timer2",
    "Data Pipeline Timer3",
};

// Clears a flag when the scope ends, also by an exception.
class TFlagGuard {
public:
    // Sets the flag on entry; the destructor clears it even when Hit unwinds with an exception.
    explicit TFlagGuard(bool& flag) : Flag(flag) { Flag = true; }
    ~TFlagGuard() { Flag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& Flag;
};

} // namespace

TMasterTimer::TMasterTimer(TComponent* owner, TGPSClock& clock) : TComponent(owner), Clock(clock) {
    SetName("Master_Timer");
}

const char* TMasterTimer::SlotName(int slot) {
    if (slot < 0 || slot >= SlotCount)
        throw EMasterTimerError(Format("Master timer slot %d does not exist", slot));
    return SlotNames[slot];
}

TTimerSlot& TMasterTimer::Slot(int slot) {
    if (slot < 0 || slot >= SlotCount)
        throw EMasterTimerError(Format("Master timer slot %d does not exist", slot));
    return Slots[slot];
}

const TTimerSlot& TMasterTimer::Slot(int slot) const {
    // Reuses the non-const range check; the slot is only read.
    return const_cast<TMasterTimer*>(this)->Slot(slot);
}

void TMasterTimer::SetSlotInterval(int slot, int32_t ms) {
    Slot(slot).Interval = ms;
}
int32_t TMasterTimer::GetSlotInterval(int slot) const {
    return Slot(slot).Interval;
}
void TMasterTimer::SetSlotCallback(int slot, std::function<void()> callback) {
    Slot(slot).Callback = std::move(callback);
}
void TMasterTimer::SetSlotEnabled(int slot, bool enabled) {
    Slot(slot).Enabled = enabled;
}
bool TMasterTimer::GetSlotEnabled(int slot) const {
    return Slot(slot).Enabled;
}
void TMasterTimer::SetSlotBusy(int slot, bool busy) {
    Slot(slot).Busy = busy;
}
bool TMasterTimer::GetSlotBusy(int slot) const {
    return Slot(slot).Busy;
}
void TMasterTimer::SetSlotWindow(int slot, TTimeWindow window) {
    Slot(slot).DueWindow = window;
}
TTimeWindow TMasterTimer::GetSlotWindow(int slot) const {
    return Slot(slot).DueWindow;
}
void TMasterTimer::SetSlotAllowedErrors(int slot, int32_t count) {
    Slot(slot).AllowedErrors = count;
}
void TMasterTimer::SetSlotCritical(int slot, bool critical) {
    Slot(slot).Critical = critical;
}
void TMasterTimer::SetSlotMaxRunTime(int slot, int32_t ms) {
    Slot(slot).MaxRunTime = ms;
}
void TMasterTimer::SetSlotInterstitial(int slot, bool interstitial) {
    Slot(slot).Interstitial = interstitial;
}
int32_t TMasterTimer::GetSlotErrorCount(int slot) const {
    return Slot(slot).ErrorCount;
}

void TMasterTimer::StartSlot(int slot) {
    TTimerSlot& s = Slot(slot);
    // The first firing comes one Interval from now, not at once.
    Clock.MakeTimeWindow(s.Interval, s.DueWindow);
    s.Enabled = true;
    s.Busy = false;
    SetRunning(true);
}

void TMasterTimer::Tick() {
    // InHit stops a Tick made from inside a callback from starting a second, nested pass.
    if (!Running || Paused || InHit)
        return;
    TFlagGuard guard(InHit);
    Hit();
}

void TMasterTimer::Hit() {
    for (int slot = 0; slot < SlotCount; ++slot) {
        TTimerSlot& s = Slots[slot];
        // A slot without a callback is switched off on every pass. The memory check slot is the
        // exception because its work is built in.
        if (!s.Callback && slot != MemoryCheckSlot)
            s.Enabled = false;
        // A slot is due once the clock has left its DueWindow. A Busy slot is skipped until it is
        // cleared.
        if (!s.Enabled || s.Busy || Clock.IsInWindow(s.DueWindow))
            continue;
        FireSlot(slot);
        // After each fired slot, every due interstitial slot runs as well.
        DoInterstitialTimers();
    }
}

void TMasterTimer::FireSlot(int slot) {
    TTimerSlot& s = Slots[slot];
    // Re-arms before running, so the next due time counts from the start of the callback. Busy
    // stays set after the callback returns. Only the memory check clears it here; other slots stay
    // skipped until SetSlotBusy or StartSlot clears it.
    Clock.MakeTimeWindow(s.Interval, s.DueWindow);
    s.Busy = true;
    TTimeWindow runWindow;
    Clock.MakeTimeWindow(s.MaxRunTime, runWindow);
    try {
        if (slot == MemoryCheckSlot) {
            LogHeapStatus();
            s.Busy = false;
        } else {
            s.Callback();
        }
        // An overrun is reported only when the callback returned normally and OnOverrun is set.
        if (!Clock.IsInWindow(runWindow) && OnOverrun)
            OnOverrun(slot);
    } catch (...) {
        // HandleSlotException always raises, so the rest of this pass is abandoned and later slots
        // wait for the next Tick.
        HandleSlotException(slot, "Hit");
    }
}

void TMasterTimer::DoInterstitialTimers() {
    for (int slot = 0; slot < SlotCount; ++slot) {
        TTimerSlot& s = Slots[slot];
        // Interstitial runs re-arm the slot but never set Busy, and a slot without a callback is
        // skipped silently.
        if (!s.Enabled || !s.Interstitial || s.Busy || Clock.IsInWindow(s.DueWindow))
            continue;
        Clock.MakeTimeWindow(s.Interval, s.DueWindow);
        try {
            if (s.Callback)
                s.Callback();
        } catch (...) {
            HandleSlotException(slot, "DoInterstitialTimers");
        }
    }
}

// Must be called from inside a catch handler: the bare throw rethrows the exception being handled,
// and with none active the language calls std::terminate.
void TMasterTimer::HandleSlotException(int slot, const std::string& place) {
    TTimerSlot& s = Slot(slot);
    LastErrorSlot = static_cast<uint8_t>(slot);
    LastErrorTolerated = false;
    LastErrorCritical = false;
    try {
        throw;
    } catch (const EUserMessage&) {
        throw;
    } catch (...) {
        const std::string message = CurrentExceptionMessage();
        ++s.ErrorCount;
        LastErrorCritical = s.Critical;
        // Tolerated while the count stays below AllowedErrors. With AllowedErrors 3, the first two
        // failures raise the counted message and the third disables the slot.
        LastErrorTolerated = s.ErrorCount < s.AllowedErrors;
        if (LastErrorTolerated)
            throw EMasterTimerError(
                Format("%s in %s (count:%d) %s", place, SlotName(slot), s.ErrorCount, message));
        // The slot stays off until SetSlotEnabled or StartSlot turns it on again.
        s.Enabled = false;
        throw EMasterTimerError(Format("%s, %s DISABLED %s", place, SlotName(slot), message));
    }
}
