#pragma once

#include "platform/app/TApplication.h"
#include "platform/os/TSandboxMachine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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

// The lines of `text`, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// What follows `prefix` in each of `lines` that starts with it, in order.
inline std::vector<std::string> RestsAfter(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
    std::vector<std::string> rests;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            rests.push_back(line.substr(prefix.size()));
        }
    }
    return rests;
}

// The process id a program started by the test writes as a line into a file
// below the sandbox root, once it has (0 when it does not within 5 s), so
// that the test can end a program that the code under test left running.
inline int ReadPid(const TSandboxMachine& machine, const std::string& relative) {
    for (int i = 0; i < 500; ++i) {
        try {
            const std::string text = machine.ReadFile(relative);
            if (!text.empty() && text.back() == '\n') {
                return std::stoi(text);
            }
        } catch (const std::exception&) {
        }
        usleep(10000);
    }
    return 0;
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
