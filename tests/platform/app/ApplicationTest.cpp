/*
 * Checks the application's message loop with the fixture's app and virtual clock. Other threads
 * add work through Post and Synchronize, and only the main thread runs it, through ProcessMessages
 * or Run. The tests cover the order in which queued calls run, reentrant processing, lost or
 * failing synchronized calls, routing of escaping exceptions to OnException, the OnIdle and
 * Terminate cycle, and waiting inside an event pump that other threads wake.
 */
#include "AppFixture.h"
#include "platform/app/EThread.h"
#include "platform/rtl/Format.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A type of its own, so that a test catches exactly the error its call threw.
class EStepError : public Exception {
public:
    using Exception::Exception;
};

TEST_F(AppTest, PostedMessagesRunInOrderInTheMainThread) {
    std::vector<std::string> log;
    const auto main = std::this_thread::get_id();
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            app.Post([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), main);
                log.push_back("m" + std::to_string(i));
            });
        }
    });
    // The join comes first, so all three messages are queued before the main thread runs them in
    // order.
    poster.join();
    app.ProcessMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"m0", "m1", "m2"}));
}

TEST_F(AppTest, WorkerThreadsCannotRunTheMainThreadsMessages) {
    int ran = 0;
    app.Post([&] { ++ran; });
    std::thread worker([&] {
        app.ProcessMessages();
        EXPECT_THROW(app.Run(), EThread);
    });
    worker.join();
    // The worker's ProcessMessages ran nothing, so the message is still queued for the main
    // thread.
    EXPECT_EQ(ran, 0);
    app.ProcessMessages();
    EXPECT_EQ(ran, 1);
}

TEST_F(AppTest, ProcessMessagesIsReentrantAndRunsOnlyWhatWasQueued) {
    std::vector<std::string> log;
    app.Post([&] {
        log.push_back("outer-start");
        app.Post([&] { log.push_back("posted-inside"); });
        app.ProcessMessages(); // nested: runs "second" and "posted-inside"
        log.push_back("outer-end");
    });
    app.Post([&] { log.push_back("second"); });
    // A message that keeps posting itself must not trap ProcessMessages.
    std::function<void()> again = [&] { app.Post(again); };
    app.Post(again);
    app.ProcessMessages();
    EXPECT_EQ(log,
              (std::vector<std::string>{"outer-start", "second", "posted-inside", "outer-end"}));
}

TEST_F(AppTest, SynchronizeFromFourThreadsUnderLoadLosesNoCall) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 2000;
    // 4 threads times 2000 calls should leave 8000 here.
    int counter = 0; // touched only in the main thread
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                app.Synchronize([&] {
                    ++counter;
                    // The main thread is busy re-entering the loop from inside a call.
                    if (counter % 97 == 0) {
                        app.ProcessMessages();
                    }
                });
            }
            ++finished;
            // The last call leaves nothing queued, so Wake lets a waiting loop reach OnIdle and
            // see the count.
            app.Wake();
        });
    }
    app.OnIdle = [&](TObject*, bool& done) {
        // Setting done to true lets the loop wait on its queue between bursts; Terminate only once
        // all four workers are finished.
        done = true;
        if (finished.load() == kThreads) {
            app.Terminate();
        }
    };
    app.Run();
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(counter, kThreads * kCalls);
}

