/*
 * Runs the main thread's message loop. Enqueue stamps each posted closure or synchronized call
 * with a rising serial under mutex_ and wakes the loop. HandleMessage and ProcessMessages then
 * take one queued item or one due timer per step through ProcessOne, and fall back to Idle and
 * WaitForWork when neither is ready. Synchronized calls travel as shared TSyncCall records whose
 * own lock and flag release the waiting worker, so CheckSynchronize and ServeSynchronizeUntil can
 * pull them out ahead of posted messages. pendingSyncs_ counts the sync calls in queue_ and
 * changes only under mutex_.
 */
#include "platform/app/TApplication.h"

#include "platform/app/EThread.h"
#include "platform/app/TTimer.h"
#include "platform/rtl/CodePage.h"

#include <algorithm>
#include <cstdio>

// A synchronized call waits on its own lock, not on the application's, so a caller can
// still be released safely while the application object goes away.
struct TApplication::TSyncCall {
    std::function<void()> method;
    std::mutex mutex;
    std::condition_variable cv;
    // The predicate of cv; only Finish sets it, under mutex, so a spurious wake-up of the waiter
    // in Synchronize just waits again.
    bool done = false;
    // Stays null when the method returned normally, so the caller rethrows nothing.
    std::exception_ptr error;

    // Stores the outcome and sets done under the call's own lock, then notifies after releasing
    // it, so the woken caller can take the lock at once.
    void Finish(std::exception_ptr failure) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            error = std::move(failure);
            done = true;
        }
        cv.notify_all();
    }
};

namespace {
// The process-wide instance, built during static initialization, so mainThread_ is the thread that
// initializes statics.
TApplication gApplication;

// Longest wait handed to a GUI pump in one go, so a pump never sees an unbounded wait.
constexpr int64_t kMaxPumpWaitMs = 1000;
} // namespace

TApplication* Application = &gApplication;

TApplication::TApplication() : TComponent(nullptr), mainThread_(std::this_thread::get_id()) {}

// Setting closed_ makes every later Enqueue throw. The queue is swapped out so the abandoned calls
// can be finished without holding mutex_, and each waiting Synchronize then wakes and rethrows
// EThread. Abandoned posted handlers are dropped unrun.
TApplication::~TApplication() {
    std::deque<TMessage> abandoned;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        abandoned.swap(queue_);
        pendingSyncs_ = 0;
    }
    for (TMessage& message : abandoned) {
        if (message.sync) {
            message.sync->Finish(std::make_exception_ptr(
                EThread("The application closed before a synchronized call could run")));
        }
    }
}

void TApplication::Enqueue(TMessage message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            throw EThread("The application has closed");
        }
        // Serials start at 1 and rise by one per message, so ProcessMessages can mark the current
        // end of the queue as nextSerial_ - 1.
        message.serial = nextSerial_++;
        if (message.sync) {
            ++pendingSyncs_;
        }
        queue_.push_back(std::move(message));
    }
    // Called after mutex_ is released, because Wake locks mutex_ itself.
    Wake();
}

void TApplication::Post(std::function<void()> message) {
    Enqueue(TMessage{0, std::move(message), nullptr});
}

