/*
 * Keeps a GPS time of day, counted in days as a double, on top of a raw millisecond clock.
 * AddGPSTimeFix anchors that time to each fix and averages how far the locked clock drifts from
 * the fixes. A synch thread calls fCheckSynchNew repeatedly to move through a Restart, Seeking and
 * Locked state machine. In that machine SynchronizeToPPS reads the PPS line through port I/O,
 * finds the falling edge and locks the time to a whole second. The class also gives time windows,
 * mutex-guarded stopwatches, and Delay with optional message pumping.
 */
#include "core/TGPSClock.h"

#include "Static/TWinIo.h"
#include "core/Diagnostics.h"
#include "core/TClockSynchThread.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "platform/app/TApplication.h"
#include "platform/os/TClock.h"
#include "platform/os/TMachineConfig.h"
#include "platform/rtl/Format.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// GPS times are fractions of a day, so millisecond counts are divided by this value.
constexpr double MsPerDay = 86400000.0;
// This amount is subtracted from the fix's timestamp when GPS time is extrapolated from the last
// fix.
constexpr int64_t FixLatencyMs = 50;
// This is 0.14 seconds expressed in days. An averaged fix difference at or above it drops the
// lock.
constexpr double LockLossDays = 0.14 / 86400.0;
// This is the length of the window during which a confirmed lock stays valid without another
// confirmation.
constexpr int64_t LockValidityMs = 180000;
constexpr int MaxFailedTries = 5;

// Ports written once at creation to set up the PPS input on the target board.
constexpr uint16_t SetupPorts[] = {152, 153, 154};
constexpr uint8_t SetupValues[] = {26, 89, 1};

} // namespace

// The result is 0 to 8 from the configuration. A missing value, a value out of range or one that
// does not parse as a number gives 0, because std::stoi's exceptions are caught.
uint8_t GetWindowsVersionCode() {
    // Linux has no Windows version; a machine may name one it stands in for
    // (WINDOWS_VERSION_CODE in its configuration), else it counts as "other".
    try {
        if (auto value = TMachineConfig::Current()->Value("WINDOWS_VERSION_CODE")) {
            const int code = std::stoi(*value);
            if (code >= 0 && code <= 8)
                return static_cast<uint8_t>(code);
        }
    } catch (const std::exception&) {
    }
    return 0;
}

uint8_t PortReadByte(uint16_t port) {
    uint32_t value = 0;
    GetPortVal(port, value, 1);
    return static_cast<uint8_t>(value);
}

void PortWriteByte(uint16_t port, uint8_t value) {
    SetPortVal(port, value, 1);
}

TGPSClock::TGPSClock() : TGPSClock(TClock::Current()) {}

TGPSClock::TGPSClock(TClock& clock) : Clock(clock) {
    const uint8_t version = GetWindowsVersionCode();
    Globals().WindowsVersionCode = version;
    // Codes 2 and 3 and simulator mode read PPS through the parallel register. All other codes
    // read a direct port, and those setup ports are written once.
    if (version == 2 || version == 3 || Globals().SimulatorMode) {
        ReadPPS = [this] { return ReadParallelPPS(); };
    } else {
        ReadPPS = [this] { return ReadDirectPPS(); };
        for (size_t i = 0; i < std::size(SetupPorts); ++i)
            PortWriteByte(SetupPorts[i], SetupValues[i]);
    }
    // StartTime and StartMs form the base from which GPS time is extrapolated until a fix arrives.
    StartTime = Clock.Now();
    StartMs = GetRawMilliseconds();
    InitDelayTimer();
    SynchThread = std::make_unique<TClockSynchThread>([this] { fCheckSynchNew(); });
    SynchThread->OnTerminate = [this](TObject*) { SynchThreadTerminated(); };
    // Synchronisation stays off until SetSynchronizing(true), or a keyboard layout outside the
    // simulator, turns it on.
    SetSynchronizing(false);
}

TGPSClock::~TGPSClock() {
    // The callback is cleared before waiting, so the thread's termination does not call out into a
    // clock that is being destroyed.
    OnSynchThreadTerminate = nullptr;
    SynchThread->EndAndWait();
}

// --- time

int64_t TGPSClock::GetRawMilliseconds() const {
    return Clock.Milliseconds();
}

