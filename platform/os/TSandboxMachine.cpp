/*
 * Builds a throw-away machine: a mkdtemp folder under the system temp directory with one subfolder
 * per drive letter, listed as letter=folder lines after extraConfig in a TMachineConfig that
 * becomes the process's current configuration. The file helpers take paths relative to that
 * folder. The destructor removes the folder, ignoring errors, and resets the configuration.
 */
#include "platform/os/TSandboxMachine.h"

#include "platform/os/EOSError.h"
#include "platform/os/TDriveMap.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TSandboxMachine::TSandboxMachine(std::string_view drives, std::string_view extraConfig) {
    std::string base = std::filesystem::temp_directory_path().string() + "/skyrow-machine-XXXXXX";
    // mkdtemp replaces the X's of base in place, so base then names the created folder.
    if (mkdtemp(base.data()) == nullptr) {
        throw EOSError(EOSError::Describe("Cannot create sandbox", base, errno), errno);
    }
    root_ = base;
    std::string text(extraConfig);
    text += '\n';
    for (char drive : drives) {
        std::filesystem::create_directory(root_ + "/" + drive);
        // With drives "CD" this appends C=<root>/C and D=<root>/D after the extra lines.
        text += std::string(1, drive) + "=" + root_ + "/" + drive + "\n";
    }
    config_ = TMachineConfig::FromText(text, "sandbox " + root_);
    TMachineConfig::SetCurrent(config_);
    TDriveMap::SetCurrentDirUnchecked("C:\\");
}

TSandboxMachine::~TSandboxMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    TMachineConfig::ResetCurrent();
}

std::string TSandboxMachine::Native(std::string_view relative) const {
    return root_ + "/" + std::string(relative);
}

void TSandboxMachine::MakeFile(std::string_view relative, std::string_view bytes) const {
    std::filesystem::path path(Native(relative));
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw EOSError(EOSError::Describe("Cannot write", path.string(), EIO), EIO);
    }
}

void TSandboxMachine::MakeFolder(std::string_view relative) const {
    std::filesystem::create_directories(Native(relative));
}

std::string TSandboxMachine::ReadFile(std::string_view relative) const {
    std::ifstream file(Native(relative), std::ios::binary);
    if (!file) {
        // Any open failure is reported as ENOENT.
        throw EOSError(EOSError::Describe("Cannot read", Native(relative), ENOENT), ENOENT);
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}
