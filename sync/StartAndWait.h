#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Starts a program (or a ".bat" script) as the shell's "open" would and waits
// for it while the application keeps handling its messages.
//
// `timeoutSeconds` below 0: waits without limit, polling every 100 ms, and stops
// waiting (the program goes on) when the application is terminating. 0 or more:
// polls until the program ends, the application terminates or the time is up; 0
// returns after one look.
//
// Returns none when the program could not be started, else its exit code, or
// STILL_ACTIVE when it was still running when the wait ended.
std::optional<uint32_t> StartAndWait(const std::string& fileName, const std::string& parameters,
                                     const std::string& workingFolder, int showMode,
                                     int timeoutSeconds);
