#pragma once

#include "platform/os/EOSError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TFileStream;

// Moving whole folder trees between the card, the stick and drive E:, the search
// for numbered files and the whole-file CRC-32 of the backup's change test. Paths
// are Windows-form; the listings append to the caller's list (not cleared, not
// sorted).

// Changing into a folder failed.
class EInOutError : public EOSError {
public:
    using EOSError::EOSError;
};

// Whether `name`, one entry of a folder as listed, stays inside that folder
// when a path is made of it: not empty, not "." or "..", without a path
// separator and without a drive colon. A stick with a file system of another
// kind, or a damaged card, can carry names that are not; the walks below
// refuse such entries (reported to DebugMessage) and never follow them.
bool IsNameInsideFolder(std::string_view name);

// The entries at any depth under `folder` whose names IsNameInsideFolder
// refuses, as paths relative to it; empty when the tree can be walked whole.
std::vector<std::string> NamesLeavingFolder(std::string folder);

// Every sub-folder of `folder` at any depth, as a full path; a folder's own
// sub-folders come before it. Hidden folders are not listed.
void ListSubfolderTree(std::string folder, std::vector<std::string>& list);

// The same walk, appending each sub-folder's path relative to the folder first
// listed: `prefix` (empty at the top) + the name, "A\B" before "A".
void ListRelativeSubfolders(const std::string& prefix, std::string folder,
                            std::vector<std::string>& list);

// Copies every file of `source` and of all its sub-folders to the same relative
// places under `target`, keeping file dates. A copy that fails stops the walk
// quietly and leaves what was copied; empty folders are not made on the target.
// Hidden files and refused names are left out.
void CopyFolderTree(std::string source, std::string target);

// Deletes the files of `folder` and of all its sub-folders and removes the
// sub-folders; the folder itself stays. A sub-folder that cannot be removed is
// reported to DebugMessage and the walk goes on. Raises EInOutError when the
// folder cannot be made the current folder.
void DeleteFolderTree(std::string folder);

// The lowest and highest number n among the files baseName + n + "." + extension
// in `folder`; 10000 and -1 when there is none.
void FindNumberedFileRange(std::string folder, const std::string& baseName,
                           const std::string& extension, int& lowest, int& highest);

// The CRC-32 of the whole file (register from 0, no final inversion) as eight
// upper-case hexadecimal digits: "abc" gives "CA6598D0".
std::string FileCrc32Text(TFileStream& stream);
