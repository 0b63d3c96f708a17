#pragma once

#include "platform/app/TEvent.h"
#include "platform/app/TThread.h"
#include "platform/rtl/Exception.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

// The parallel-port keys' polling thread: every 10 ms it runs its tick handler
// (the button loader's pad check, which calls TlptCtrl::checkport) in this
// thread. A tick still running when the next is due is skipped. A failure of
// the system's own exception classes goes to the error handler (with a nil
// sender) and polling goes on; any other exception ends the thread.
//
// Set the handlers before the thread first runs. Stop (or Terminate) ends the
// loop; the destructor stops the thread and waits for its end.
class TPortThread : public TThread {
public:
    static constexpr uint32_t PeriodMs = 10;

    using TTickHandler = std::function<void()>;
    using TErrorHandler = std::function<void(TObject* Sender, const Exception& E)>;

    TPortThread();
    ~TPortThread() override;

    // Terminate flag and the wake event: the loop ends at once.
    void Stop();
    // One poll, as the loop runs it.
    void Tick();

    // The message of the last failure the error handler was given.
    std::string LastError() const;

    TTickHandler OnTick;
    TErrorHandler OnError;

protected:
    void Execute() override;

private:
    TEvent Wake;
    std::atomic<bool> Busy{false};
    mutable std::mutex ErrorLock;
    std::string LastErrorText;
};
