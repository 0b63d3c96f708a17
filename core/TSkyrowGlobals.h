#pragma once

#include "core/TBagConstants.h"
#include "platform/rtl/Format.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TFormWarning;
class TGPSClock;
class TMasterTimer;

using TDebugHook = std::function<void(const std::string& text)>;
using TShowMessageHook =
    std::function<void(std::string_view format, const std::vector<TVarRec>& args)>;
using TTranslateHook =
    std::function<void(int32_t context, const std::string& text, std::string& result)>;

// The navigation program's program-wide state, kept in one place. The cockpit
// fills it once at form creation on the main thread; every thread reads it
// without locking. Tests swap in a fresh instance with TGlobalsScope.
struct TSkyrowGlobals {
    TGPSClock* GPSClock = nullptr;       // owned by the navigation form
    TMasterTimer* MasterTimer = nullptr; // owned by the navigation form
    bool SimulatorMode = false;
    bool CardMode = false;
    std::string DataRoot; // without trailing backslash
    uint8_t WindowsVersionCode = 0;
    bool CommaDecimal = false;
    int32_t ProgramStopwatchID = 0;

    TDebugHook DebugHook;
    int32_t DebugMessageCount = 0; // lines sent while no debug hook was set
    TShowMessageHook ShowMessageHook;
    TFormWarning* WarningForm = nullptr; // the operator message window, once made
    TTranslateHook TranslateHook;
    // Closes the navigation form, which starts the orderly shutdown; set by the
    // form while it exists. The fatal path ends the application without it.
    std::function<void()> CloseNavigationForm;
    // The program's exit status once it ends: 0, or 1 after a stop for a
    // failure (a data card that takes no writes).
    int ExitStatus = 0;

    std::string CurrentUnitName;
    std::string CurrentPilotName;

    // Cockpit cycle state (1 starting, 2 running, ... see TFormFlight_Bag) and job state.
    uint8_t CycleState = 0;
    uint8_t JobState = 0;
    // One bit per live thread, and the threads the cycle may resume.
    uint16_t LiveObjects = 0;
    uint16_t ResumeMask = 0;

    // Smoothed loop time of loop 0 (MarkLoopTime / UpdateLoopTimeAverage).
    int64_t LoopMark = 0;
    int64_t LoopAccumulator = 0;
    int64_t LoopAverage = 0;

    TBagConstants Constants;
};

TSkyrowGlobals& Globals();
inline TBagConstants& BagConstants() {
    return Globals().Constants;
}

// Replaces the program-wide state with a fresh instance for its lifetime.
class TGlobalsScope {
public:
    TGlobalsScope();
    ~TGlobalsScope();
    TGlobalsScope(const TGlobalsScope&) = delete;
    TGlobalsScope& operator=(const TGlobalsScope&) = delete;
    TSkyrowGlobals& operator*() { return Fresh; }
    TSkyrowGlobals* operator->() { return &Fresh; }

private:
    TSkyrowGlobals Fresh;
    TSkyrowGlobals* Previous;
};

// Program-wide text constants.
inline constexpr const char* DefaultComPort = "COM2";
inline constexpr const char* JobNamePattern = "J000%";
inline constexpr const char* LastSprayedPointName = "LAST SPRAYED POINT";
inline constexpr const char* FieldBoundsCenterName = "FIELD BOUNDS CENTER";
inline constexpr const char* FirstBaselinePointName = "FIRST BASELINE POINT";
inline constexpr const char* BackupStoreRoot = "c:\\KestBack";
inline constexpr const char* DefaultName = "Default";
