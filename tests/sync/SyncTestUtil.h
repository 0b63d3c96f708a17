#pragma once

#include "platform/app/TApplication.h"
#include "platform/os/TSandboxMachine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace synctest {

// Writes an executable shell script below the sandbox root.
inline void MakeScript(const TSandboxMachine& machine, const std::string& relative,
                       const std::string& body) {
    machine.MakeFile(relative, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(machine.Native(relative), std::filesystem::perms::owner_all |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::group_exec);
}

inline bool Exists(const TSandboxMachine& machine, const std::string& relative) {
    return std::filesystem::exists(machine.Native(relative));
}

// An application object of the test's own, so that a test may terminate it.
class TTestApplication {
public:
    TTestApplication() : previous_(Application) { Application = &app_; }
    ~TTestApplication() { Application = previous_; }
    TApplication& operator*() { return app_; }
    TApplication* operator->() { return &app_; }

private:
    TApplication app_;
    TApplication* previous_;
};

} // namespace synctest
