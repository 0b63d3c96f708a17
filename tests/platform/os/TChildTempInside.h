#pragma once

#include "platform/os/TSandboxMachine.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// For its life, TMPDIR names a folder inside `sandbox`. A death test's child
// (style "threadsafe") runs the test again from its start and ends without
// removing the sandbox its fixture made: made in there, it goes with this
// test's sandbox.
class TChildTempInside {
public:
    explicit TChildTempInside(const TSandboxMachine& sandbox) {
        const std::string folder = sandbox.Native("tmp");
        std::filesystem::create_directories(folder);
        if (const char* previous = std::getenv("TMPDIR"))
            previous_ = previous;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TChildTempInside() {
        if (previous_)
            setenv("TMPDIR", previous_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    TChildTempInside(const TChildTempInside&) = delete;
    TChildTempInside& operator=(const TChildTempInside&) = delete;

private:
    std::optional<std::string> previous_;
};
