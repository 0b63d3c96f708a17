#pragma once

#include "dbengine/base/TRandom.h"

#include <array>
#include <vector>

// Byte-oriented linear feedback shift register generator with registers of 32 to
// 2032 bits, chosen from a fixed table of register sizes and feedback taps.
class TRandom_LFSR : public TRandom {
public:
    TRandom_LFSR(const std::string& seedText, int registerBits, bool randomize,
                 std::shared_ptr<TProtection> chained = nullptr);
    ~TRandom_LFSR() override;

    // Takes the largest table size not above the request (below 32: 128 bits).
    void SetRegisterSize(int bits) override;
    void Reseed(const void* data, std::int64_t length) override;
    // Fills the buffer from its last byte towards its first.
    void FillBuffer(void* buffer, std::int64_t count) override;

private:
    // The contributions of each of eight register bytes read in a row to the
    // eight output bytes (see FillBuffer), made for the register's taps.
    void MakeRunTables();

    int position_ = 0;
    int lastIndex_ = 0;
    std::array<std::uint16_t, 256> feedback_{};
    std::array<std::uint8_t, 256> register_{};
    // What the n-th byte of a run of eight steps adds when it reads x: to the
    // eight output bytes and to the eight bytes the steps leave in the
    // register, each as one little-endian word.
    struct TRunPart {
        std::uint64_t Out;
        std::uint64_t Kept;
    };
    // runs_[n][x]; runsFor_ is the register size they were made for (0: none yet).
    std::vector<std::array<TRunPart, 256>> runs_;
    int runsFor_ = 0;
};
