#pragma once

#include "platform/joystick/TJoystick.h"
#include "platform/os/TClock.h"
#include "platform/os/TMachineConfig.h"

#include <memory>

// Finds the joystick behind an id (0 = the first, as JOYSTICKID1).
//
// The configuration key JOY<id+1> (JOY1, JOY2) names either a joystick device
// (/dev/input/js0) or a timeline file for a TScriptedJoystick. Without the key
// the device /dev/input/js<id> is used when it exists.
class TJoysticks {
public:
    // nullptr when there is no joystick with that id. Throws EJoystickError when
    // the configured device or timeline is missing, unreadable or malformed.
    // A scripted joystick plays on `clock`, which must outlive it.
    static std::unique_ptr<TJoystick> Open(int id, const TMachineConfig& config,
                                           const TClock& clock = TClock::Current());
};
