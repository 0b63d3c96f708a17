#include "sync/PilotBackupCopies.h"

#include "core/FileUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"

namespace {

bool CopyWithDate(const std::string& source, const std::string& target) {
    if (!CopyFileByBlocks(source, target)) {
        return false;
    }
    CopyFileDate(source, target);
    return true;
}

} // namespace

std::string PilotFolderName(std::string_view pilotName) {
    std::string name;
    for (const char c : pilotName) {
        const auto u = static_cast<unsigned char>(c);
        const bool forbidden =
            u < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
        name += forbidden ? '_' : c;
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
    if (name.empty() || name == "." || name == "..") {
        return "Default";
    }
    return name;
}

bool CopyBackupToPilotFolder(const std::string& backupFile, std::string_view pilotName,
                             const std::string& driveRoot) {
    const std::string folder = IncludeTrailingBackslash(driveRoot) + PilotFolderName(pilotName);
    ForceDirectories(folder);
    if (!DirectoryExists(folder)) {
        return false;
    }
    const std::string latest = folder + "\\KestCardBackup.adb";
    if (FileExists(latest)) {
        // Fails without effect when an older copy is there: that one is kept.
        RenameFile(latest, folder + "\\KestCardBackupCopy.adb");
    }
    return CopyWithDate(backupFile, latest);
}

bool CopyBackupToExchange(const std::string& backupFile, std::string_view pilotName,
                          const std::string& exchangeRoot) {
    const std::string pilots = exchangeRoot + "KestExchange\\Pilots";
    ForceDirectories(pilots);
    return CopyWithDate(backupFile, pilots + "\\" + PilotFolderName(pilotName) + "\\" +
                                        ExtractFileName(backupFile));
}
