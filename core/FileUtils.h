#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Copy and folder helpers on Windows-form paths, shared by the navigation
// program and the card synchroniser. They work on the plain files of one folder
// level; the synchroniser's recursive helpers build on them.

// Removes every backslash that directly follows another one, looking only from
// the third character up to the last-but-one: a leading "\\" (network path) and
// a backslash that ends the text stay. Texts shorter than 2 characters stay.
void CollapseDoubleBackslashes(std::string& path);

// Removes one backslash at the end, when there is one.
void StripTrailingBackslash(std::string& path);

// Lets the application handle its pending messages unless it is terminating;
// returns whether it is terminating.
bool PumpMessages();

// Handles messages until `ms` milliseconds of the current clock have passed
// (false), or returns true as soon as the application is terminating. 0 (or
// less) returns false at once.
bool WaitWithMessages(int64_t ms);

// Copies `source` to `target` in blocks of 8192 bytes, creating or emptying the
// target; the target keeps the current date (see CopyFileDate). A missing target
// folder is created with its parents, after which the copy waits 300 ms with
// WaitWithMessages and gives up (false, nothing copied) when the application is
// terminating. A source that cannot be opened raises EFOpenError, a target that
// cannot be created EFCreateError, both "Error raised while attempting to open
// file <name>"; a failed write raises EWriteError.
bool CopyFileByBlocks(std::string source, std::string target);

// The ending of the name a whole-file copy is made under beside its target.
inline constexpr const char* kPartialCopySuffix = ".part";

// Copies `source` to `target` so that `target` is only ever the earlier file
// or the whole copy, also when the drive fills or the program is cut off: the
// copy is made as `target` + kPartialCopySuffix in the target's folder (made
// like CopyFileByBlocks makes it), given the source's file date, flushed to
// the medium and only then moved onto `target`. `beforeReplace`, when given,
// runs between the two and may refuse (false, the reason in GetLastError).
// A failed copy removes its partial file and leaves `target` as it was;
// false with the system's reason in `reason`. A source that cannot be opened
// raises EFOpenError as CopyFileByBlocks does.
bool CopyFileWhole(std::string source, std::string target, std::string& reason,
                   const std::function<bool()>& beforeReplace = {});

// Gives `target` the file date of `source`. Raises EFOpenError (source) or
// EFCreateError (target) with the message of CopyFileByBlocks.
void CopyFileDate(std::string source, std::string target);

// CopyFileByBlocks and then CopyFileDate for every plain file directly in
// `source` (sub-folders and hidden files are left out). Exceptions go to the
// caller; a source folder without files does nothing.
void CopyFolderWithDates(std::string source, std::string target);

// Deletes every plain file directly in `folder`; sub-folders, hidden files and
// files that cannot be deleted stay, without an error.
void DeleteFolderFiles(std::string folder);
