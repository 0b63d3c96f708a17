#include "sync/PilotBackupCopies.h"

#include "core/FileUtils.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileNameText.h"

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
    for (const char c : pilotName) {
        const bool forbidden = IsControl(static_cast<unsigned char>(c)) ||
                               std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
        name += forbidden ? '_' : c;
    }
    while (TFileNameText::ToUtf8(name).size() > kMaxStoredNameBytes) {
        name.pop_back();
    }
    DropTrailingDotsAndBlanks(name);
    if (name.empty() || name == "." || name == "..") {
        return "Default";
    }
    return name;
}

bool CopyBackupToPilotFolder(const std::string& backupFile, std::string_view pilotName,
                             std::string& reason, const std::string& driveRoot) {
    const std::string folder = IncludeTrailingBackslash(driveRoot) + PilotFolderName(pilotName);
    ForceDirectories(folder);
    if (!DirectoryExists(folder)) {
        reason = EOSError::Describe("Cannot make the folder", folder, GetLastError());
        return false;
    }
    const std::string latest = folder + "\\KestCardBackup.adb";
    // The latest copy gives way only to a complete new one.
    return CopyFileWhole(backupFile, latest, reason, [&] {
        if (FileExists(latest)) {
            // Fails without effect when an older copy is there: that one is kept.
            RenameFile(latest, folder + "\\KestCardBackupCopy.adb");
        }
        return true;
    });
}

bool CopyBackupToExchange(const std::string& backupFile, std::string_view pilotName,
                          const std::string& exchangeRoot, std::string& reason) {
    const std::string pilots = exchangeRoot + "KestExchange\\Pilots";
    ForceDirectories(pilots);
    return CopyFileWhole(
        backupFile, pilots + "\\" + PilotFolderName(pilotName) + "\\" + ExtractFileName(backupFile),
        reason);
}
