/*
 * Appends a draw from a per-thread Mersenne Twister, seeded once per thread from random_device, to
 * the prefix.
 */
#include "dbengine/base/QLMRandomName.h"

#include <random>

std::string MakeRandomName(const std::string& prefix) {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> number(0, 2147483646);
    return prefix + std::to_string(number(generator));
}
