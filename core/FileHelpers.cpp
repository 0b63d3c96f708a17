/*
 * Folder, file and path helpers built on TFileSearch listings. They list only the plain files of a
 * folder, leaving out "." and ".." and subfolders. Copy, delete, rename and numbered-folder
 * lookups all work on that one folder level.
 */
#include "core/FileHelpers.h"

#include "core/FileUtils.h"
#include "platform/gui/Dialogs.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "platform/os/TProcess.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsDots(const std::string& name) {
    return name == "." || name == "..";
}

std::vector<std::string> PlainFileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const TSearchRec& rec : TFileSearch::List(folder + "\\*.*", 0)) {
        // A search with attribute 0 can still return folders, so the directory bit is checked
        // again.
        if (!IsDots(rec.Name) && (rec.Attr & faDirectory) == 0) {
            names.push_back(rec.Name);
        }
    }
    return names;
}

// A non-negative decimal number and nothing else.
bool ParseFolderNumber(const std::string& text, int& number) {
    // At most nine digits, so number * 10 stays within int; leading zeros are accepted ("0012"
    // gives 12).
    if (text.empty() || text.size() > 9) {
        return false;
    }
    number = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    return true;
}

} // namespace

int ShellOpenFile(const std::string& operation, const std::string& file,
                  const std::string& parameters, const std::string& folder, int showMode) {
    const int result = ShellExecute(operation, file, parameters, folder, showMode);
    // Shell execute results of 32 or less are the error codes.
    if (result <= 32) {
        MessageDlg("Cannot Open file: " + file, mtError, mbOK);
    }
    return result;
}

void FileNameWithoutExt(const std::string& path, std::string& name) {
    name = ChangeFileExt(ExtractFileName(path), "");
}

void ListSubfolders(std::vector<std::string>& list, const std::string& folder,
                    const std::string& prefix) {
    if (!DirectoryExists(folder)) {
        return;
    }
    for (const TSearchRec& rec : TFileSearch::List(folder + "\\*.*", faDirectory)) {
        // The directory search can also return plain files, so only entries with the directory bit
        // are listed.
        if (!IsDots(rec.Name) && (rec.Attr & faDirectory) != 0) {
            list.push_back(prefix + rec.Name);
        }
    }
}

int CopyFileIfNewer(const std::string& source, const std::string& dest) {
    TDateTime sourceAge = 0;
    // A missing source is reported before dest is looked at; equal file times count as up to date.
    if (!FileAge(source, sourceAge)) {
        return cfSourceMissing;
    }
    TDateTime destAge = 0;
    if (FileAge(dest, destAge) && destAge >= sourceAge) {
        return cfUpToDate;
    }
    try {
        return CopyFile(source, dest, false) ? cfCopied : cfCopyFailed;
    } catch (const Exception&) {
        return cfCopyFailed;
    }
}

void RenamePath(const std::string& oldName, const std::string& newName) {
    // Without a drive in the current folder's path, the current folder stays where it is.
    const std::string drive = ExtractFileDrive(GetCurrentDir());
    if (!drive.empty()) {
        SetCurrentDir(drive + "\\");
    }
    if (!RenameFile(oldName, newName)) {
        // The error code is read right after the failed rename, before any other call can replace
        // it.
        const int code = GetLastError();
        throw EInOutError(EOSError::Describe("Cannot rename", oldName + " to " + newName, code),
                          code);
    }
}

bool IsFolderEmpty(const std::string& folder) {
    return PlainFileNames(folder).empty();
}

void CopyFolderWhenIncomplete(const std::string& source, const std::string& dest) {
    const std::vector<std::string> names = PlainFileNames(source);
    // One missing file is enough to copy every file again, those already present in dest included.
    const bool incomplete = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return !FileExists(dest + "\\" + name);
    });
    if (incomplete) {
        CopyFolderWithDates(source, dest);
    }
}

void CopyFolder(const std::string& source, const std::string& dest) {
    // Taken before ForceDirectories, so the cleanup removes dest only when this call created it.
    const bool made = !DirectoryExists(dest);
    ForceDirectories(dest);
    PumpMessages();
    std::vector<std::string> written;
    try {
        for (const std::string& name : PlainFileNames(source)) {
            // The path is recorded before the copy starts, so a file that was only partly written
            // is deleted as well.
            written.push_back(dest + "\\" + name);
            CopyFileByBlocks(source + "\\" + name, written.back());
        }
    } catch (...) {
        // A folder copied in part (a card that filled) holds tables cut off:
        // it goes, so that the next attempt makes it whole rather than finding
        // a damaged one to set aside.
        for (const std::string& file : written) {
            DeleteFile(file);
        }
        if (made) {
            RemoveDir(dest);
        }
        throw;
    }
}

bool DeleteMatchingFiles(const std::string& mask) {
    try {
        const std::string folder = ExtractFileDir(mask);
        // The listing gives bare names, so each one is joined to the folder of the mask; the
        // result of each delete is ignored.
        for (const TSearchRec& rec : TFileSearch::List(mask, 0)) {
            if (!IsDots(rec.Name) && (rec.Attr & faDirectory) == 0) {
                DeleteFile(IncludeTrailingBackslash(folder) + rec.Name);
            }
        }
        return true;
    } catch (const Exception&) {
        return false;
    }
}

void FindNextFolderNumber(const std::string& parent, const std::string& prefix, int& next,
                          std::string& name) {
    int highest = -1;
    name.clear();
    for (const TSearchRec& rec : TFileSearch::List(parent + "\\" + prefix + "*.*", faDirectory)) {
        int number = 0;
        // Only entries whose attributes are exactly faDirectory count. With prefix "Job" and
        // folders Job0, Job3, JobX and Job, the result is next 4 and name "Job3"; of two names
        // with the same number, the one found first is kept.
        if (rec.Attr != faDirectory || rec.Name.size() <= prefix.size() ||
            !ParseFolderNumber(rec.Name.substr(prefix.size()), number)) {
            continue;
        }
        if (number > highest) {
            highest = number;
            name = rec.Name;
        }
    }
    // Without a matching folder, highest stays -1, so next is 0.
    next = highest + 1;
}
