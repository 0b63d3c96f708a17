#pragma once

#include "dbengine/base/TQLMRecordID.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TQLMVariant;

// Rows grouped by the exact key of some of their values, so that the rows
// equal to a value are found without comparing it with every row. Rows of
// one key are listed in the order they were added.
//
// A key stands for a value only where two values compare equal (case
// kept) exactly when their keys are the same: integers of any width, and
// texts of one kind (8-bit or UTF-16) compared character by character.
// NULL has no key, as it equals nothing.
class TQLMHashKeyTable {
public:
    // Whether values of the two base field types can be compared through
    // their keys.
    static bool KeysDecideEquality(int firstBaseType, int secondBaseType);
    enum TKeyResult { krKeyed, krNull, krNoKey };
    // Appends the value's key; nothing for a NULL or for a value of a type
    // without keys.
    static TKeyResult AppendKey(const TQLMVariant& value, std::string& key);

    void Add(std::string_view key, const TQLMRecordID& id);
    // The first entry of the key, or -1.
    int32_t Find(std::string_view key) const;
    // The entry added after `entry` with the same key, or -1.
    int32_t NextOf(int32_t entry) const { return next_[static_cast<size_t>(entry)]; }
    const TQLMRecordID& RecordIDOf(int32_t entry) const { return ids_[static_cast<size_t>(entry)]; }
    void Clear();

private:
    // The entries of one key, its bytes kept in `keyBytes_`.
    struct TChain {
        uint64_t hash;
        size_t keyOffset;
        uint32_t keySize;
        int32_t first;
        int32_t last;
    };
    static uint64_t HashOf(std::string_view key) noexcept;
    // The slot of the key's chain, or of the empty slot where it goes.
    size_t SlotOf(std::string_view key, uint64_t hash) const;
    void Grow();

    // Open addressing: chain numbers, -1 for an empty slot; at most half
    // full.
    std::vector<int32_t> slots_;
    std::vector<TChain> chains_;
    std::string keyBytes_;
    std::vector<TQLMRecordID> ids_;
    std::vector<int32_t> next_;
};
