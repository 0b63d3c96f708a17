#pragma once

#include "platform/os/TMachineConfig.h"
#include "platform/os/TVirtualClock.h"
#include "tests/devices/DevicesFixture.h"
#include "tools/gpssim/TPtyMaster.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// Moves a virtual clock on whenever something waits on it, so that set-up
// pauses of a few seconds pass at once.
class TAutoAdvance {
public:
    explicit TAutoAdvance(TVirtualClock& clock) : Clock(clock), Worker([this] { Run(); }) {}
    ~TAutoAdvance() {
        Stop = true;
        Worker.join();
    }
    TAutoAdvance(const TAutoAdvance&) = delete;
    TAutoAdvance& operator=(const TAutoAdvance&) = delete;

private:
    void Run() {
        while (!Stop) {
            if (Clock.TimedWaiters() == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            Clock.Advance(StepMs);
            // Lets the woken wait leave before looking again, so that time moves
            // on no more than the waits ask for.
            const auto settle = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
            while (Clock.TimedWaiters() > 0 && std::chrono::steady_clock::now() < settle)
                std::this_thread::yield();
        }
    }

    static constexpr int64_t StepMs = 5;

    TVirtualClock& Clock;
    std::atomic<bool> Stop{false};
    std::thread Worker;
};

// An instrument on the far end of a pseudo-terminal that the machine
// configuration maps to COM<port>.
class InstrumentTest : public DevicesTest {
protected:
    explicit InstrumentTest(int port) {
        TMachineConfig config = sandbox.Config();
        config.Set("COM" + std::to_string(port), far.SlavePath());
        TMachineConfig::SetCurrent(config);
    }

    // What the link wrote, waiting (for real, up to 2 s) for `expected` bytes.
    std::string ReadFar(size_t expected) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
            got += far.Read();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return got;
    }

    TPtyMaster far;
};
