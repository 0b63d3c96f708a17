#pragma once

#include "platform/app/TEventPump.h"
#include "platform/os/TClock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TTimer;

using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;

// The one application object: the main thread's loop and its message queue.
//
// Messages are closures. Post queues one from any thread; Synchronize runs one in the
// main thread and waits for it. The loop also fires the TTimers and, when a GUI is
// installed (SetEventPump), serves the toolkit's events. Everything here except Post,
// Synchronize, Terminate, Terminated and Wake is for the main thread only, which is the
// thread that created the object.
//
// Timers and the loop's waits run on Clock(), the process's current clock
// (TClock::Current), so tests drive them with a TVirtualClock.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Loops until Terminate: one message or due timer at a time; when there is none,
    // runs OnIdle and (when OnIdle leaves Done true) waits for work.
    void Run();
    // One step of Run. Run and HandleMessage raise EThread outside the main thread.
    void HandleMessage();
    // Runs the messages already queued when it is called and the timers already due,
    // then returns. May be called from inside a message handler (re-entrant). From any
    // other thread it does nothing: a worker has no message queue of its own.
    void ProcessMessages();

    // Ends Run after the current message; any thread.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }

    // Queues `message` for the main thread; any thread.
    void Post(std::function<void()> message);
    // Runs `method` in the main thread and returns when it has run; an exception it
    // throws is raised again in the caller. In the main thread it runs at once. Raises
    // EThread when the application closes before the call could run.
    void Synchronize(const std::function<void()>& method);
    // Main thread: runs the synchronized calls waiting now, leaving posted messages
    // queued; when there are none, waits up to `timeoutMs` for one. True when any ran.
    bool CheckSynchronize(int64_t timeoutMs = 0);
    // Main thread: serves synchronized calls until `done()` is true. Whoever makes
    // done() true must call Wake() afterwards. Threads blocked in Synchronize are so
    // never deadlocked against a main thread waiting for them.
    void ServeSynchronizeUntil(const std::function<bool()>& done);

    // Messages and synchronized calls waiting in the queue; any thread.
    size_t PendingMessages() const;

    bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

    // Calls OnException, or shows the message on standard error when there is none.
    // Call it from inside a catch block; Sender is the object whose handler failed.
    void HandleException(TObject* Sender);
    void ShowException(const Exception& E);

    // Ends a wait of the loop early; any thread. A virtual clock wakes the loop's own
    // waits by itself, but not a GUI pump's: a test that runs Run with a pump on a
    // virtual clock calls Wake after moving time.
    void Wake();

    // nullptr = no GUI. The pump must outlive its installation.
    void SetEventPump(TEventPump* pump);
    TEventPump* EventPump() const { return pump_.load(); }

    // The clock of timers and waits: TClock::Current(); SetClock sets that.
    TClock& Clock() const { return TClock::Current(); }
    void SetClock(TClock* clock) { TClock::SetCurrent(clock); }

    // The program's name, the caption of message boxes that have no kind.
    std::string Title;
    TIdleEvent OnIdle;
    TExceptionEvent OnException;

private:
    friend class TTimer;

    struct TSyncCall;
    struct TMessage {
        uint64_t serial;
        std::function<void()> handler;   // posted message
        std::shared_ptr<TSyncCall> sync; // synchronized call
    };

    void Enqueue(TMessage message);
    bool ProcessOne(uint64_t lastSerial, int64_t timersDueBy);
    bool RunMessage(uint64_t lastSerial);
    bool RunOneSync();
    static void RunSyncCall(TSyncCall& call);
    bool FireDueTimer(int64_t dueBy);
    void Idle();
    void WaitForWork();
    int64_t NextTimerDue() const; // under mutex_
    bool HasWork() const;         // under mutex_

    void AddTimer(TTimer* timer);
    void RemoveTimer(TTimer* timer);

    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<TMessage> queue_;
    uint64_t nextSerial_ = 1;
    size_t pendingSyncs_ = 0;
    bool woken_ = false;
    bool closed_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<TEventPump*> pump_{nullptr};
    std::vector<TTimer*> timers_;
};

// The application object of this process. Tests may point it at their own instance
// for the duration of a test.
extern TApplication* Application;
