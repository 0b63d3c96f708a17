#pragma once

#include "platform/os/TFileTime.h"

#include <cstdint>
#include <string>
#include <string_view>

// File and folder services on Windows-form paths, with the run-time library's
// names and results (false, -1 or an error code rather than exceptions, as the
// callers expect). The reason of the last failure on this thread is
// GetLastError(). A path that cannot be used at all (malformed, leaving its
// drive) raises EInvalidPath; an unmapped drive simply does not exist.
//
// Changes that must survive a power loss (create, delete, rename, copy of a
// file, create and remove of a folder) are followed by an fsync of the folder
// that holds them.

// File attributes. Linux keeps: directory; read-only (no write permission for
// anyone); hidden (a name starting with '.'); archive (set for every plain
// file). System and volume-id are never reported; setting hidden, archive or
// system is accepted and ignored.
enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faNormal = 0x80,
    faAnyFile = 0x3F,
};

// errno of the last failed service on this thread (0 after a success).
int GetLastError();
std::string SysErrorMessage(int code);

bool FileExists(std::string_view fileName);    // a file, not a folder
bool DirectoryExists(std::string_view folder); // a folder (a drive's root counts)
bool DeleteFile(std::string_view fileName);    // a read-only file is not deleted
// Renames or moves a file or folder; never replaces an existing target. A file
// moved to another file system is copied (with its date) and then deleted.
bool RenameFile(std::string_view oldName, std::string_view newName);
// Moves a file onto `newName` on the same file system in one step: a file of
// that name (unless read-only) is replaced, and at no moment is there no file
// under `newName` when there was one before.
bool ReplaceFile(std::string_view oldName, std::string_view newName);
// Copies data, date and read-only attribute; with failIfExists an existing
// target makes it fail, otherwise the target is replaced (unless read-only).
bool CopyFile(std::string_view source, std::string_view target, bool failIfExists);
bool CreateDir(std::string_view folder);        // the parent must exist
bool ForceDirectories(std::string_view folder); // creates every missing folder; true if it exists
bool RemoveDir(std::string_view folder);        // an empty folder

// Last write time as a local date-time; false when the file is missing.
bool FileAge(std::string_view fileName, TDateTime& age);
// 0, or the errno value.
int FileSetDate(std::string_view fileName, TDateTime age);
// Attributes, or -1 when the file or folder is missing.
int FileGetAttr(std::string_view fileName);
// 0, or the errno value. Only faReadOnly changes anything.
int FileSetAttr(std::string_view fileName, int attr);
// Size in bytes, or -1 when the file is missing.
int64_t FileSizeOf(std::string_view fileName);

// Free and total bytes of a drive: 0 the current drive, 1 A:, 2 B:, 3 C: ...;
// -1 when the drive is unmapped or its folder is missing.
int64_t DiskFree(int drive);
int64_t DiskSize(int drive);

// The current folder ("D:\prog", a root with its backslash "C:\").
std::string GetCurrentDir();
bool SetCurrentDir(std::string_view folder);
// The absolute Windows form of a path, "." and ".." applied.
std::string ExpandFileName(std::string_view fileName);

// The temporary folder with a trailing backslash: the TEMP value of the
// machine configuration (a Windows path), else "C:\TEMP\"; created when missing.
std::string GetTempPath();
// Creates a new empty file "<prefix up to 3 chars><4 hex digits>.tmp" in the
// folder and returns its Windows path; raises EOSError when none can be made.
std::string GetTempFileName(std::string_view folder, std::string_view prefix);

// fsync of a folder, so that the entries made or removed in it survive a power
// loss; raises EOSError.
void FlushFolder(std::string_view folder);

// The Linux path of a Windows-form path (for tools and libraries that call
// Linux directly); raises EDriveNotMapped, EInvalidPath or EOSError.
std::string NativePath(std::string_view path);
