/*
 * Exercises TThread through small subclasses whose Execute bodies are set per test. It checks the
 * lifecycle: a thread is created suspended, Start runs Execute, WaitFor returns the value set with
 * SetReturnValue, and OnTerminate runs on the waiting thread. It also covers exceptions kept in
 * FatalException, Suspend and Resume from either side, priority shown as the thread's nice value,
 * self-deleting threads, and threads that stop themselves in their destructor. The last test
 * checks the main loop's pattern of ticking through Synchronize and then shutting such threads
 * down while they are blocked there.
 */
#include "AppFixture.h"
#include "platform/app/TEvent.h"
#include "platform/app/TThread.h"

#include <atomic>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

class EWorkError : public Exception {
public:
    using Exception::Exception;
};

// Runs a callable as Execute and passes the thread itself, so the body can call Suspend,
// Terminated or the re-exposed SetReturnValue.
class LambdaThread : public TThread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}
    using TThread::SetReturnValue;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(LambdaThread&)> body_;
};

TEST_F(AppTest, ThreadStartsSuspendedRunsOnStartAndEndsInTheMainThread) {
    std::atomic<bool> ran{false};
    LambdaThread thread([&](LambdaThread& self) {
        ran = true;
        self.SetReturnValue(7);
    });
    std::thread::id terminatedIn;
    thread.OnTerminate = [&](TObject* sender) {
        EXPECT_EQ(sender, &thread);
        terminatedIn = std::this_thread::get_id();
    };
    EXPECT_TRUE(thread.Suspended());
    EXPECT_FALSE(ran.load());
    thread.Start();
    // WaitFor returns the value the body passed to SetReturnValue, here 7.
    EXPECT_EQ(thread.WaitFor(), 7u);
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(thread.Finished());
    // OnTerminate ran on the thread that waited, not on the worker.
    EXPECT_EQ(terminatedIn, std::this_thread::get_id());
}

TEST_F(AppTest, ExceptionEndingExecuteIsKeptAndOnTerminateStillRuns) {
    LambdaThread thread([](LambdaThread&) { throw EWorkError("port lost"); });
    bool terminated = false;
    thread.OnTerminate = [&](TObject*) { terminated = true; };
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(terminated);
    ASSERT_TRUE(thread.FatalException());
    try {
        // Rethrowing checks both the stored exception's type and its message. Any other type would
        // escape the test as a failure.
        std::rethrow_exception(thread.FatalException());
    } catch (const EWorkError& e) {
        EXPECT_EQ(e.Message(), "port lost");
    }
}

TEST_F(AppTest, ThreadSuspendingItselfWaitsForResume) {
    std::atomic<int> step{0};
    LambdaThread thread([&](LambdaThread& self) {
        step = 1;
        self.Suspend();
        step = 2;
    });
    thread.Start();
    // `step` becomes 1 before Suspend is reached, so the loop also waits for Suspended().
    // Otherwise Resume could come before the thread has parked.
    while (step.load() != 1 || !thread.Suspended()) {
        std::this_thread::yield();
    }
    EXPECT_EQ(step.load(), 1);
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(step.load(), 2);
}

TEST_F(AppTest, ExternalSuspendParksTheThreadAtItsNextSafePoint) {
    TEvent gate(false, false);
    std::atomic<int> passes{0};
    LambdaThread thread([&](LambdaThread& self) {
        // Terminate alone cannot end this loop while it is blocked on `gate` with no time-out,
        // which is why every Terminate below is followed by a SetEvent.
        while (!self.Terminated()) {
            if (gate.WaitFor(INFINITE) == wrSignaled) {
                ++passes;
            }
        }
    });
    thread.Start();
    gate.SetEvent();
    while (passes.load() < 1) {
        std::this_thread::yield();
    }
    // Suspend is called after at least one pass, while the worker is blocked on the gate.
    thread.Suspend();
    EXPECT_TRUE(thread.Suspended());
    thread.Resume();
    gate.SetEvent();
    while (passes.load() < 2) {
        std::this_thread::yield();
    }
    thread.Terminate();
    gate.SetEvent();
    thread.WaitFor();
    // The last SetEvent may let the worker count a third pass before it sees Terminated, hence at
    // least 2.
    EXPECT_GE(passes.load(), 2);
}

