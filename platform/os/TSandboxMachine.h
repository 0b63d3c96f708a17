#pragma once

#include "platform/os/TMachineConfig.h"

#include <string>
#include <string_view>

// A throw-away machine for tests: a fresh temporary folder with one subfolder per
// drive letter ("C", "D", ...), installed as the process-wide configuration and
// with "C:\" as the current folder while it lives. The destructor deletes the
// folder and makes the next use load the real configuration again.
class TSandboxMachine {
public:
    // `drives`: the letters to map, e.g. "CD". `extraConfig`: more drives.conf
    // lines (e.g. "SYSTEM_ACTIONS=record").
    explicit TSandboxMachine(std::string_view drives = "CD", std::string_view extraConfig = {});
    ~TSandboxMachine();
    TSandboxMachine(const TSandboxMachine&) = delete;
    TSandboxMachine& operator=(const TSandboxMachine&) = delete;

    // The temporary folder.
    const std::string& Root() const noexcept { return root_; }
    // Root() + "/" + relative, e.g. Native("D/Kestrix/RAW").
    std::string Native(std::string_view relative) const;
    // Creates a file (and its folders) below Root() with the given bytes.
    void MakeFile(std::string_view relative, std::string_view bytes = {}) const;
    void MakeFolder(std::string_view relative) const;
    // The bytes of a file below Root(); raises EOSError when it cannot be read.
    std::string ReadFile(std::string_view relative) const;

    const TMachineConfig& Config() const noexcept { return config_; }

private:
    std::string root_;
    TMachineConfig config_;
};
