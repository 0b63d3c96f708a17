#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Numbers the groups of a GROUP BY by their key bytes (TQLMGroupKey) as
// they come, and lists them in key order: the order of the bytes, which is
// the order a sort index over the grouped columns gives. The keys lie one
// after another in one block, found through a table of their hashes.
class TQLMGroupKeyIndex {
public:
    void Clear();
    // Room for `groups` groups without growing.
    void Reserve(size_t groups);
    // The group of the key, numbered from 0 in the order groups first come;
    // -1 for a key not there.
    int32_t Find(std::string_view key) const;
    // A group for a key not there (as Find found), numbered after the others.
    int32_t Add(std::string_view key);
    size_t Count() const noexcept { return ends_.size(); }
    // The bytes the keys take.
    size_t Bytes() const noexcept { return keys_.size(); }
    std::string_view KeyOf(int32_t group) const;
    // Every group's number, in key order.
    std::vector<int32_t> InKeyOrder() const;

private:
    static uint64_t Hash(std::string_view key) noexcept;
    void Grow();

    std::string keys_;
    // Per group, where its key ends in keys_ and its hash.
    std::vector<size_t> ends_;
    std::vector<uint64_t> hashes_;
    // Open addressing: a group's number + 1 per slot, 0 for an empty one.
    std::vector<uint32_t> table_;
};
