#pragma once

#include "platform/os/TMachineConfig.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A path made ready for a Linux call.
struct TResolvedPath {
    std::string Native; // the Linux path: names found on disk as they are spelt there, missing ones
                        // as given
    std::string
        Windows; // the absolute Windows form ("D:\Kestrix\RAW\RAWDATA.DB"); a native path as given
    bool Exists = false; // every name was found
    std::string Root;    // the drive folder's real path ("" for a native path)
};

// Drive letters to folders, and Windows-form paths to Linux paths.
//
// Every path the system builds stays in its Windows form and is resolved here, at
// the I/O boundary: the drive letter picks the folder, then each name is looked
// up in its folder without regard to case (an exact match first; among several
// case variants the first in byte order wins). Names that do not exist yet keep
// the case they were given, so a create makes them that way.
//
// An unmapped drive does not exist (EDriveNotMapped); a mapped drive whose folder
// is missing is not ready (EOSError). A path may not leave its drive's folder, by
// ".." (EInvalidPath from TWinPath) or by a symbolic link that points outside the
// folder (EInvalidPath). Paths that start with '/' are native Linux paths and are
// used as given.
class TDriveMap {
public:
    explicit TDriveMap(const TMachineConfig& config);

    bool IsMapped(char drive) const;
    std::optional<std::string> Folder(char drive) const;
    std::vector<char> Drives() const;

    // Resolves against the process's current folder (CurrentDir()).
    TResolvedPath Resolve(std::string_view path) const;
    TResolvedPath Resolve(std::string_view path, std::string_view currentDir) const;

    // Maps a Linux path back to its Windows form ("D:\prog\skyrow32.exe"), using the
    // real names on disk; none when the path lies under no mapped drive's folder.
    std::optional<std::string> ToWindows(std::string_view nativePath) const;
    // The running program's file in Windows form; none when it lies on no drive.
    std::optional<std::string> ProgramPath() const;

    // The map of TMachineConfig::Current(), rebuilt when that is replaced.
    static std::shared_ptr<const TDriveMap> Current();

    // The process's current folder in Windows form ("D:\prog"). Starts as the
    // program's folder when the program lies on a drive, else "C:\".
    static std::string CurrentDir();
    // Sets it without looking at the disk (SetCurrentDir in FileSystem.h checks).
    static void SetCurrentDirUnchecked(std::string windowsFolder);

private:
    std::string RootOf(char drive, std::string_view path) const;

    std::map<char, std::string> folders_;
};
