/*
 * Runs a TThread subclass's Execute on its own std::thread and ties its life to the application.
 * ThreadMain records the thread-local current pointer and the Linux tid, runs Execute and keeps
 * any exception. It then runs OnTerminate through the application's Synchronize, publishes done_
 * and doneFlag_, and wakes waiters. Suspension is cooperative: Suspend sets a flag under mutex_,
 * and the thread parks on cv_ at safe points until Resume clears it. WaitFor from the main thread
 * serves synchronized calls until doneFlag_ is set; other threads wait on cv_ for done_.
 */
#include "platform/app/TThread.h"

#include "platform/app/TApplication.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Set only in ThreadMain, so it is nullptr on the main thread and on threads not started by a
// TThread.
thread_local TThread* tCurrent = nullptr;

int NiceOf(TThreadPriority priority) {
    static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};
    // Indexed in the enum's declared order, tpIdle first.
    return kNice[priority];
}
} // namespace

// Binds to the Application current at construction; pointing Application elsewhere later does not
// move this thread.
TThread::TThread() : app_(Application) {}

TThread::~TThread() {
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running = started_ && !done_;
    }
    // Skipped on the thread itself, since WaitFor throws there.
    if (running && tCurrent != this) {
        Terminate();
        Resume();
        WaitFor();
    }
    if (thread_.joinable()) {
        // A std::thread cannot join itself (std::system_error), so destruction from its own thread
        // detaches instead.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

TThread* TThread::CurrentThread() {
    return tCurrent;
}

void TThread::Start() {
    Resume();
}

void TThread::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
        started_ = true;
        // The first Resume launches the thread; later ones only clear a suspension.
        thread_ = std::thread([this] { ThreadMain(); });
        return;
    }
    suspendRequested_ = false;
    cv_.notify_all();
}

void TThread::Suspend() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_ || done_) {
            return;
        }
        suspendRequested_ = true;
    }
    // From another thread, Suspend only sets the flag; the target parks at its next safe point.
    if (tCurrent == this) {
        ParkWhileSuspended();
    }
}

bool TThread::Suspended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A never-started thread reports suspended, since threads are created suspended.
    return !started_ || suspendRequested_;
}

void TThread::ParkWhileSuspended() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !suspendRequested_; });
}

void TThread::SafePoint() {
    if (tCurrent != nullptr) {
        tCurrent->ParkWhileSuspended();
    }
}

void TThread::Terminate() {
    terminated_ = true;
}

bool TThread::Terminated() const {
    if (tCurrent == this) {
        const_cast<TThread*>(this)->ParkWhileSuspended();
    }
    return terminated_.load();
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fatal_;
}

void TThread::Synchronize(const std::function<void()>& method) {
    SafePoint();
    app_->Synchronize(method);
}

void TThread::SetPriority(TThreadPriority priority) {
    priority_ = priority;
    ApplyPriority();
}

void TThread::ApplyPriority() {
    const int tid = tid_.load();
    if (tid != 0) {
        // Linux gives each thread its own nice value; raising it needs privileges, and a
        // refusal leaves the recorded priority as the only effect.
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(priority_.load()));
    }
}

void TThread::ThreadMain() {
    tCurrent = this;
    // The tid is recorded before ApplyPriority, so a SetPriority made before start is only
    // recorded and then applied here.
    tid_ = static_cast<int>(syscall(SYS_gettid));
    ApplyPriority();
    try {
        Execute();
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        fatal_ = std::current_exception();
    }
    // Set before OnTerminate runs, so Finished() can be true while WaitFor still blocks.
    finished_ = true;
    if (OnTerminate) {
        try {
            app_->Synchronize([this] { OnTerminate(this); });
        } catch (...) {
            // The application closed, or the handler failed: the thread ends either way.
        }
    }
    // Copied before done_ is published, because a waiter that sees done_ may destroy this object.
    const bool selfFreeing = freeOnTerminate_;
    TApplication* app = app_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        doneFlag_ = true;
    }
    cv_.notify_all();
    if (selfFreeing) {
        // Nobody may wait for a self-freeing thread, so nothing is touched after this.
        thread_.detach();
        tCurrent = nullptr;
        delete this;
        return;
    }
    // Last touch of this object's state: the main thread may be waiting in WaitFor.
    app->Wake();
}

uint32_t TThread::WaitFor() {
    if (tCurrent == this) {
        throw EThread("A thread cannot wait for itself");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) {
            return returnValue_.load(); // nothing ran, nothing to wait for
        }
    }
    if (app_->IsMainThread()) {
        // doneFlag_ is atomic so it can be read without this object's mutex. Serving sync calls
        // lets OnTerminate's Synchronize run here, and ThreadMain's final Wake ends the wait.
        app_->ServeSynchronizeUntil([this] { return doneFlag_.load(); });
    } else {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return done_; });
    }
    // Joined after done: the thread may still be running the last lines of ThreadMain.
    if (thread_.joinable()) {
        thread_.join();
    }
    return returnValue_.load();
}
