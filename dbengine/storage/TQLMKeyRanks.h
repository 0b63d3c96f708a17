#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The places of a sort's keys in its order, so that while an index is built
// from them two of them compare by where the sort put them: a memo's key
// compared again by its text would read both texts once more, at places in
// the BLOB file that follow no order. Every comparison of the build is
// between two keys of the sort (the index starts empty), and two keys with
// the very same bytes are equal keys, so a key is found by its bytes.
class TQLMKeyRanks {
public:
    // `count` keys of `keySize` bytes each, one a row, at `keys` (which must
    // stay where it is); `order` the rows in key order, `equalToBefore[i]`
    // whether the key of order[i] equals that of order[i - 1].
    TQLMKeyRanks(const uint8_t* keys, size_t keySize, size_t count,
                 const std::vector<uint32_t>& order, const std::vector<bool>& equalToBefore);

    // -1, 0 or 1 as the sort ordered the two keys; -2 where either is not
    // the bytes of a key of the sort.
    int Compare(const uint8_t* a, const uint8_t* b) const noexcept {
        const int64_t x = RankOf(a);
        const int64_t y = RankOf(b);
        if (x < 0 || y < 0)
            return -2;
        return x < y ? -1 : x > y ? 1 : 0;
    }

private:
    // The place in the order of the first key equal to `key`; -1 for none.
    int64_t RankOf(const uint8_t* key) const noexcept;
    uint64_t HashOf(const uint8_t* key) const noexcept;

    const uint8_t* keys_;
    size_t keySize_;
    size_t count_;
    std::vector<uint32_t> ranks_; // by row
    // Row + 1 at its key's hash, open addressing; 0: empty.
    std::vector<uint32_t> slots_;
};
