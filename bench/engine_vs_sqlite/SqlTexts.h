// The texts of the text-key workloads, made the same on both sides.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// i * 7919 mod rows is every number below rows once, in no order (the sizes
// run are prime to 7919).
inline int64_t Scattered(int64_t i, int64_t rows) {
    return i * 7919 % rows;
}

// A mixed-case word and the number: texts that meet in their first
// characters and differ in case.
inline std::string WordText(int64_t number) {
    static const char* const kWords[] = {"alpha",   "Bravo", "charlie", "DELTA", "echo",
                                         "Foxtrot", "golf",  "HoTel",   "india", "Juliet"};
    return std::string(kWords[number % 10]) + std::to_string(number);
}

// 100 letters of both cases from a fixed sequence of the number.
inline std::string LongText(int64_t number) {
    uint64_t state =
        static_cast<uint64_t>(number) * 6364136223846793005ull + 1442695040888963407ull;
    std::string text(100, ' ');
    for (char& c : text) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto letter = static_cast<char>((state >> 33) % 26);
        c = static_cast<char>(((state >> 40) & 1) ? 'a' + letter : 'A' + letter);
    }
    return text;
}

// "name" and the number: every text shares its first four characters with
// all others and many more with its neighbours.
inline std::string NameText(int64_t number) {
    return "name" + std::to_string(number);
}

} // namespace bench
