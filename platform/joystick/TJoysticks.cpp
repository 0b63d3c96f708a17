/*
 * Chooses the joystick for an id. Without a JOY<id+1> setting, it opens /dev/input/js<id> when
 * that path exists and otherwise returns nullptr. With the setting, a character device is opened
 * as a Linux joystick, and anything else is loaded as a timeline.
 */
#include "platform/joystick/TJoysticks.h"

#include "platform/joystick/EJoystickError.h"
#include "platform/joystick/TLinuxJoystick.h"
#include "platform/joystick/TScriptedJoystick.h"

#include <sys/stat.h>

std::unique_ptr<TJoystick> TJoysticks::Open(int id, const TMachineConfig& config,
                                            const TClock& clock) {
    // Ids count from 0 and keys from 1, so id 0 reads JOY1.
    std::string key = "JOY" + std::to_string(id + 1);
    std::optional<std::string> configured = config.Value(key);
    if (!configured) {
        std::string device = "/dev/input/js" + std::to_string(id);
        struct stat st {};
        if (id < 0 || ::stat(device.c_str(), &st) != 0) {
            return nullptr;
        }
        return std::make_unique<TLinuxJoystick>(device);
    }
    struct stat st {};
    if (::stat(configured->c_str(), &st) != 0) {
        throw EJoystickError(key + "=" + *configured + ": no such joystick device or timeline");
    }
    // Only a character device counts as a device; a regular file is taken as a timeline, so Load
    // or Parse may still throw.
    if (S_ISCHR(st.st_mode)) {
        return std::make_unique<TLinuxJoystick>(*configured);
    }
    return std::make_unique<TScriptedJoystick>(TJoystickTimeline::Load(*configured), clock,
                                               "Scripted joystick (" + *configured + ")");
}
