#pragma once

#include <cstdint>

// The hook through which the main loop also serves a GUI toolkit's events, without
// this layer knowing the toolkit. The GUI layer implements it and installs it with
// TApplication::SetEventPump.
class TEventPump {
public:
    virtual ~TEventPump() = default;
    // Handles what the GUI toolkit has queued, without waiting. Main thread only.
    virtual void ProcessPending() = 0;
    // Blocks until a GUI event arrives, Wake() is called, or maxMs (>= 0) pass. Main
    // thread only. A Wake() that came while nobody was waiting must make the next call
    // return at once: the loop checks its own queue, then calls this, and a message
    // posted in between must not be left waiting.
    virtual void WaitForEvents(int64_t maxMs) = 0;
    // Thread-safe: ends a WaitForEvents early.
    virtual void Wake() = 0;
};