void TApplication::Synchronize(const std::function<void()>& method) {
    if (IsMainThread()) {
        method();
        return;
    }
    // Shared because both the queue entry and this caller hold the record; whoever runs or
    // abandons the call may still be finishing it after the entry is gone.
    auto call = std::make_shared<TSyncCall>();
    call->method = method;
    std::exception_ptr error;
    {
        // Held while the call is queued and the main thread woken: the main
        // thread cannot finish the call, and its caller cannot go on to destroy
        // the application, before this thread is done touching it.
        std::unique_lock<std::mutex> lock(call->mutex);
        Enqueue(TMessage{0, nullptr, call});
        call->cv.wait(lock, [&] { return call->done; });
        error = std::move(call->error); // the caller alone owns it from here
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void TApplication::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
    // A GUI pump blocks outside cv_, so it needs its own wake-up as well.
    if (TEventPump* pump = pump_.load()) {
        pump->Wake();
    }
}

void TApplication::Terminate() {
    // The atomic flag is set without mutex_; Wake makes a waiting loop re-check HasWork so Run
    // sees the change.
    terminated_ = true;
    Wake();
}

size_t TApplication::PendingMessages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void TApplication::SetEventPump(TEventPump* pump) {
    pump_ = pump;
}

bool TApplication::RunMessage(uint64_t lastSerial) {
    TMessage message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Example: ProcessMessages passes lastSerial 7 when nextSerial_ is 8. A message posted by
        // a handler meanwhile gets serial 8, stays queued, and stops this loop.
        if (queue_.empty() || queue_.front().serial > lastSerial) {
            return false;
        }
        message = std::move(queue_.front());
        queue_.pop_front();
        if (message.sync) {
            --pendingSyncs_;
        }
    }
    // A synchronized call's exception goes back to its caller, not to HandleException.
    if (message.sync) {
        RunSyncCall(*message.sync);
        return true;
    }
    try {
        message.handler();
    } catch (...) {
        HandleException(this);
    }
    return true;
}

bool TApplication::RunOneSync() {
    std::shared_ptr<TSyncCall> call;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Takes the first synchronized call wherever it sits, leaving the posted messages before
        // it in their order.
        auto it = std::find_if(queue_.begin(), queue_.end(),
                               [](const TMessage& m) { return m.sync != nullptr; });
        if (it == queue_.end()) {
            return false;
        }
        call = std::move(it->sync);
        queue_.erase(it);
        --pendingSyncs_;
    }
    RunSyncCall(*call);
    return true;
}

// The call's exception belongs to its caller, who raises it again.
void TApplication::RunSyncCall(TSyncCall& call) {
    std::exception_ptr failure;
    try {
        call.method();
    } catch (...) {
        failure = std::current_exception();
    }
    call.Finish(failure);
}

bool TApplication::ProcessOne(uint64_t lastSerial, int64_t timersDueBy) {
    // Messages come first: a due timer fires only in a step where RunMessage found nothing to run.
    return RunMessage(lastSerial) || FireDueTimer(timersDueBy);
}

void TApplication::ProcessMessages() {
    if (!IsMainThread()) {
        return; // a worker thread has no message queue of its own
    }
    if (TEventPump* pump = pump_.load()) {
        pump->ProcessPending();
    }
    uint64_t lastSerial = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With nothing ever posted this is 0, and no message can match.
        lastSerial = nextSerial_ - 1;
    }
    // Read once, so a timer that Fire reschedules past this time waits for the next call; this
    // keeps the loop finite.
    const int64_t now = Clock().Milliseconds();
    while (ProcessOne(lastSerial, now)) {
    }
}

void TApplication::HandleMessage() {
    if (!IsMainThread()) {
        throw EThread("The main loop runs only in the main thread");
    }
    if (TEventPump* pump = pump_.load()) {
        pump->ProcessPending();
    }
    // UINT64_MAX accepts any queued message, including ones posted during earlier steps.
    if (!ProcessOne(UINT64_MAX, Clock().Milliseconds())) {
        Idle();
    }
}

void TApplication::Run() {
    while (!Terminated()) {
        HandleMessage();
    }
}

void TApplication::Idle() {
    // Defaults to true, so without OnIdle the loop waits for work; an OnIdle that sets Done to
    // false makes HandleMessage return at once to poll again.
    bool done = true;
    if (OnIdle) {
        try {
            OnIdle(this, done);
        } catch (...) {
            HandleException(this);
        }
    }
    if (done) {
        WaitForWork();
    }
}

bool TApplication::HasWork() const {
    return !queue_.empty() || woken_ || terminated_.load();
}

