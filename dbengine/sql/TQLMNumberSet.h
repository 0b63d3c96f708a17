#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

// A set of small numbers from 0 up (the tables of a FROM list, its
// conditions), as many as there are: a bit per number. The first 64 sit in
// one word of the set itself, so that sets of most lists cost no memory of
// their own to make, copy and compare.
class TQLMNumberSet {
public:
    static constexpr uint32_t kWordBits = 64;

    TQLMNumberSet() = default;
    static TQLMNumberSet Of(int32_t number);

    void Add(int32_t number) {
        if (static_cast<uint32_t>(number) < kWordBits)
            low_ |= uint64_t{1} << number;
        else
            AddHigh(number);
    }
    bool Has(int32_t number) const noexcept {
        if (static_cast<uint32_t>(number) < kWordBits)
            return ((low_ >> number) & 1) != 0;
        return HasHigh(number);
    }
    bool Empty() const noexcept { return low_ == 0 && high_.empty(); }
    bool Intersects(const TQLMNumberSet& other) const noexcept;
    // Whether every number of the set is in `other`.
    bool Within(const TQLMNumberSet& other) const noexcept;
    TQLMNumberSet& operator|=(const TQLMNumberSet& other);
    // The numbers of the set that `other` lacks.
    TQLMNumberSet Without(const TQLMNumberSet& other) const;

    friend bool operator==(const TQLMNumberSet&, const TQLMNumberSet&) = default;
    // Some order, for sets as keys of a map.
    friend bool operator<(const TQLMNumberSet& a, const TQLMNumberSet& b) {
        return std::tie(a.low_, a.high_) < std::tie(b.low_, b.high_);
    }

private:
    void AddHigh(int32_t number);
    bool HasHigh(int32_t number) const noexcept;

    // Numbers 0 .. 63.
    uint64_t low_ = 0;
    // Numbers from 64 on, 64 a word, no zero word at the end, so that equal
    // sets have equal words.
    std::vector<uint64_t> high_;
};
