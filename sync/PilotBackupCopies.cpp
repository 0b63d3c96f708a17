/*
 * Names and makes the pilot's copies of the card backup. PilotFolderName turns a pilot name into
 * one folder name, and PilotCopyOf and ExchangeCopyOf build the paths on drive E: and on the stick
 * from it. The copying functions hand each copy to CopyFileWhole, the drive E: ones after making
 * and checking the pilot folder. BackupCopiesNewestFirst finds the copies again by a mask built
 * from the backup's name and orders them by file date.
 */
#include "sync/PilotBackupCopies.h"

#include "core/FileUtils.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileNameText.h"
#include "platform/os/TFileSearch.h"

#include <algorithm>
#include <utility>

namespace {

// The longest folder name the file systems take: 255 bytes as the name is
// stored (UTF-8 here, where an accented letter takes two bytes and some
// signs three).
constexpr size_t kMaxStoredNameBytes = 255;

// Control characters, also the five bytes Windows-1252 leaves unassigned,
// which stand for control characters once the name is stored.
bool IsControl(unsigned char u) {
    return u < 32 || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
}

void DropTrailingDotsAndBlanks(std::string& name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
}

} // namespace

std::string PilotFolderName(std::string_view pilotName) {
    std::string name;
    // Each char is treated as one character, so "Smith/Jones" becomes "Smith_Jones" and "A:B"
    // becomes "A_B".
    for (const char c : pilotName) {
        const bool forbidden = IsControl(static_cast<unsigned char>(c)) ||
                               std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
        name += forbidden ? '_' : c;
    }
    // The limit is checked on the UTF-8 form, so a name under 255 chars can still be too long when
    // it holds accented letters; one char is dropped from the end and the conversion is redone
    // until the name fits.
    while (TFileNameText::ToUtf8(name).size() > kMaxStoredNameBytes) {
        name.pop_back();
    }
    // Dots and blanks are dropped after the cut, because the cut can leave new ones at the end;
    // "..." becomes "" and then "Default".
    DropTrailingDotsAndBlanks(name);
    if (name.empty() || name == "." || name == "..") {
        return "Default";
    }
    return name;
}

std::string PilotCopyOf(const std::string& backupFile, std::string_view pilotName,
                        const std::string& driveRoot) {
    // IncludeTrailingBackslash lets driveRoot come with or without its backslash; ExchangeCopyOf
    // joins exchangeRoot as given, so that root must already end with one.
    return IncludeTrailingBackslash(driveRoot) + PilotFolderName(pilotName) + "\\" +
           ExtractFileName(backupFile);
}

std::string ExchangeCopyOf(const std::string& backupFile, std::string_view pilotName,
                           const std::string& exchangeRoot) {
    return exchangeRoot + "KestExchange\\Pilots\\" + PilotFolderName(pilotName) + "\\" +
           ExtractFileName(backupFile);
}

namespace {

// Makes the folder of `file` with its parents; false, with the system's
// reason, when it is not there afterwards.
bool MadeFolderOf(const std::string& file, std::string& reason) {
    const std::string folder = ExtractFileDir(file);
    // The result of ForceDirectories is not used: only the folder's existence afterwards decides,
    // so a folder that was already there counts as made.
    ForceDirectories(folder);
    if (DirectoryExists(folder))
        return true;
    reason = EOSError::Describe("Cannot make the folder", folder, GetLastError());
    return false;
}

} // namespace

bool CopyBackupToPilotFolder(const std::string& backupFile, std::string_view pilotName,
                             std::string& reason, const std::string& driveRoot) {
    const std::string latest = PilotCopyOf(backupFile, pilotName, driveRoot);
    const std::string folder = ExtractFileDir(latest);
    if (!MadeFolderOf(latest, reason))
        return false;
    // The latest copy gives way only to a complete new one.
    return CopyFileWhole(backupFile, latest, reason, [&] {
        if (FileExists(latest)) {
            // Fails without effect when an older copy is there: that one is kept.
            RenameFile(latest, folder + "\\KestCardBackupCopy.adb");
        }
        return true;
    });
}

bool KeepCopyAside(const std::string& copy, const std::string& backupFile,
                   std::string_view pilotName, std::string& kept, std::string& reason,
                   const std::string& driveRoot) {
    const std::string latest = PilotCopyOf(backupFile, pilotName, driveRoot);
    if (!MadeFolderOf(latest, reason))
        return false;
    // For "e:\Pilot\KestCardBackup.adb" the base is "e:\Pilot\KestCardBackupKept", and the first
    // free name from "...Kept1.adb" upward is taken, so a gap in the numbers is filled first.
    const std::string base = ChangeFileExt(latest, "") + "Kept";
    int number = 1;
    while (FileExists(base + std::to_string(number) + ExtractFileExt(latest)))
        ++number;
    kept = base + std::to_string(number) + ExtractFileExt(latest);
    return CopyFileWhole(copy, kept, reason);
}

bool CopyBackupToExchange(const std::string& backupFile, std::string_view pilotName,
                          const std::string& exchangeRoot, std::string& reason) {
    // Only the shared Pilots folder is made here, and the result is not checked; the pilot's own
    // folder below it is not made by this function.
    ForceDirectories(exchangeRoot + "KestExchange\\Pilots");
    return CopyFileWhole(backupFile, ExchangeCopyOf(backupFile, pilotName, exchangeRoot), reason);
}

std::vector<std::string> BackupCopiesNewestFirst(const std::string& backupFile,
                                                 std::string_view pilotName,
                                                 const std::string& exchangeRoot,
                                                 const std::string& driveRoot) {
    const std::string name = ExtractFileName(backupFile);
    // For "KestCardBackup.adb" the mask is "KestCardBackup*.adb", which also matches
    // "KestCardBackupCopy.adb" and the "Kept<n>" files.
    const std::string mask = ChangeFileExt(name, "") + "*" + ExtractFileExt(name);
    const std::string root = IncludeTrailingBackslash(driveRoot);
    std::vector<std::string> files;
    // Only one folder level below the drive root is searched; the attribute test keeps the search
    // to entries that are folders.
    for (const TSearchRec& folder : TFileSearch::List(root + "*", faDirectory)) {
        if ((folder.Attr & faDirectory) == 0 || folder.Name == "." || folder.Name == "..")
            continue;
        for (const TSearchRec& file : TFileSearch::List(root + folder.Name + "\\" + mask, 0))
            files.push_back(root + folder.Name + "\\" + file.Name);
    }
    if (!exchangeRoot.empty()) {
        const std::string stick = ExchangeCopyOf(backupFile, pilotName, exchangeRoot);
        if (FileExists(stick))
            files.push_back(stick);
    }
    std::vector<std::pair<TDateTime, std::string>> dated;
    for (std::string& file : files) {
        TDateTime age = 0;
        // A file whose date cannot be read is left out of the result.
        if (FileAge(file, age))
            dated.emplace_back(age, std::move(file));
    }
    // stable_sort keeps files with equal dates in the order they were found, so drive E:'s copies
    // come before the stick's, which was added last.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> newestFirst;
    for (auto& [age, file] : dated)
        newestFirst.push_back(std::move(file));
    return newestFirst;
}
