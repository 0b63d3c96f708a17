#pragma once

// Starts the GUI back end (Qt) once per process: the application object of the
// toolkit and the bundled font faces. Everything in platform/gui calls Start()
// before it needs the toolkit.
//
// Without a display (no DISPLAY and no QT_QPA_PLATFORM) the back end runs on
// Qt's offscreen platform: forms work and render to PNG, nothing is shown.
// GUI code runs in the main thread only.
class TGuiHost {
public:
    static void Start();
    // True when windows are really shown (not the offscreen platform).
    static bool Windowed();
};
