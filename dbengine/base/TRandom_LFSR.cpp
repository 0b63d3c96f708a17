#include "dbengine/base/TRandom_LFSR.h"

#include "dbengine/base/CipherUtils.h"

#include <cstring>

namespace {

struct Tap {
    int bits;
    std::uint8_t tap;
};

constexpr Tap kTaps[] = {
    {32, 0xF5},  {40, 0x9C},  {48, 0xED},  {56, 0xA9},   {64, 0xD8},   {72, 0xFA},  {80, 0xF5},
    {96, 0xBB},  {120, 0xE7}, {128, 0xE1}, {144, 0xA9},  {152, 0xB2},  {160, 0xB4}, {176, 0xBD},
    {200, 0xB4}, {216, 0xD1}, {304, 0xFC}, {320, 0xD8},  {336, 0xC9},  {352, 0xBD}, {400, 0xB4},
    {408, 0xFA}, {440, 0xD8}, {480, 0xBB}, {488, 0xD8},  {504, 0xFA},  {536, 0x95}, {672, 0xF6},
    {712, 0x9C}, {728, 0xB8}, {824, 0xFC}, {1128, 0xD1}, {1232, 0xF3}, {2032, 0xA3}};

std::uint8_t ReverseBits(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r = std::uint8_t(r | (0x80 >> i));
    return r;
}

} // namespace

TRandom_LFSR::TRandom_LFSR(const std::string& seedText, int registerBits, bool randomize,
                           std::shared_ptr<TProtection> chained)
    : TRandom(TNoStart{}, seedText, std::move(chained)) {
    Start(registerBits, randomize);
}

TRandom_LFSR::~TRandom_LFSR() {
    SecureFill(register_.data(), register_.size(), 0);
    position_ = 0;
}

void TRandom_LFSR::SetRegisterSize(int bits) {
    if (bits < 1)
        bits = 128;
    if (bits == registerBits_)
        return;
    const Tap* chosen = nullptr;
    if (bits < 32) {
        for (const Tap& t : kTaps)
            if (t.bits == 128)
                chosen = &t;
    } else {
        for (auto it = std::rbegin(kTaps); it != std::rend(kTaps); ++it)
            if (it->bits <= bits) {
                chosen = &*it;
                break;
            }
    }
    registerBits_ = chosen->bits;
    lastIndex_ = registerBits_ / 8 - 1;
    // Entry i is the carry-less product of i and the bit-reversed tap byte.
    std::uint16_t r = ReverseBits(chosen->tap);
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t t = 0;
        for (int bit = 7; bit >= 0; --bit) {
            t = std::uint16_t(t << 1);
            if (i & (1u << bit))
                t ^= r;
        }
        feedback_[i] = t;
    }
    Reseed(nullptr, 0);
}

void TRandom_LFSR::Reseed(const void* data, std::int64_t length) {
    position_ = 0;
    if (data && length > 0) {
        register_.fill(0);
        auto* p = static_cast<const std::uint8_t*>(data);
        const std::int64_t used = registerBits_ / 8;
        for (std::int64_t i = 0; i < length; ++i)
            register_[std::size_t(i % used)] =
                std::uint8_t(register_[std::size_t(i % used)] + p[i]);
    } else if (length < 0) {
        MixRandomBytes(ClockSeed() + std::uint32_t(produced_) + 1, register_.data(),
                       register_.size());
    } else {
        register_.fill(0);
    }
    MixRandomBytes(defaultSeed_, register_.data(), register_.size());
    if (GetChainedProtection())
        GetChainedProtection()->ProcessMemory(register_.data(), register_.size(), paScramble);
}

// A step's output byte is the register byte xor the high half of the last
// step's feedback, and the feedback is a carry-less product, so the outputs
// of eight steps are linear in the eight register bytes they read: the xor of
// one table entry per byte read. The entry of the byte read at step n holds
// what it gives the output of step n and, through the carries, of the steps
// after it.
void TRandom_LFSR::MakeRunTables() {
    runs_.assign(8, {});
    for (int n = 0; n < 8; ++n) {
        for (unsigned x = 0; x < 256; ++x) {
            TRunPart part{0, 0};
            std::uint8_t b = std::uint8_t(x);
            for (int m = n; m < 8; ++m) {
                // Step m's output is the word's byte 7 - m: the word is stored
                // at the lowest of the eight addresses, which step 7 fills.
                // The register byte it read gets the low half of its feedback.
                part.Out |= std::uint64_t(b) << (8 * (7 - m));
                part.Kept |= std::uint64_t(std::uint8_t(feedback_[b])) << (8 * (7 - m));
                b = std::uint8_t(feedback_[b] >> 8);
            }
            runs_[std::size_t(n)][x] = part;
        }
    }
    runsFor_ = registerBits_;
}

void TRandom_LFSR::FillBuffer(void* buffer, std::int64_t count) {
    if (count <= 0)
        return;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (count >= 64 && registerBits_ >= 64 && runsFor_ != registerBits_)
        MakeRunTables();
    // Kept in locals: the output could alias the members, which would make the
    // compiler reload them for every byte.
    std::uint8_t* reg = register_.data();
    const std::uint16_t* feedback = feedback_.data();
    const int last = lastIndex_;
    int position = position_;
    // The high half of each step's feedback goes into the next byte, which is
    // the very next one read: it is carried in a register rather than stored
    // and loaded back, and stored once at the end.
    std::uint8_t carry = 0;
    std::int64_t i = count - 1;
    if (runsFor_ == registerBits_ && count >= 64) {
        // Eight steps at a time while they read eight register bytes that
        // lie in a row, from `position` down: the word loaded holds the byte
        // of step n at its byte 7 - n, in the order the output takes them.
        const auto& runs = runs_;
        for (;;) {
            if (position < 7) {
                // Single steps up to the wrap of the register.
                for (; position >= 0 && i >= 0; --i) {
                    const std::uint8_t b = std::uint8_t(reg[position] ^ carry);
                    out[i] = b;
                    const std::uint16_t t = feedback[b];
                    reg[position] = std::uint8_t(t);
                    --position;
                    carry = std::uint8_t(t >> 8);
                }
                if (position < 0)
                    position = last;
            }
            if (i < 7)
                break;
            std::uint64_t read;
            std::memcpy(&read, reg + position - 7, 8);
            read ^= std::uint64_t(carry) << 56;
            std::uint64_t word = 0, kept = 0;
#pragma GCC unroll 8
            for (int n = 0; n < 8; ++n) {
                const TRunPart& part = runs[std::size_t(n)][std::uint8_t(read >> (8 * (7 - n)))];
                word ^= part.Out;
                kept ^= part.Kept;
            }
            std::memcpy(out + i - 7, &word, 8);
            std::memcpy(reg + position - 7, &kept, 8);
            carry = std::uint8_t(feedback[std::uint8_t(word)] >> 8);
            position -= 8;
            i -= 8;
            if (position < 0)
                position = last;
        }
    }
    for (; i >= 0; --i) {
        const std::uint8_t b = std::uint8_t(reg[position] ^ carry);
        out[i] = b;
        const std::uint16_t t = feedback[b];
        reg[position] = std::uint8_t(t);
        position = position == 0 ? last : position - 1;
        carry = std::uint8_t(t >> 8);
    }
    reg[position] ^= carry;
    position_ = position;
    if (GetChainedProtection())
        GetChainedProtection()->ProcessMemory(buffer, std::size_t(count), paScramble);
    produced_ += count;
}
