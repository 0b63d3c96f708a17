#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class TQLMVariant;

// Numbers the groups of one GROUP BY column as its values come, and lists
// them in the order a sort index over the column gives: NULL first, then
// ascending (integers by value, texts by the engine's collation with case).
// Two values are one group where that order holds them equal, as they are
// where the sorted rows are split at each change of value.
//
// A text is looked up by its exact characters first; only a text not seen
// before is compared in collation order.
class TQLMGroupKeyIndex {
public:
    // Whether a column of that advanced type can be grouped here.
    static bool Takes(int advancedType);
    // Whether it is a MEMO or WIDEMEMO type, whose values group by the texts
    // they hold as far as their first zero character, as their sort does.
    static bool TakesByText(int advancedType);

    void Clear();
    // The group of the value, numbered from 0 in the order groups first come.
    int32_t GroupOf(const TQLMVariant& key);
    // Every group's number, in the order of the sort index.
    std::vector<int32_t> InKeyOrder() const;

private:
    struct TCollationLess {
        bool operator()(const std::u16string& a, const std::u16string& b) const;
    };

    template <class TText>
    int32_t TextGroup(std::unordered_map<TText, int32_t>& exact, TText text);

    int32_t count_ = 0;
    int32_t null_ = -1;
    std::map<int64_t, int32_t> integers_;
    std::unordered_map<std::string, int32_t> exactTexts_;
    std::unordered_map<std::u16string, int32_t> exactWideTexts_;
    std::map<std::u16string, int32_t, TCollationLess> texts_;
};
