#pragma once

#include "core/TTimeWindow.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TClock;
class TClockSynchThread;

class EGPSClockError : public Exception {
    using Exception::Exception;
};

// The navigation program's one time base: a millisecond count, the current GPS
// time as a date-time (days since 30 Dec 1899), stopwatches, busy-wait delays
// and time windows. Its GPS time follows the receiver: each fix's time is handed
// in through AddGPSTimeFix, and for some receivers its own thread locks the
// clock to the receiver's one-pulse-per-second edge read from an I/O port.
//
// Milliseconds are 64-bit on the machine's monotonic clock, so nothing wraps or
// overflows however long the program runs.
//
// Threads: the synchronisation step runs on its own thread; readers run on the
// main and pacing threads. Shared state is kept in atomics, each written whole.
class TGPSClock : public TObject {
public:
    // SynchState values.
    enum : uint8_t { SynchRestart = 0, SynchStopped = 1, SynchSeeking = 2, SynchLocked = 3 };

    // Runs on the given clock (the application's clock by default).
    TGPSClock();
    explicit TGPSClock(TClock& clock);
    ~TGPSClock() override;

    // --- time
    int64_t GetRawMilliseconds() const;
    int64_t GetMilliseconds() const;
    double GetPreciseMilliseconds() const;
    double GetGPSNow();
    void AddGPSTimeFix(double gpsTime);
    void MeasureClockResolution();

    // --- windows and stopwatches
    void MakeTimeWindow(int64_t ms, TTimeWindow& window) const;
    TTimeWindow MakeTimeWindow(int64_t ms) const;
    bool IsInWindow(const TTimeWindow& window) const;
    int32_t StartTimerAndGiveID();
    int64_t GetTimerElapsed(int32_t& id) const;
    int64_t StopTimerAndGiveElapsed(int32_t& id);
    // Set when a stopwatch was started with an ID already running.
    bool StopwatchError() const { return StopwatchErrorFlag; }

    // --- waiting
    // Busy-waits ms milliseconds; with pump, processes window messages meanwhile
    // and returns true at once when the application is terminating.
    bool Delay(int64_t ms, bool pump);
    bool ProcessMessages();
    void InitDelayTimer();

    // --- synchronisation to the PPS edge
    void SetSynchronizing(bool on);
    void StopSynchThread();
    void SetPPSPortLayout(bool keyboardLayout);
    // Called in the main thread after the synchronisation thread has ended.
    std::function<void(TObject* sender)> OnSynchThreadTerminate;

    // One synchronisation step, as the thread runs it every 5 ms.
    void fCheckSynchNew();
    bool SynchronizeToPPS(int64_t limitMs);
    void ConfirmSynch();
    void LoseSynch();

    // The PPS bit read chosen at creation (after inversion). Replaceable so that
    // a test can step time between reads.
    std::function<bool()> ReadPPS;
    bool ReadDirectPPS();
    bool ReadParallelPPS();

    // --- state, readable from any thread
    std::atomic<uint8_t> SynchState{SynchRestart};
    std::atomic<bool> Synchronizing{false};
    std::atomic<bool> Locked{false};
    std::atomic<bool> LockValid{false};
    std::atomic<double> LastFixTime{0};
    std::atomic<int64_t> LastFixMs{0};
    // LastFixMs holds a taken fix (the millisecond scale may start at 0).
    std::atomic<bool> FixTaken{false};
    std::atomic<double> LockedTime{0};
    std::atomic<int64_t> LockMs{0};
    std::atomic<double> Rate{1.0};
    std::atomic<double> FixClockDifference{0};
    std::atomic<float> FixDifferenceAverage{0};
    std::atomic<int32_t> FailedTries{0};
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> ThreadEnded{false};
    std::atomic<bool> ClockSetFromReceiver{false};
    bool DelayTimerReady = false;
    bool InvertPPS = false;
    bool PPSLayoutKeyboard = false;
    uint16_t LptBase = 0x378;
    // Where the PPS bit is read; SetPPSPortLayout changes them.
    uint16_t DirectPPSPort = 0x78;
    uint8_t DirectPPSMask = 4;
    uint8_t ParallelPPSMask = 8;
    uint8_t ParallelRegisterOffset = 2;
    uint8_t ParallelPulseMask = 4;
    int64_t Resolution = 0;
    double StartTime = 0;
    int64_t StartMs = 0;

    TTimeWindow LockWindow() const;

private:
    void SynchThreadTerminated();
    double ElapsedDays(int64_t fromMs, int64_t toMs) const;

    TClock& Clock;
    std::atomic<int64_t> LockWindowStart{0};
    std::atomic<int64_t> LockWindowEnd{0};
    mutable std::mutex StopwatchLock;
    std::map<int32_t, int64_t> Stopwatches;
    bool StopwatchErrorFlag = false;
    std::unique_ptr<TClockSynchThread> SynchThread;
};

// Windows version code of the machine (1 95, 2 98, 3 98 SE, 4 NT 4, 5 Me, 6 2000,
// 7 XP, 8 version 6, 0 other); chooses the PPS read, the parallel-port inputs
// and the shutdown method.
uint8_t GetWindowsVersionCode();

// One byte from or to an I/O port, through the port-I/O layer.
uint8_t PortReadByte(uint16_t port);
void PortWriteByte(uint16_t port, uint8_t value);
