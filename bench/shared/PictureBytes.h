#pragma once

#include <cstdint>
#include <string>

// Pictures of 100 KB of pseudo-random bytes, the same sequence on every run,
// for the benchmarks that fill a job table's BLOB fields.
class TPictureBytes {
public:
    static constexpr int64_t kSize = 100 * 1024;

    // The next picture of the sequence.
    const std::string& Next() {
        for (char& byte : picture_) {
            seed_ = seed_ * 1103515245u + 12345u;
            byte = static_cast<char>(seed_ >> 24);
        }
        return picture_;
    }

private:
    std::string picture_ = std::string(kSize, '\0');
    uint32_t seed_ = 12345;
};
