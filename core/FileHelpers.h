#pragma once

#include "platform/os/EOSError.h"

#include <string>
#include <vector>

// The navigation program's path, copy, folder-walk and delete helpers for the
// card's folders, beside the shared copy helpers of core/FileUtils.h. All work
// on the plain files of one folder level and on Windows-form paths given
// without a trailing backslash. They keep no state: the main thread and the
// raw store's file-check thread both call them.

// The run-time library's input/output error (a failed rename).
class EInOutError : public EOSError {
public:
    using EOSError::EOSError;
};

// The shell's open/execute of a file. A result of 32 or less shows
// "Cannot Open file: " + file in an error box with an OK button. Returns the
// shell's result.
int ShellOpenFile(const std::string& operation, const std::string& file,
                  const std::string& parameters, const std::string& folder, int showMode);

// The file name without folder and extension.
void FileNameWithoutExt(const std::string& path, std::string& name);

// Adds prefix + name of every subfolder of `folder` (not "." or "..") to the
// list; nothing when the folder does not exist.
void ListSubfolders(std::vector<std::string>& list, const std::string& folder,
                    const std::string& prefix);

// Results of CopyFileIfNewer.
enum : int {
    cfCopied = 0,
    cfCopyFailed = 1,
    cfUpToDate = 2,
    cfSourceMissing = 3,
};
// Copies source over dest when dest is missing or older (by file time).
// Never raises for a failed copy: it returns cfCopyFailed.
int CopyFileIfNewer(const std::string& source, const std::string& dest);

// Renames a file or folder after moving the current folder to the root of the
// current drive (so that the current folder never holds on to the name).
// Raises EInOutError when the rename fails.
void RenamePath(const std::string& oldName, const std::string& newName);

// True when the folder holds no plain file (subfolders do not count).
bool IsFolderEmpty(const std::string& folder);

// When any file of source is missing in dest, copies every file of source with
// its date.
void CopyFolderWhenIncomplete(const std::string& source, const std::string& dest);

// Creates dest (with its parents), lets the application handle its messages
// once and copies every file of source into it (the copies keep no dates).
// Whole or not at all: when a copy fails, the files it wrote are removed, and
// dest too when it made it, before the error goes to the caller.
void CopyFolder(const std::string& source, const std::string& dest);

// Deletes every file matching the mask ("d:\x\name.*"); false when something
// raised on the way. A file that cannot be deleted is skipped.
bool DeleteMatchingFiles(const std::string& mask);

// Among the folders of `parent` named prefix + number, finds the highest
// number: `next` becomes that number + 1 (0 when there is none) and `name` the
// folder's name (empty when none). Names whose rest is empty or no number do
// not count.
void FindNextFolderNumber(const std::string& parent, const std::string& prefix, int& next,
                          std::string& name);
