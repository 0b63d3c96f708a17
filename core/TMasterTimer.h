#pragma once

#include "core/TTimerSlot.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TGPSClock;

class EMasterTimerError : public Exception {
    using Exception::Exception;
};

// Multiplexes the cockpit's periodic and one-shot work onto one tick: 27
// numbered slots, each with an interval on the GPS clock, a callback, a busy
// flag and an error budget. It has no clock of its own: the cockpit's idle
// cycle calls Tick every 100 ms and escalates what a pass raises.
class TMasterTimer : public TComponent {
public:
    static constexpr int SlotCount = 27;
    // Slots with a fixed meaning that other units refer to by number.
    enum : int {
        StartupSlot = 0,
        MapUpdateSlot = 3,
        DataPostSlot = 4,
        SimCheckSlot = 10,
        ExtrapolateSlot = 11,
        KillMessageSlot = 12,
        NearestBagSlot = 14,
        DeployDelaySlot = 15,
        GPSClockSlot = 19,
        MemoryCheckSlot = 22,
        DataPipelineSlot = 23,
    };

    TMasterTimer(TComponent* owner, TGPSClock& clock);

    static const char* SlotName(int slot);

    void SetSlotInterval(int slot, int32_t ms);
    int32_t GetSlotInterval(int slot) const;
    void SetSlotCallback(int slot, std::function<void()> callback);
    void SetSlotEnabled(int slot, bool enabled);
    bool GetSlotEnabled(int slot) const;
    void SetSlotBusy(int slot, bool busy);
    bool GetSlotBusy(int slot) const;
    void SetSlotWindow(int slot, TTimeWindow window);
    TTimeWindow GetSlotWindow(int slot) const;
    void SetSlotAllowedErrors(int slot, int32_t count);
    void SetSlotCritical(int slot, bool critical);
    void SetSlotMaxRunTime(int slot, int32_t ms);
    void SetSlotInterstitial(int slot, bool interstitial);
    int32_t GetSlotErrorCount(int slot) const;

    // Arms the slot for one interval from now, enables it and sets the timer running.
    void StartSlot(int slot);
    void SetRunning(bool running) { Running = running; }
    bool GetRunning() const { return Running; }
    void SetPaused(bool paused) { Paused = paused; }

    // One pass over the due slots, unless paused or already inside a pass.
    void Tick();
    bool InsideHit() const { return InHit; }

    // Called with the slot number when a callback overran its MaxRunTime.
    std::function<void(int slot)> OnOverrun;

    // What the last failing pass reported, for the cockpit's escalation.
    uint8_t LastErrorSlot = 0;
    bool LastErrorTolerated = false;
    bool LastErrorCritical = false;

    // Counts the error against the slot and always raises: an EUserMessage
    // unchanged, otherwise EMasterTimerError with the tolerated or DISABLED text.
    [[noreturn]] void HandleSlotException(int slot, const std::string& place);

private:
    TTimerSlot& Slot(int slot);
    const TTimerSlot& Slot(int slot) const;
    void Hit();
    void DoInterstitialTimers();
    void FireSlot(int slot);

    TGPSClock& Clock;
    bool Running = false;
    bool Paused = false;
    bool InHit = false;
    std::array<TTimerSlot, SlotCount> Slots;
};