int64_t TGPSClock::GetMilliseconds() const {
    const int64_t raw = GetRawMilliseconds();
    if (!Locked)
        return raw;
    const int64_t lockMs = LockMs;
    // While locked, the time since the lock is scaled by Rate. For example, with LockMs 1000, raw
    // 3000 and Rate 1.0, the result is 3000.
    return lockMs + std::llround(static_cast<double>(raw - lockMs) * Rate.load());
}

double TGPSClock::GetPreciseMilliseconds() const {
    return static_cast<double>(GetRawMilliseconds());
}

double TGPSClock::ElapsedDays(int64_t fromMs, int64_t toMs) const {
    return static_cast<double>(toMs - fromMs) / MsPerDay;
}

double TGPSClock::GetGPSNow() {
    if (Globals().SimulatorMode) {
        Locked = true;
        SynchState = SynchLocked;
        return StartTime + ElapsedDays(StartMs, GetRawMilliseconds());
    }
    // Before any fix, the time runs from StartTime and the state is reported as seeking.
    if (LastFixTime == 0) {
        Locked = false;
        SynchState = SynchSeeking;
        return StartTime + ElapsedDays(StartMs, GetRawMilliseconds());
    }
    const int64_t now = GetMilliseconds();
    if (!Synchronizing || !Locked) {
        if (FixTaken)
            return LastFixTime + ElapsedDays(LastFixMs - FixLatencyMs, now);
        return StartTime + ElapsedDays(StartMs, now);
    }
    const int64_t d = now - LockMs;
    // Once the lock has held for more than 30 seconds, the failure count starts over.
    if (d > 30000)
        FailedTries = 0;
    return LockedTime + static_cast<double>(d) / MsPerDay;
}

void TGPSClock::AddGPSTimeFix(double gpsTime) {
    // Values below one day are ignored.
    if (gpsTime < 1.0)
        return;
    const int64_t dt = GetMilliseconds() - LastFixMs;
    // A first fix, or one more than 500 ms after the last, only re-anchors the time. No difference
    // is taken.
    if (LastFixTime == 0 || !FixTaken || dt > 500) {
        LastFixTime = gpsTime;
        LastFixMs = GetMilliseconds();
        FixTaken = true;
        return;
    }
    if (dt < 25) // a second fix within 25 ms: take the previous difference back out
        FixDifferenceAverage =
            static_cast<float>((FixDifferenceAverage * 50.0 - FixClockDifference) / 51.0);
    // The check runs before the anchor moves. It asks whether the locked clock is behind the new
    // fix.
    if (Locked && GetGPSNow() < gpsTime)
        LoseSynch();
    LastFixTime = gpsTime;
    LastFixMs = GetMilliseconds();
    FixClockDifference = gpsTime - GetGPSNow();
    if (Locked) {
        // This is a running average weighted 50 to 1. For example, an average of 0 and a
        // difference of 0.51 s gives 0.01 s, in days.
        FixDifferenceAverage =
            static_cast<float>((FixDifferenceAverage * 50.0 + FixClockDifference) / 51.0);
        if (std::fabs(FixDifferenceAverage.load()) >= LockLossDays) {
            FixDifferenceAverage = 0;
            LoseSynch();
        }
    }
}

void TGPSClock::MeasureClockResolution() {
    const int64_t first = GetRawMilliseconds();
    int64_t next = first;
    // Bounded in real time, so that a clock that stands still (a test's) cannot hold the
    // caller: a real clock ticks long before. A bound in turns was not enough: on a
    // busy machine each yield hands the processor away for a whole time slice.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (next == first && std::chrono::steady_clock::now() < giveUp) {
        ProcessMessages();
        std::this_thread::yield();
        next = GetRawMilliseconds();
    }
    // This is the size of the first observed tick. It is 0 if the clock never moved within the 100
    // ms limit.
    Resolution = next - first;
}

// --- windows and stopwatches

void TGPSClock::MakeTimeWindow(int64_t ms, TTimeWindow& window) const {
    // Windows use GetMilliseconds, so a lock's Rate applies to them. Both ends are inclusive in
    // IsInWindow.
    window.Start = GetMilliseconds();
    window.End = window.Start + ms;
}

TTimeWindow TGPSClock::MakeTimeWindow(int64_t ms) const {
    TTimeWindow window;
    MakeTimeWindow(ms, window);
    return window;
}

bool TGPSClock::IsInWindow(const TTimeWindow& window) const {
    const int64_t now = GetMilliseconds();
    return window.Start <= now && now <= window.End;
}

