#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Numbers for keys (TQLMHashKeyTable keys), the same for equal keys, given
// in the order the keys first come: 0, 1, 2 ... A FROM list numbers every
// key of every key column of its tables, mostly integers' keys of a few
// bytes, so a key up to kInlineKey bytes sits in its slot as two words,
// which the hash and the comparison take whole.
class TQLMKeyNumbers {
public:
    // The key's number, a new one for a key not seen before.
    int32_t Number(std::string_view key);
    size_t Count() const noexcept { return count_; }

private:
    static constexpr size_t kInlineKey = 16;
    struct TSlot {
        // The key zero-padded, or its hash and offset in keyBytes_ when
        // longer.
        uint64_t words[2];
        uint32_t keySize;
        int32_t number; // -1 for an empty slot
    };
    int32_t NumberLong(std::string_view key);
    int32_t Take(size_t slot, uint64_t first, uint64_t second, size_t keySize);
    void Grow();

    std::vector<TSlot> slots_;
    std::string keyBytes_;
    size_t count_ = 0;
};
