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
    // The group of the key, numbered from 0 in the order groups first come;
    // a new one only while fewer than `most` are there (-1 otherwise).
    int32_t GroupOf(std::string_view key, size_t most);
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