int32_t TGPSClock::StartTimerAndGiveID() {
    std::lock_guard<std::mutex> hold(StopwatchLock);
    // The map is ordered, so the new id is one more than the largest live id, starting at 1. An id
    // of 0 means none.
    const int32_t id = Stopwatches.empty() ? 1 : Stopwatches.rbegin()->first + 1;
    if (!Stopwatches.emplace(id, GetMilliseconds()).second) {
        // The error flag is set before the throw, so callers can see the failure afterwards.
        StopwatchErrorFlag = true;
        throw EGPSClockError(Format(" Count:%d ID:%d %.200s:%s", Stopwatches.size(), id,
                                    "Duplicate stopwatch ID", "StartTimerAndGiveID"));
    }
    return id;
}

int64_t TGPSClock::GetTimerElapsed(int32_t& id) const {
    std::lock_guard<std::mutex> hold(StopwatchLock);
    auto found = Stopwatches.find(id);
    // An unknown or already stopped id gives 0.
    return found == Stopwatches.end() ? 0 : GetMilliseconds() - found->second;
}

int64_t TGPSClock::StopTimerAndGiveElapsed(int32_t& id) {
    std::lock_guard<std::mutex> hold(StopwatchLock);
    int64_t elapsed = 0;
    auto found = Stopwatches.find(id);
    if (found != Stopwatches.end()) {
        elapsed = GetMilliseconds() - found->second;
        Stopwatches.erase(found);
    }
    // The caller's id is reset to 0 whether or not it was found.
    id = 0;
    return elapsed;
}

// --- waiting

bool TGPSClock::Delay(int64_t ms, bool pump) {
    if (!DelayTimerReady) {
        InitDelayTimer();
        DebugMessage("Initing Delay Timer");
    }
    // For ms of 0 or less, the non-pumping path returns at once and the pumping path processes
    // messages once.
    const int64_t end = GetMilliseconds() + ms;
    if (!pump) {
        // Waits on the machine clock rather than spinning; a test's clock wakes it
        // when its time is advanced.
        for (int64_t left = end - GetMilliseconds(); left > 0; left = end - GetMilliseconds())
            Clock.Sleep(left);
        return false;
    }
    while (true) {
        // A true result means the application is terminating, and only that ends the wait early.
        if (ProcessMessages())
            return true;
        if (GetMilliseconds() >= end)
            return false;
        Clock.Sleep(1);
    }
}

bool TGPSClock::ProcessMessages() {
    if (Application == nullptr)
        return false;
    if (Application->Terminated())
        return true;
    // Messages are pumped only on the main thread. A call from the synch thread reports only
    // termination.
    if (Application->IsMainThread())
        Application->ProcessMessages();
    return Application->Terminated();
}

void TGPSClock::InitDelayTimer() {
    DelayTimerReady = true;
}

// --- synchronisation

void TGPSClock::SetSynchronizing(bool on) {
    Synchronizing = on;
    // The flag is stored even after the thread has ended. The thread itself is only started or
    // stopped when it can still run.
    if (ThreadEnded || SynchThread->Finished())
        return; // an ended thread is never restarted
    const bool suspended = SynchThread->Suspended();
    if (suspended && on) {
        SynchState = SynchRestart;
        SynchThread->Begin();
    } else if (!suspended && !on) {
        SynchState = SynchStopped;
        StopSynchThread();
    }
}

void TGPSClock::StopSynchThread() {
    SynchThread->Stop();
    StopRequested = true;
    // A suspended thread must run to see its stop.
    SynchThread->Begin();
}

void TGPSClock::SynchThreadTerminated() {
    // This blocks any later restart in SetSynchronizing.
    ThreadEnded = true;
    StopRequested = false;
    if (OnSynchThreadTerminate)
        OnSynchThreadTerminate(this);
}

