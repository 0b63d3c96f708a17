#pragma once

#include "platform/app/EThread.h"
#include "platform/rtl/TObject.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TApplication;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// A worker thread in the original's style: subclass, override Execute, then Start
// (or Resume).
//
// - A thread is always created suspended: C++ cannot run the subclass's Execute before
//   its constructor has finished, so the creator calls Start()/Resume() when ready.
// - Terminate only sets Terminated(); Execute is expected to look at it and return.
// - Suspend takes effect at safe points only: at once when a thread suspends itself,
//   otherwise when the thread next calls Terminated(), TEvent::WaitFor or Synchronize.
//   Resume releases it. Suspend/Resume do not count: one Resume undoes any number of
//   Suspends.
// - After Execute returns (or throws: see FatalException), OnTerminate runs in the main
//   thread through Synchronize, and then WaitFor returns.
// - WaitFor from the main thread keeps serving synchronized calls, so a thread blocked
//   in Synchronize can always finish.
// - Priority maps to the thread's nice value (tpIdle 19 .. tpTimeCritical -20); when
//   Linux refuses (raising needs privileges), the value is only recorded.
// - Stop a thread before destroying it: Terminate() and WaitFor() (a subclass
//   destructor may do this). The base destructor does the same as a last resort, but by
//   then the subclass part is already gone, so a thread still inside Execute is a fault.
// - A self-freeing thread (FreeOnTerminate) is made with CreateFreeOnTerminate; it
//   deletes itself after OnTerminate. Do not WaitFor it or use it after it has ended.
class TThread : public TObject {
public:
    TThread();
    ~TThread() override;

    template <class T, class... Args>
    static T* CreateFreeOnTerminate(Args&&... args) {
        auto thread = std::make_unique<T>(std::forward<Args>(args)...);
        static_cast<TThread*>(thread.get())->freeOnTerminate_ = true;
        return thread.release(); // the thread owns itself from here
    }

    // Starts a thread that has never run, or resumes a suspended one.
    void Start();
    void Resume();
    void Suspend();
    bool Suspended() const;

    void Terminate();
    // From the thread itself this is also a safe point for Suspend.
    bool Terminated() const;
    // Waits until the thread has ended and OnTerminate has run; returns ReturnValue.
    // Returns at once for a thread that was never started.
    uint32_t WaitFor();
    bool Finished() const { return finished_.load(); }

    TThreadPriority Priority() const { return priority_.load(); }
    void SetPriority(TThreadPriority priority);
    bool FreeOnTerminate() const { return freeOnTerminate_; }
    uint32_t ReturnValue() const { return returnValue_.load(); }
    // The exception that ended Execute, if any.
    std::exception_ptr FatalException() const;

    // Runs `method` in the main thread and waits for it (TApplication::Synchronize).
    void Synchronize(const std::function<void()>& method);

    // The TThread running the calling code, or nullptr.
    static TThread* CurrentThread();
    // Parks the calling TThread while it is suspended; nothing for other threads.
    static void SafePoint();

    TNotifyEvent OnTerminate;

protected:
    virtual void Execute() = 0;
    void SetReturnValue(uint32_t value) { returnValue_ = value; }

private:
    void ThreadMain();
    void ParkWhileSuspended();
    void ApplyPriority();

    TApplication* app_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false;
    bool suspendRequested_ = false;
    bool done_ = false; // OnTerminate has run; under mutex_
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> doneFlag_{false};
    std::atomic<TThreadPriority> priority_{tpNormal};
    std::atomic<int> tid_{0};
    std::atomic<uint32_t> returnValue_{0};
    std::exception_ptr fatal_;
    bool freeOnTerminate_ = false;
};