TEST_F(AppTest, PriorityMapsToTheThreadsNiceValue) {
    std::atomic<int> nice{-100};
    LambdaThread thread([&](LambdaThread&) {
        // getpriority can legitimately return -1, so errno is cleared before the call.
        errno = 0;
        // The nice value is read for this thread's own kernel id rather than for the whole
        // process.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    });
    // The priority is set before Start and is expected to show up as nice value 10 inside the
    // thread.
    thread.SetPriority(tpLowest);
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.Priority(), tpLowest);
    EXPECT_EQ(nice.load(), 10);
}

class SelfFreeingThread : public TThread {
public:
    explicit SelfFreeingThread(std::atomic<bool>& destroyed) : destroyed_(destroyed) {}
    ~SelfFreeingThread() override { destroyed_ = true; }

protected:
    void Execute() override {}

private:
    std::atomic<bool>& destroyed_;
};

TEST_F(AppTest, FreeOnTerminateThreadDeletesItselfAfterOnTerminate) {
    std::atomic<bool> destroyed{false};
    bool terminated = false;
    // The factory returns a raw pointer. The thread owns itself and deletes itself after
    // finishing, so the test never deletes it.
    auto* thread = TThread::CreateFreeOnTerminate<SelfFreeingThread>(destroyed);
    EXPECT_TRUE(thread->FreeOnTerminate());
    thread->OnTerminate = [&](TObject*) {
        // Deletion must come after OnTerminate, so the object is still alive here.
        EXPECT_FALSE(destroyed.load());
        terminated = true;
    };
    thread->Start();
    // OnTerminate reaches the main thread through the app, so the test keeps serving app work
    // until it has run.
    app.ServeSynchronizeUntil([&] { return terminated; });
    while (!destroyed.load()) {
        std::this_thread::yield();
    }
}

// A thread owned by scope stops itself in its destructor, before its members go.
class ScopedSpinner : public TThread {
public:
    explicit ScopedSpinner(std::atomic<bool>& left) : left_(left) {}
    ~ScopedSpinner() override {
        Terminate();
        // Waiting here, before the base destructor runs, keeps Execute from still using this
        // object while it is being torn down. A thread that was never started must let WaitFor
        // return too.
        WaitFor();
    }

protected:
    void Execute() override {
        while (!Terminated()) {
            std::this_thread::yield();
        }
        left_ = true;
    }

private:
    std::atomic<bool>& left_;
};

TEST_F(AppTest, ScopedThreadThatStopsInItsDestructorEndsCleanly) {
    std::atomic<bool> left{false};
    {
        ScopedSpinner thread(left);
        thread.Start();
    }
    EXPECT_TRUE(left.load());
    {
        ScopedSpinner neverStarted(left); // WaitFor on a thread that never ran
    }
}

// The cockpit's pattern: threads pace themselves on an event with a time-out and hand
// each tick to the main thread; at shutdown the main thread stops them and waits while
// they may be blocked in Synchronize.
class PacingThread : public TThread {
public:
    PacingThread(uint32_t period, std::function<void()> handler)
        : period_(period), handler_(std::move(handler)), wake_(true, false) {}

    void Stop() {
        Terminate();
        // Setting the manual-reset event wakes a wait that is in progress at once, and it stays
        // set, so any later wait also returns immediately.
        wake_.SetEvent();
    }

protected:
    void Execute() override {
        while (!Terminated()) {
            // Only a time-out means a full period passed with nothing else happening. Any other
            // result, such as the signal from Stop, ends the loop.
            if (wake_.WaitFor(period_) != wrTimeout) {
                break;
            }
            Synchronize(handler_);
        }
    }

private:
    uint32_t period_;
    std::function<void()> handler_;
    TEvent wake_;
};

TEST_F(AppTest, ShutdownWaitsForPacingThreadsBlockedInSynchronize) {
    const uint32_t periods[] = {100, 50, 20, 20};
    int ticks[4] = {0, 0, 0, 0};
    int ended = 0;
    std::vector<std::unique_ptr<PacingThread>> threads;
    for (int i = 0; i < 4; ++i) {
        // `i` is captured by value so each handler counts into its own slot. Capturing the loop
        // variable by reference would not give that.
        threads.push_back(std::make_unique<PacingThread>(periods[i], [&ticks, i] { ++ticks[i]; }));
        threads.back()->OnTerminate = [&](TObject*) { ++ended; };
        threads.back()->Start();
    }

    // Virtual time runs on another thread while the main loop serves the ticks.
    std::atomic<bool> driven{false};
    // The driver advances 100 steps of 10 ms, 1000 ms of virtual time in total, while the main
    // loop serves the Synchronize calls.
    std::thread driver([&] {
        for (int step = 0; step < 100; ++step) {
            clock.Advance(10);
        }
        driven = true;
        // Wake gets the loop out of its wait so OnIdle runs and sees `driven`.
        app.Wake();
    });
    app.OnIdle = [&](TObject*, bool&) {
        if (driven.load()) {
            app.Terminate();
        }
    };
    app.Run();
    driver.join();

    // The loop has stopped: time goes on until every thread is stuck in Synchronize.
    while (app.PendingMessages() < 4) {
        clock.Advance(100);
        std::this_thread::yield();
    }
    for (auto& t : threads) {
        t->Stop();
    }
    for (auto& t : threads) {
        // Each WaitFor has to return even though its thread was blocked in Synchronize when Stop
        // was called.
        t->WaitFor();
    }
    EXPECT_EQ(ended, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(ticks[i], 1) << "thread " << i;
    }
}

} // namespace
