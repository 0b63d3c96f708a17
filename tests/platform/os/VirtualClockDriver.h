#pragma once

#include "platform/os/TVirtualClock.h"

#include <atomic>
#include <thread>

// While alive, moves a virtual clock on by 1 ms whenever something waits on
// it, so that code which busy-waits or sleeps on the clock (a link's pause
// after a rate command, the settling time before reopening a port, the fatal
// path's ten seconds) goes on without real time.
class TVirtualClockDriver {
public:
    explicit TVirtualClockDriver(TVirtualClock& clock)
        : Thread([this, &clock] {
              while (!Stop) {
                  if (clock.TimedWaiters() > 0)
                      clock.Advance(1);
                  else
                      std::this_thread::yield();
              }
          }) {}
    ~TVirtualClockDriver() {
        Stop = true;
        Thread.join();
    }
    TVirtualClockDriver(const TVirtualClockDriver&) = delete;
    TVirtualClockDriver& operator=(const TVirtualClockDriver&) = delete;

private:
    std::atomic<bool> Stop{false};
    std::thread Thread;
};
