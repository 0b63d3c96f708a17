#pragma once

#include <functional>
#include <optional>
#include <string>

// Looks a configuration key ("COM1") up; nullopt when the key is not set.
using TDeviceLookup = std::function<std::optional<std::string>(const std::string& key)>;

// Windows port names and the device paths they stand for. The program names its
// ports "Com2", "COM1" or "\\.\COM10"; the machine configuration maps "COMn" to
// a device path. Anything starting with '/' is taken as a device path as is.
class TSerialNames {
public:
    // The port number of a Windows port name ("com3", "COM3:", "\\.\COM3");
    // nullopt when `name` is not one.
    static std::optional<int> ComNumber(const std::string& name);

    // The device path for `name`: a path unchanged, a COM name through
    // `lookup` under the key "COM<n>". Throws ESerialError when the COM name is
    // not mapped or `name` is neither.
    static std::string Resolve(const std::string& name, const TDeviceLookup& lookup);
};