void TGPSClock::fCheckSynchNew() {
    struct TReleaseSlot {
        ~TReleaseSlot() {
            if (TMasterTimer* timer = Globals().MasterTimer)
                timer->SetSlotBusy(TMasterTimer::GPSClockSlot, false);
        }
    } release;
    try {
        switch (SynchState.load()) {
        case SynchRestart:
            FailedTries = 0;
            SynchState = SynchSeeking;
            break;
        case SynchSeeking: {
            // Seeking needs a fix taken within the last 300 ms.
            if (!FixTaken || GetRawMilliseconds() - LastFixMs >= 300)
                break;
            const double now = GetGPSNow();
            const double dayMs = (now - std::floor(now)) * MsPerDay;
            // This is the millisecond within the current GPS second. A lock is tried only past
            // 850, in the last 150 ms before the next edge.
            const int64_t msInSecond = std::llround(dayMs) % 1000;
            if (msInSecond <= 850)
                break;
            SynchronizeToPPS(300);
            if (Locked) {
                SynchState = SynchLocked;
            } else if (++FailedTries >= MaxFailedTries) {
                SetSynchronizing(false);
            }
            break;
        }
        case SynchLocked: {
            const int64_t d = GetMilliseconds() - LockMs;
            // s is the 1-based second since the lock. For example, d 10950 gives s 11 and part
            // 950, so the PPS is checked again.
            const int64_t s = d / 1000 + 1;
            const int64_t part = d % 1000;
            if (s > 0 && s % 11 == 0 && part > 940 && part < 960)
                SynchronizeToPPS(100);
            // LockValid is set only by ConfirmSynch, so expiry is checked only after the lock has
            // been confirmed once.
            if (LockValid && !IsInWindow(LockWindow()))
                LoseSynch();
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        throw EGPSClockError(Format("%s %s", "fCheckSynchNew", e.what()));
    }
}

bool TGPSClock::SynchronizeToPPS(int64_t limitMs) {
    // The line must already be high. It is then polled until it goes low or limitMs passes.
    if (!ReadPPS()) {
        LoseSynch();
        return false;
    }
    const int64_t first = GetRawMilliseconds();
    bool high = ReadPPS();
    while (high && GetRawMilliseconds() - first < limitMs)
        high = ReadPPS();
    if (high) {
        LoseSynch();
        return false;
    }
    // A second successful edge while locked confirms the lock and opens its validity window.
    if (Locked) {
        ConfirmSynch();
        return true;
    }
    const int64_t edge = GetRawMilliseconds();
    LockMs = edge;
    const double g = LastFixTime + ElapsedDays(LastFixMs, edge);
    const double day = std::trunc(g);
    // The GPS time at the edge is rounded to a whole second. For example, 43200.4 s into the day
    // becomes 43200 s.
    LockedTime = day + std::round((g - day) * 86400.0) / 86400.0;
    Locked = true;
    return true;
}

void TGPSClock::ConfirmSynch() {
    Rate = 1.0;
    LockValid = true;
    const TTimeWindow window = MakeTimeWindow(LockValidityMs);
    LockWindowStart = window.Start;
    LockWindowEnd = window.End;
}

void TGPSClock::LoseSynch() {
    SynchState = SynchSeeking;
    Locked = false;
    LockValid = false;
}

TTimeWindow TGPSClock::LockWindow() const {
    return {LockWindowStart, LockWindowEnd};
}

void TGPSClock::SetPPSPortLayout(bool keyboardLayout) {
    PPSLayoutKeyboard = keyboardLayout;
    if (keyboardLayout) {
        ParallelPPSMask = 0x40;
        DirectPPSPort = 0x78;
        DirectPPSMask = 4;
        ParallelRegisterOffset = 1;
        // Only the keyboard layout switches synchronisation, and only on outside simulator mode.
        SetSynchronizing(!Globals().SimulatorMode);
    } else {
        ParallelPPSMask = 8;
        DirectPPSPort = 0x79;
        DirectPPSMask = 0x80;
        ParallelRegisterOffset = 2;
    }
}

bool TGPSClock::ReadDirectPPS() {
    const bool bit = (PortReadByte(DirectPPSPort) & DirectPPSMask) != 0;
    // InvertPPS reverses the sense of the line.
    return bit != InvertPPS;
}

bool TGPSClock::ReadParallelPPS() {
    const auto port = static_cast<uint16_t>(LptBase + ParallelRegisterOffset);
    if (!PPSLayoutKeyboard) {
        // Pulses the line that drives the PPS input before sampling it.
        PortWriteByte(port, static_cast<uint8_t>(~ParallelPulseMask));
        PortWriteByte(port, ParallelPulseMask);
        for (int turn = 0; turn < 20000; ++turn)
            asm volatile("" ::: "memory"); // a counted settling pause the compiler keeps
    }
    bool bit = (PortReadByte(port) & ParallelPPSMask) != 0;
    // The keyboard layout reads the bit inverted before InvertPPS is applied.
    if (PPSLayoutKeyboard)
        bit = !bit;
    return bit != InvertPPS;
}
