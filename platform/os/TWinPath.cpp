/*
 * Turns Windows-form path text into a drive letter and a list of names without looking at the
 * disk. Parse takes the drive from the path or, failing that, from the current folder. When the
 * path is relative and on that same drive, it seeds the names from the current folder. Walk then
 * applies the path's own names on top, skipping empty and "." names and popping one for each "..".
 * ToString joins the result back with backslashes.
 */
#include "platform/os/TWinPath.h"

#include "platform/os/EOSError.h"

#include <cstring>

namespace {

[[noreturn]] void Invalid(std::string_view path, const std::string& why) {
    throw EInvalidPath("Invalid path \"" + std::string(path) + "\": " + why, EINVAL);
}

bool IsSlash(char c) {
    return c == '\\' || c == '/';
}

bool HasDrive(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') {
        return false;
    }
    char c = path[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char UpperDrive(char c) {
    return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

void CheckName(std::string_view path, std::string_view name) {
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        // Bytes below 0x20 are control characters; bytes of 0x80 and up pass, because the cast to
        // unsigned char keeps them above that limit.
        if (b < 0x20 || std::strchr("<>:\"|?*", c) != nullptr) {
            Invalid(path, "the name \"" + std::string(name) +
                              "\" holds a character that file names cannot hold");
        }
    }
}

// Applies the names of `rest` to `names`, one by one.
void Walk(std::string_view path, std::string_view rest, char drive,
          std::vector<std::string>& names) {
    size_t start = 0;
    // The <= lets the text after the last slash, or the whole of rest when it has none, count as a
    // name; "a\" yields "a" and then an empty name, which is skipped.
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !IsSlash(rest[end])) {
            ++end;
        }
        std::string_view name = rest.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (names.empty()) {
                Invalid(path, std::string("\"..\" goes above the root of drive ") + drive + ":");
            }
            names.pop_back();
            continue;
        }
        CheckName(path, name);
        names.emplace_back(name);
    }
}

} // namespace

std::string TWinPath::ToString() const {
    std::string text{Drive, ':', '\\'};
    for (size_t i = 0; i < Names.size(); ++i) {
        if (i > 0) {
            text += '\\';
        }
        text += Names[i];
    }
    return text;
}

TWinPath TWinPath::Parse(std::string_view path, std::string_view currentDir) {
    if (path.empty()) {
        Invalid(path, "the path is empty");
    }
    if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
        Invalid(path, "network paths are not supported");
    }
    TWinPath result;
    std::string_view rest = path;
    bool fromRoot = false;
    if (HasDrive(path)) {
        result.Drive = UpperDrive(path[0]);
        rest = path.substr(2);
    }
    if (!rest.empty() && IsSlash(rest[0])) {
        fromRoot = true;
    }
    if (result.Drive == 0 || !fromRoot) {
        // Needs the current folder: for its drive, or for the relative start.
        if (!HasDrive(currentDir) || currentDir.size() < 3 || !IsSlash(currentDir[2])) {
            Invalid(currentDir, "the current folder is not an absolute path");
        }
        char currentDrive = UpperDrive(currentDir[0]);
        if (result.Drive == 0) {
            result.Drive = currentDrive;
        }
        // A relative path on another drive, such as "E:x" while the current folder is on C:,
        // starts from that drive's root, as no current folder is known for it.
        if (!fromRoot && result.Drive == currentDrive) {
            Walk(currentDir, currentDir.substr(2), currentDrive, result.Names);
        }
    }
    Walk(path, rest, result.Drive, result.Names);
    return result;
}
