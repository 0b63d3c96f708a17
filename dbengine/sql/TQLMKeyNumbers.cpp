/*
 * Gives keys dense numbers through an open-addressing table with linear probing. The table size is
 * a power of two, so a mask takes the place of a modulo. Keys of up to kInlineKey bytes are stored
 * zero-padded in the slot itself and compared as two words. Longer keys keep their hash and an
 * offset into keyBytes_, where their bytes are appended the first time they are seen.
 */
#include "dbengine/sql/TQLMKeyNumbers.h"

#include <cstring>

namespace {

uint64_t Mix(uint64_t value) noexcept {
    value ^= value >> 31;
    value *= 0x9e3779b97f4a7c15ull;
    return value ^ (value >> 29);
}

uint64_t HashOfWords(uint64_t first, uint64_t second, size_t size) noexcept {
    return Mix(Mix(first ^ size) ^ second);
}

uint64_t HashOfBytes(std::string_view key) noexcept {
    uint64_t hash = key.size();
    size_t at = 0;
    // Whole eight-byte words are mixed in host byte order, and the bytes left over are packed into
    // one last word. A 20-byte key mixes two words, then a word made from its last four bytes.
    for (; at + sizeof(uint64_t) <= key.size(); at += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, key.data() + at, sizeof word);
        hash = Mix(hash ^ word);
    }
    uint64_t word = 0;
    for (; at < key.size(); ++at)
        word = (word << 8) | static_cast<uint8_t>(key[at]);
    return Mix(hash ^ word);
}

} // namespace

int32_t TQLMKeyNumbers::Number(std::string_view key) {
    // At most half the slots are taken, so a search ends at an empty one.
    if ((count_ + 1) * 2 > slots_.size())
        Grow();
    if (key.size() > kInlineKey)
        return NumberLong(key);
    // Zero padding alone would make "a" equal to "a" followed by a zero byte, so the key size is
    // both hashed and compared.
    uint64_t words[2] = {0, 0};
    std::memcpy(words, key.data(), key.size());
    const size_t mask = slots_.size() - 1;
    size_t at = HashOfWords(words[0], words[1], key.size()) & mask;
    for (;; at = (at + 1) & mask) {
        const TSlot& slot = slots_[at];
        if (slot.number < 0)
            return Take(at, words[0], words[1], key.size());
        if (slot.keySize == key.size() && slot.words[0] == words[0] && slot.words[1] == words[1])
            return slot.number;
    }
}

// A long key's slot holds its hash and the offset of its bytes.
int32_t TQLMKeyNumbers::NumberLong(std::string_view key) {
    const uint64_t hash = HashOfBytes(key);
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
        const TSlot& slot = slots_[at];
        if (slot.number < 0)
            break;
        if (slot.keySize == key.size() && slot.words[0] == hash &&
            std::string_view(keyBytes_).substr(slot.words[1], key.size()) == key)
            return slot.number;
    }
    // The probe stopped at an empty slot, and the new key takes that slot.
    const size_t offset = keyBytes_.size();
    keyBytes_.append(key);
    return Take(at, hash, offset, key.size());
}

int32_t TQLMKeyNumbers::Take(size_t slot, uint64_t first, uint64_t second, size_t keySize) {
    TSlot& taken = slots_[slot];
    taken.words[0] = first;
    taken.words[1] = second;
    taken.keySize = static_cast<uint32_t>(keySize);
    taken.number = static_cast<int32_t>(count_++);
    return taken.number;
}

void TQLMKeyNumbers::Grow() {
    // The first call, on an empty table, gives 64 slots, and each later call doubles the count, so
    // it stays a power of two. Stored numbers move over unchanged, and a long key's saved hash
    // means its bytes need no rehashing.
    std::vector<TSlot> slots(slots_.empty() ? 64 : slots_.size() * 2, TSlot{{0, 0}, 0, -1});
    const size_t mask = slots.size() - 1;
    for (const TSlot& known : slots_) {
        if (known.number < 0)
            continue;
        const uint64_t hash = known.keySize > kInlineKey
                                  ? known.words[0]
                                  : HashOfWords(known.words[0], known.words[1], known.keySize);
        size_t at = hash & mask;
        while (slots[at].number >= 0)
            at = (at + 1) & mask;
        slots[at] = known;
    }
    slots_ = std::move(slots);
}
