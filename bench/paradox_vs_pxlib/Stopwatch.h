/*
 * Measures wall seconds since construction on the steady clock, which system clock changes cannot
 * move.
 */
#pragma once

#include <chrono>

class Stopwatch {
public:
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