void TApplication::WaitForWork() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t due = NextTimerDue();
    if (TEventPump* pump = pump_.load()) {
        // Checked before unlocking, so an earlier Wake returns here. A Wake that arrives after the
        // unlock reaches the pump, whose contract makes the next WaitForEvents return at once.
        if (HasWork()) {
            woken_ = false;
            return;
        }
        lock.unlock();
        const int64_t now = Clock().Milliseconds();
        // Example: a timer due at 1300 with now at 1000 gives 300; due at 5000 gives 4000, capped
        // to 1000; overdue gives 0; no armed timer gives 1000.
        const int64_t wait =
            due == TClock::kNoDeadline ? kMaxPumpWaitMs : std::max<int64_t>(due - now, 0);
        pump->WaitForEvents(std::min(wait, kMaxPumpWaitMs));
        lock.lock();
    } else {
        // Without a pump, waits on cv_ until HasWork holds or the clock reaches the next timer's
        // due time.
        Clock().WaitUntil(lock, cv_, due, [this] { return HasWork(); });
    }
    // Clearing woken_ consumes the wake-up, so the next idle wait blocks again.
    woken_ = false;
}

bool TApplication::CheckSynchronize(int64_t timeoutMs) {
    if (!IsMainThread()) {
        throw EThread("CheckSynchronize called outside the main thread");
    }
    if (timeoutMs > 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Only a queued synchronized call ends this wait early; posted messages do not.
        Clock().WaitFor(lock, cv_, timeoutMs, [this] { return pendingSyncs_ > 0; });
    }
    bool ran = false;
    while (RunOneSync()) {
        ran = true;
    }
    return ran;
}

void TApplication::ServeSynchronizeUntil(const std::function<bool()>& done) {
    if (!IsMainThread()) {
        throw EThread("ServeSynchronizeUntil called outside the main thread");
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done()) {
        if (pendingSyncs_ > 0) {
            lock.unlock();
            // mutex_ is released while the call runs, because the method may Post or Enqueue, and
            // both lock mutex_.
            RunOneSync();
            lock.lock();
            continue;
        }
        // Enqueue's Wake notifies cv_ for a new call; a change to done() ends this wait only
        // through a Wake, hence the rule in the header.
        cv_.wait(lock, [&] { return done() || pendingSyncs_ > 0; });
    }
}

void TApplication::ShowException(const Exception& E) {
    // The message is converted from code page 1252 to UTF-8 before it is written.
    const std::string text = Cp1252ToUtf8(E.Message());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void TApplication::HandleException(TObject* Sender) {
    auto report = [&](const Exception& e) {
        if (OnException) {
            try {
                OnException(Sender, e);
            } catch (...) {
                // An exception handler that fails has nobody left to report to.
                ShowException(e);
            }
        } else {
            ShowException(e);
        }
    };
    try {
        // Rethrows the exception being handled so it can be sorted by type; with no active
        // exception the language calls std::terminate.
        throw;
    } catch (const Exception& e) {
        report(e);
    } catch (const std::exception& e) {
        // Standard and unknown exceptions are wrapped in Exception, so OnException always receives
        // one type.
        report(Exception(e.what()));
    } catch (...) {
        report(Exception("Unknown exception"));
    }
}

void TApplication::AddTimer(TTimer* timer) {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.push_back(timer);
}

void TApplication::RemoveTimer(TTimer* timer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removes every entry for the timer, and does nothing for one that is not registered.
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

int64_t TApplication::NextTimerDue() const {
    int64_t due = TClock::kNoDeadline;
    for (const TTimer* timer : timers_) {
        // Only armed timers count; with none, the result stays kNoDeadline.
        if (timer->Armed()) {
            due = std::min(due, timer->due_);
        }
    }
    return due;
}

bool TApplication::FireDueTimer(int64_t dueBy) {
    TTimer* chosen = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (TTimer* timer : timers_) {
            // Skips a timer whose handler is running and picks the earliest due. Example: A due at
            // 100 and B due at 90 with dueBy 100: B fires now, and A in the next step.
            if (timer->Armed() && !timer->firing_ && timer->due_ <= dueBy &&
                (chosen == nullptr || timer->due_ < chosen->due_)) {
                chosen = timer;
            }
        }
    }
    if (chosen == nullptr) {
        return false;
    }
    // Fired outside mutex_, so the handler can post, wake, create timers or destroy timers, all of
    // which lock mutex_.
    chosen->Fire(Clock().Milliseconds());
    return true;
}
