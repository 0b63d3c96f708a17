#include "dbengine/sql/TQLMGroupKeyIndex.h"

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMStoredInteger.h"

bool TQLMGroupKeyIndex::Takes(int advancedType) {
    return IsStringAdvancedFieldType(advancedType) || TakesByText(advancedType) ||
           (advancedType >= aftShortInt && advancedType <= aftAutoIncCardinal);
}

bool TQLMGroupKeyIndex::TakesByText(int advancedType) {
    if (!IsBLOBAdvancedFieldType(advancedType))
        return false;
    const int base = AdvancedToBaseFieldType(advancedType);
    return base == bftMemo || base == bftWideMemo;
}

bool TQLMGroupKeyIndex::TCollationLess::operator()(const std::u16string& a,
                                                   const std::u16string& b) const {
    return TQLMCollation::Compare(a, b, false) < 0;
}

void TQLMGroupKeyIndex::Clear() {
    count_ = 0;
    null_ = -1;
    integers_.clear();
    exactTexts_.clear();
    exactWideTexts_.clear();
    texts_.clear();
}

int32_t TQLMGroupKeyIndex::GroupOf(const TQLMVariant& key) {
    if (key.IsNull()) {
        if (null_ < 0)
            null_ = count_++;
        return null_;
    }
    if (key.IsWideStringType())
        return TextGroup(exactWideTexts_, key.GetAsWideString());
    if (key.IsStringType())
        return TextGroup(exactTexts_, key.GetAsString());
    int64_t number = 0;
    if (!ReadStoredInteger(key, number))
        number = key.GetAsLargeInt();
    const auto [at, added] = integers_.try_emplace(number, count_);
    if (added)
        ++count_;
    return at->second;
}

namespace {

std::u16string Wide(std::string text) {
    return TQLMCollation::Widen(text);
}

std::u16string Wide(std::u16string text) {
    return text;
}

} // namespace

template <class TText>
int32_t TQLMGroupKeyIndex::TextGroup(std::unordered_map<TText, int32_t>& exact, TText text) {
    if (const auto seen = exact.find(text); seen != exact.end())
        return seen->second;
    const auto [at, added] = texts_.try_emplace(Wide(text), count_);
    if (added)
        ++count_;
    exact.emplace(std::move(text), at->second);
    return at->second;
}

std::vector<int32_t> TQLMGroupKeyIndex::InKeyOrder() const {
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(count_));
    if (null_ >= 0)
        order.push_back(null_);
    for (const auto& [value, group] : integers_)
        order.push_back(group);
    for (const auto& [value, group] : texts_)
        order.push_back(group);
    return order;
}