TEST_F(AppTest, SynchronizeRaisesTheCallsExceptionInTheCaller) {
    std::string caught;
    std::thread worker([&] {
        try {
            // The exception is thrown in the main thread and raised again in the worker, inside
            // Synchronize.
            app.Synchronize([] { throw EStepError("step failed"); });
        } catch (const EStepError& e) {
            caught = e.Message();
        }
        // Terminate from the worker ends the Run in the main thread.
        app.Terminate();
    });
    app.Run();
    worker.join();
    EXPECT_EQ(caught, "step failed");
    // In the main thread the call runs at once.
    int ran = 0;
    app.Synchronize([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST_F(AppTest, ClosingTheApplicationReleasesWaitingSynchronizeCalls) {
    auto doomed = std::make_unique<TApplication>();
    std::string caught;
    std::thread worker([&] {
        try {
            doomed->Synchronize([] {});
        } catch (const EThread& e) {
            caught = e.Message();
        }
    });
    // Spin until the call is queued, so the application is destroyed while the worker is still
    // waiting.
    while (doomed->PendingMessages() == 0) {
        std::this_thread::yield();
    }
    doomed.reset();
    worker.join();
    EXPECT_EQ(caught, "The application closed before a synchronized call could run");
}

TEST_F(AppTest, ExceptionsEscapingHandlersGoToOnException) {
    std::vector<std::string> seen;
    // An Exception, a standard exception and a thrown int each reach the handler, with the app as
    // sender; the int shows up as "Unknown exception".
    app.OnException = [&](TObject* sender, const Exception& e) {
        seen.push_back(e.Message() + (sender == &app ? "@app" : "@?"));
    };
    app.Post([] { throw EStepError("posted"); });
    app.Post([] { throw std::runtime_error("std"); });
    app.Post([] { throw 42; });
    app.ProcessMessages();
    EXPECT_EQ(seen, (std::vector<std::string>{"posted@app", "std@app", "Unknown exception@app"}));
}

TEST_F(AppTest, RunCallsOnIdleWhenTheQueueIsEmptyAndEndsOnTerminate) {
    int idles = 0;
    std::vector<std::string> log;
    // The queued message runs before the first idle call.
    app.Post([&] { log.push_back("message"); });
    app.OnIdle = [&](TObject* sender, bool& done) {
        EXPECT_EQ(sender, &app);
        log.push_back("idle");
        ++idles;
        done = idles >= 3; // not done: called again without waiting
        if (idles == 3) {
            app.Terminate();
        }
    };
    app.Run();
    EXPECT_EQ(log, (std::vector<std::string>{"message", "idle", "idle", "idle"}));
    EXPECT_TRUE(app.Terminated());
}

TEST_F(AppTest, TerminateFromAnotherThreadWakesAWaitingLoop) {
    std::thread stopper;
    app.OnIdle = [&](TObject*, bool&) {
        // Done stays true: the loop goes on to wait on its queue, without a deadline.
        if (!stopper.joinable()) {
            // The stopper is started only once; its Terminate must wake a loop that is blocked
            // with no deadline.
            stopper = std::thread([&] { app.Terminate(); });
        }
    };
    app.Run();
    stopper.join();
    EXPECT_TRUE(app.Terminated());
}

// A GUI stand-in that records what the loop asks of it.
class FakePump : public TEventPump {
public:
    void ProcessPending() override { ++pending; }
    // Records each bound, then blocks until Wake; clearing woken makes every wait need a fresh
    // Wake.
    void WaitForEvents(int64_t maxMs) override {
        waits.push_back(maxMs);
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return woken; });
        woken = false;
    }
    void Wake() override {
        std::lock_guard<std::mutex> lock(m);
        woken = true;
        cv.notify_all();
    }

    // Counts the calls the loop makes to process pending GUI events.
    std::atomic<int> pending{0};
    std::vector<int64_t> waits;
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
};

TEST_F(AppTest, WithAPumpTheLoopWaitsInThePumpAndOtherThreadsWakeIt) {
    FakePump pump;
    app.SetEventPump(&pump);
    std::atomic<int> ran{0};
    std::thread worker;
    app.OnIdle = [&](TObject*, bool&) {
        if (!worker.joinable()) {
            worker = std::thread([&] {
                // Synchronize from the worker has to wake the loop that is blocked inside the
                // pump.
                app.Synchronize([&] { ++ran; });
                app.Terminate();
            });
        }
    };
    app.Run();
    worker.join();
    // The pump is detached before it goes out of scope at the end of the test.
    app.SetEventPump(nullptr);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_GE(pump.pending.load(), 1);
    // Every wait the loop asked of the pump is bounded between 0 and 1000 ms.
    for (int64_t ms : pump.waits) {
        EXPECT_GE(ms, 0);
        EXPECT_LE(ms, 1000);
    }
}

} // namespace
