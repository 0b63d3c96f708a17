#pragma once

#include <functional>
#include <string>

// What the cockpit asks of the flight simulator window in simulator mode: the
// window flies the aircraft and writes receiver logs into its output buffer,
// which the receiver link reads instead of a serial port.
//
// The program entry makes the window (TFormMain, cockpit/SimulatorMainForm.h)
// and hands it to the navigation form, which frees it outside simulator mode.
// A form made without one runs as on the aircraft even when the simulator
// marker is present (see FormCreate).
class TSimulatorWindow {
public:
    virtual ~TSimulatorWindow() = default;

    // Starts the simulation (at form creation, in simulator mode).
    virtual void StartForm() = 0;
    // Adds the moving-map window (second start-up stage).
    virtual void AddMapWindow() = 0;
    // The text of receiver logs the links read; nullptr while the window goes.
    virtual std::string* OutputBuffer() = 0;
    // Called when the window replaces its output buffer, and when it goes.
    virtual void SetOnOutputBufferChanged(std::function<void()> handler) = 0;
    // The window's share of the 100 ms cycle while the cockpit runs.
    virtual void CycleStep() = 0;
    // The window takes the keyboard, so that keys reach its own functions
    // before it hands them to the cockpit. Main thread only.
    virtual void TakeKeyFocus() = 0;
    // Where a scripted joystick is in its script (the cue it waits at or the
    // rows it plays, with the script's line); empty for a device.
    virtual std::string JoystickWhereInScript() const { return {}; }
};
