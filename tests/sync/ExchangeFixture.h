#pragma once

#include "tests/core/FileUtilsFixture.h"
#include "tests/sync/SyncTestUtil.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Drives C: to F: (F: the USB stick), an application of the test's own and a
// clock on which the copies' waits for new folders pass at once.
class ExchangeFixture : public ::testing::Test {
protected:
    // The names in a folder below the sandbox root, sorted.
    std::vector<std::string> Names(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(machine_.Native(relative))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    bool Exists(const std::string& relative) const { return synctest::Exists(machine_, relative); }

    TSandboxMachine machine_{"CDEF"};
    synctest::TTestApplication app_;
    TSelfAdvancingClock clock_;
};
