#pragma once

#include "dbengine/base/TQLMByteArena.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Numbers the groups of a GROUP BY by their key bytes (TQLMGroupKey) as
// they come, and lists them in key order: the order of the bytes, which is
// the order a sort index over the grouped columns gives. Each group's hash,
// number and key lie together in blocks that stay where they are, found
// through a table of places: a key looked up reads the table and its
// group's bytes, nothing else.
class TQLMGroupKeyIndex {
public:
    void Clear();
    // The group of the key, numbered from 0 in the order groups first come;
    // -1 for a key not there.
    int32_t Find(std::string_view key) const;
    // A group for a key not there (as Find found), numbered after the others.
    int32_t Add(std::string_view key);
    size_t Count() const noexcept { return groups_.size(); }
    // The bytes held: the keys' and the tables'.
    size_t Bytes() const noexcept {
        return arena_.Bytes() + (groups_.capacity() + table_.size()) * sizeof(const uint8_t*);
    }
    std::string_view KeyOf(int32_t group) const;
    // Every group's number, in key order.
    std::vector<int32_t> InKeyOrder() const;

private:
    static uint64_t Hash(std::string_view key) noexcept;
    void Grow();
    void Place(const uint8_t* group);

    // Per group: its hash (eight bytes), its number and its key's size (four
    // bytes each), then its key.
    TQLMByteArena arena_;
    // Per group number, its bytes in arena_.
    std::vector<const uint8_t*> groups_;
    // Open addressing: a group's bytes per place, null for an empty one.
    std::vector<const uint8_t*> table_;
};
