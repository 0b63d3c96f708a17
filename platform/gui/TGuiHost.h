#pragma once

#include <cstdint>

// Starts the GUI back end (Qt) once per process: the toolkit's application
// object, a fixed widget style, the bundled font faces, and the event pump
// through which the program's main loop (Application) also serves the
// toolkit's events. Everything in platform/gui calls Start() before it needs
// the toolkit.
//
// Without a display (no DISPLAY and no QT_QPA_PLATFORM) the back end runs on
// Qt's offscreen platform: forms work and render to PNG, nothing is shown.
// GUI code runs in the main thread only.
class TGuiHost {
public:
    static void Start();
    // True when windows are really shown (not the offscreen platform).
    static bool Windowed();

    // The main loop, as modal forms and dialogs use it (through Application).
    static void ProcessMessages();
    // One message or due timer, waiting for one when there is none.
    static void HandleMessage();
    static bool Terminated();
    static void Terminate();
};
