#pragma once

#include <string>
#include <string_view>
#include <vector>

// A Windows-form path taken apart into its drive letter and the names below the
// drive's root, with "." and ".." already applied. Pure text: nothing here looks
// at the disk.
struct TWinPath {
    char Drive = 0; // upper case 'A'..'Z'
    std::vector<std::string> Names;

    // "D:\Kestrix\RAW", or "D:\" for the root.
    std::string ToString() const;

    // Takes apart `path`: "d:\KESTRIX\Raw\x.db", "d:/kestrix/raw", "\Kestrix\x" (root
    // of the current drive), "Raw\x.db" or "..\x" (from the current folder), both
    // slash kinds. `currentDir` is an absolute "X:\..." path. Raises EInvalidPath
    // for an empty path, a network path, a name with a character Windows forbids
    // (< > : " | ? * or a control character) and a ".." above the drive's root.
    static TWinPath Parse(std::string_view path, std::string_view currentDir);

    // A path that starts with '/' is a native Linux path, used as given
    // (tools and tests); every other path is in Windows form.
    static bool IsNative(std::string_view path) { return !path.empty() && path[0] == '/'; }
};
