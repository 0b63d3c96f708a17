/*
 * Turns the program's Windows-style port names into device paths. ComNumber strips an optional
 * "\\.\" prefix and a trailing colon, then reads the digits after a case-insensitive "COM".
 * Resolve passes anything starting with '/' through unchanged and asks the lookup for the rebuilt
 * "COMn" key, throwing ESerialError when the name is neither form or the key has no path.
 */
#include "platform/serial/TSerialNames.h"

#include "platform/serial/ESerialError.h"

#include <cctype>
#include <cerrno>

namespace {

// Only the text side is upper-cased, so the prefix must already be written in upper case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<int> TSerialNames::ComNumber(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0) {
        rest.erase(0, 4);
    }
    if (!rest.empty() && rest.back() == ':') {
        rest.pop_back();
    }
    // A bare "COM" has no number, and more than six characters would mean four or more digits, so
    // the numbers accepted run from 1 to 999; "COM0" is refused below.
    if (!StartsWithNoCase(rest, "COM") || rest.size() == 3 || rest.size() > 6) {
        return std::nullopt;
    }
    int number = 0;
    for (size_t i = 3; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) {
            return std::nullopt;
        }
        number = number * 10 + (rest[i] - '0');
    }
    if (number == 0) {
        return std::nullopt;
    }
    return number;
}

std::string TSerialNames::Resolve(const std::string& name, const TDeviceLookup& lookup) {
    if (!name.empty() && name.front() == '/') {
        return name;
    }
    std::optional<int> number = ComNumber(name);
    if (!number) {
        throw ESerialError("\"" + name + "\" is neither a COM port name nor a device path", EINVAL);
    }
    // The key is rebuilt from the number, so "com03" and "\\.\COM3:" both look up "COM3".
    std::string key = "COM" + std::to_string(*number);
    std::optional<std::string> path;
    if (lookup) {
        path = lookup(key);
    }
    if (!path || path->empty()) {
        throw ESerialError(key + " is not mapped to a device in the machine configuration", ENODEV);
    }
    return *path;
}
