#pragma once

#include "cockpit/TPadState.h"
#include "core/TTimeWindow.h"
#include "devices/TPortThread.h"
#include "platform/gui/ControlTypes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TButtonPanel;
class TTable;
class TlptCtrl;

class EButtonLoaderError : public Exception {
    using Exception::Exception;
};

// Connects the button pad to its data and to the hard keys. It reads the
// pad's glyphs and states from the four button tables (ButtonPadTables.h) in
// the folder it is given and hands them to the pad; it owns the parallel-port
// keys and their polling thread and turns fire, window and stick into the key
// codes of the keyboard (13 Enter, 101 numeric 5, 38 up, 37 left, 39 right,
// 40 down), delivered to OnKeyUp/OnKeyDown, so that hard keys and keyboard
// keys take one road through the navigation form.
//
// Threads: table work runs in the main thread. fCheckPadTimerCode,
// StickChanged and StickStateChanged run in the polling thread, so OnKeyDown
// and OnKeyUp are called from that thread.
class TButtonLoader : public TComponent {
public:
    // The navigation form's key codes for the hard keys.
    enum : WORD {
        KeyFire = 13,
        KeyWindow = 101,
        KeyUp = 38,
        KeyLeft = 37,
        KeyRight = 39,
        KeyDown = 40,
    };
    static constexpr int DebounceMs = 30;

    // `databaseName`: the folder of the button tables (the program drive's \bag_butt).
    TButtonLoader(TComponent* owner, TButtonPanel* pad, const std::string& databaseName);
    // Stop the port thread first (StopPortThread).
    ~TButtonLoader() override;

    TTable* TableImages;
    TTable* TableButtons;
    TTable* TableStates;
    TTable* TableStateButtons;

    TButtonPanel* Pad() const noexcept { return pad_; }
    TlptCtrl* LptCtrl() const noexcept { return lpt_; }
    TPortThread* PortThread() const noexcept { return portThread_.get(); }

    void initLPTPorts();
    void SetThreadErrorHandler(TPortThread::TErrorHandler handler);
    void SetLoopsInEdgeTest(int32_t value);
    int32_t LoopsInEdgeTest() const noexcept { return loopsInEdgeTest_; }
    // Terminates the polling thread, waits for its end and frees it.
    void StopPortThread();

    void LoadImages();
    // A state that the table does not hold leaves the pad as it was.
    void LoadPadState(int32_t buttonPadID, int32_t stateIndex);
    void LoadCurrentState();
    bool ButtonAssigned(int32_t buttonPadID, int32_t state, int32_t location);

    // --- polling thread
    void StickChanged(TObject* sender);
    void StickStateChanged();
    void fCheckPadTimerCode();
    void PortThreadTerminated(TObject* sender);

    TNotifyEvent OnPortThreadTerminate;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    // The navigation form's key-input mode (0 parallel-port keys, 1 joystick,
    // 2 keyboard); the port's keys are delivered only in mode 0. Unassigned: 0.
    std::function<uint8_t()> GetInputSource;

private:
    TTable* Declare(const char* name, const char* tableName, const char* fields);
    void ReadButtonFace(int32_t buttonIndex, TPadButton& face);

    TButtonPanel* pad_;
    TlptCtrl* lpt_ = nullptr;
    TPortThread::TErrorHandler threadErrorHandler_;
    std::unique_ptr<TPortThread> portThread_;
    TTimeWindow debounce_{};
    int32_t loopsInEdgeTest_ = 200;
    std::atomic<bool> checkBusy_{false};
};
