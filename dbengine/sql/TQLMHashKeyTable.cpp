#include "dbengine/sql/TQLMHashKeyTable.h"

#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMVariant.h"

#include <algorithm>

namespace {

enum TKeyFamily { kfNone, kfInteger, kfText8, kfText16 };

TKeyFamily FamilyOfBaseType(int type) {
    if (type >= bftSignedInt8 && type <= bftUnsignedInt32)
        return kfInteger;
    if (type == bftChar || type == bftString)
        return kfText8;
    if (type == bftWideChar || type == bftWideString)
        return kfText16;
    return kfNone;
}

void AppendUnit(std::string& key, char16_t unit) {
    key.push_back(static_cast<char>(unit & 0xFF));
    key.push_back(static_cast<char>(unit >> 8));
}

// Texts compare on the Unicode value of each character, so the key holds
// those values; a terminator keeps one text of a key from running into the
// next.
void AppendText(std::string& key, const TQLMVariant& value, bool wide) {
    const auto* data = static_cast<const uint8_t*>(value.Data());
    const int32_t size = value.DataSize();
    if (wide) {
        for (int32_t i = 0; i + 1 < size; i += 2) {
            const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            if (unit == 0)
                break;
            AppendUnit(key, unit);
        }
    } else {
        for (int32_t i = 0; i < size && data[i] != 0; ++i)
            AppendUnit(key, TQLMCollation::AnsiToUnicode(data[i]));
    }
    AppendUnit(key, 0);
}

} // namespace

bool TQLMHashKeyTable::KeysDecideEquality(int first, int second) {
    const TKeyFamily family = FamilyOfBaseType(first);
    if (family == kfNone || family != FamilyOfBaseType(second))
        return false;
    // Texts of two types meet through a conversion; only the same type is
    // known to compare as its characters.
    return family == kfInteger || first == second;
}

TQLMHashKeyTable::TKeyResult TQLMHashKeyTable::AppendKey(const TQLMVariant& value,
                                                         std::string& key) {
    if (value.IsNull())
        return krNull;
    switch (FamilyOfBaseType(value.DataType())) {
    case kfInteger: {
        int64_t number = 0;
        ReadIntegerValue(value.Data(), value.DataType(), value.DataSize(), number);
        key.push_back('i');
        key.append(reinterpret_cast<const char*>(&number), sizeof number);
        return krKeyed;
    }
    case kfText8:
    case kfText16:
        key.push_back('t');
        AppendText(key, value, FamilyOfBaseType(value.DataType()) == kfText16);
        return krKeyed;
    default:
        return krNoKey;
    }
}

uint64_t TQLMHashKeyTable::HashOf(std::string_view key) noexcept {
    // FNV-1a, then mixed so that the low bits that pick a slot depend on
    // every byte.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : key)
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ull;
    return hash ^ (hash >> 32);
}

size_t TQLMHashKeyTable::SlotOf(std::string_view key, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const int32_t chain = slots_[slot];
        if (chain < 0)
            return slot;
        const TChain& known = chains_[static_cast<size_t>(chain)];
        if (known.hash == hash && known.keySize == key.size() &&
            key.compare(0, key.size(), keyBytes_, known.keyOffset, known.keySize) == 0)
            return slot;
    }
}

void TQLMHashKeyTable::Grow() {
    std::vector<int32_t> slots(std::max<size_t>(16, slots_.size() * 2), -1);
    const size_t mask = slots.size() - 1;
    for (size_t chain = 0; chain < chains_.size(); ++chain) {
        size_t slot = chains_[chain].hash & mask;
        while (slots[slot] >= 0)
            slot = (slot + 1) & mask;
        slots[slot] = static_cast<int32_t>(chain);
    }
    slots_ = std::move(slots);
}

void TQLMHashKeyTable::Add(std::string_view key, const TQLMRecordID& id) {
    const auto entry = static_cast<int32_t>(ids_.size());
    ids_.push_back(id);
    next_.push_back(-1);
    if ((chains_.size() + 1) * 2 > slots_.size())
        Grow();
    const uint64_t hash = HashOf(key);
    const size_t slot = SlotOf(key, hash);
    if (slots_[slot] >= 0) {
        TChain& chain = chains_[static_cast<size_t>(slots_[slot])];
        next_[static_cast<size_t>(chain.last)] = entry;
        chain.last = entry;
        return;
    }
    slots_[slot] = static_cast<int32_t>(chains_.size());
    chains_.push_back({hash, keyBytes_.size(), static_cast<uint32_t>(key.size()), entry, entry});
    keyBytes_.append(key);
}

int32_t TQLMHashKeyTable::Find(std::string_view key) const {
    if (slots_.empty())
        return -1;
    const int32_t chain = slots_[SlotOf(key, HashOf(key))];
    return chain < 0 ? -1 : chains_[static_cast<size_t>(chain)].first;
}

void TQLMHashKeyTable::Clear() {
    slots_.clear();
    chains_.clear();
    keyBytes_.clear();
    ids_.clear();
    next_.clear();
}
