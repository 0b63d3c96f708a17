#pragma once

#include "platform/os/TFileTime.h"

#include <string>
#include <string_view>

// Actions on the whole machine: the clock and time zone, shutdown, volume lock
// and unmount, ending programs by image name, keyboard repeat.
//
// By default (SYSTEM_ACTIONS=record, or no setting) each one only appends a line
// to "system-actions.log" in the C: drive's folder and reports success; the
// machine is left alone. With SYSTEM_ACTIONS=real the action also runs where
// Linux has a clean equivalent, and the line says how it went:
//   SetClock          clock_settime(CLOCK_REALTIME)
//   SetTimeZone       UTC only, and only for this process (TZ=UTC0)
//   Shutdown          /sbin/shutdown -P now
//   LockVolume        syncfs of the drive's folder (nothing can be locked)
//   UnlockVolume      nothing to do
//   UnmountVolume     sync, then umount of the drive's folder when it is a mount point
//   KillTask          SIGKILL (force) or SIGTERM to every process of that image name
//   SetKeyboardRepeat unsupported (false)
// Every result is false when the action failed or, in record mode, when the
// line could not be written.
//
// A log line: "yyyy-mm-dd hh:nn:ss<TAB>action<TAB>arguments<TAB>outcome".
class TSystemActions {
public:
    static bool SetClock(TDateTime utc);
    // The zone as the cockpit sets it: a bias in minutes and a name.
    static bool SetTimeZone(int biasMinutes, std::string_view name);
    static bool Shutdown(bool force);
    static bool LockVolume(char drive);
    static bool UnlockVolume(char drive);
    static bool UnmountVolume(char drive);
    // "pelicore.exe": matches programs of that name, with or without ".exe".
    static bool KillTask(std::string_view imageName, bool force);
    // Delay 0..3 (250 ms steps) and speed 0..31, as the control panel keeps them.
    static bool SetKeyboardRepeat(int delay, int speed);

    // Appends one line; false when it could not be written (C: unmapped ...).
    static bool Record(std::string_view action, std::string_view arguments,
                       std::string_view outcome);
    // Whether the configuration asks for real actions.
    static bool Real();
};
