/*
 * Turns a value into a byte key (AppendKey) and keeps each distinct key in one slot of a
 * linear-probing table. The slot holds the first and last entry of that key's rows, and entries
 * link to the next entry of the same key, so rows come back in the order they were added. Keys of
 * up to 12 bytes sit in the slot; longer ones sit in keyBytes_ at an offset. Nothing is removed
 * except by Clear.
 */
#include "dbengine/sql/TQLMHashKeyTable.h"

#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMVariant.h"

#include <algorithm>
#include <cstring>

namespace {

// How many keys ahead AddAll and FindAll ask for slots.
constexpr size_t kAhead = 16;

enum TKeyFamily { kfNone, kfInteger, kfText8, kfText16 };

inline TKeyFamily FamilyOfBaseType(int type) noexcept {
    if (IsIntegerBaseType(type))
        return kfInteger;
    if (type == bftChar || type == bftString || type == bftMemo)
        return kfText8;
    if (type == bftWideChar || type == bftWideString || type == bftWideMemo)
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
        // Units are read low byte first; an odd last byte is left out.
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
    // Example: the two-character text "ab" gives 't', two 2-byte units and a 2-byte terminator, 7
    // bytes in all.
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

// krNull and krNoKey leave key as it was; an integer's key is 9 bytes, so it fits inline in a
// slot.
TQLMHashKeyTable::TKeyResult TQLMHashKeyTable::AppendKey(const TQLMVariant& value,
                                                         std::string& key) {
    if (value.IsNull())
        return krNull;
    const TKeyFamily family = FamilyOfBaseType(value.DataType());
    switch (family) {
    case kfInteger: {
        int64_t number = 0;
        ReadIntegerValue(value.Data(), value.DataType(), value.DataSize(), number);
        char bytes[1 + sizeof number] = {kIntegerKey};
        std::memcpy(bytes + 1, &number, sizeof number);
        key.append(bytes, sizeof bytes);
        return krKeyed;
    }
    case kfText8:
    case kfText16:
        key.push_back('t');
        AppendText(key, value, family == kfText16);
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

std::string_view TQLMHashKeyTable::KeyOf(const TSlot& slot) const {
    // For a longer key, the slot holds the key's offset in keyBytes_ instead of its bytes.
    if (slot.keySize <= kInlineKey)
        return {slot.key, slot.keySize};
    size_t offset = 0;
    std::memcpy(&offset, slot.key, sizeof offset);
    return std::string_view(keyBytes_).substr(offset, slot.keySize);
}

size_t TQLMHashKeyTable::SlotOf(std::string_view key, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const TSlot& known = slots_[slot];
        // Hash and size are compared before the bytes, so most other keys are passed without
        // reading keyBytes_. The loop ends because Add keeps the table at most half full, and
        // slots_ must not be empty.
        if (known.first < 0 ||
            (known.hash == hash && known.keySize == key.size() && KeyOf(known) == key))
            return slot;
    }
}

// slotCount must be a power of two for the mask to work. Only occupied slots move; entries and
// keyBytes_ offsets stay as they are.
void TQLMHashKeyTable::Rehash(size_t slotCount) {
    std::vector<TSlot> slots(slotCount, TSlot{0, -1, -1, 0, {}});
    const size_t mask = slots.size() - 1;
    for (const TSlot& known : slots_) {
        if (known.first < 0)
            continue;
        size_t slot = known.hash & mask;
        while (slots[slot].first >= 0)
            slot = (slot + 1) & mask;
        slots[slot] = known;
    }
    slots_ = std::move(slots);
}

void TQLMHashKeyTable::Reserve(size_t keys) {
    // Doubles from 16 until there are at least twice as many slots as keys, and never shrinks: 100
    // keys give 256 slots.
    size_t slotCount = std::max<size_t>(16, slots_.size());
    while (slotCount < keys * 2)
        slotCount *= 2;
    if (slotCount > slots_.size())
        Rehash(slotCount);
    entries_.reserve(keys);
}

void TQLMHashKeyTable::Add(std::string_view key, const TQLMRecordID& id) {
    const auto entry = static_cast<int32_t>(entries_.size());
    // The entry is added before its key is placed, so `entry` is its index whether the key is new
    // or known.
    entries_.push_back({id, -1});
    // This is checked before knowing whether the key is new: with 16 slots and 8 keys, the next
    // Add grows the table to 32 even for a known key.
    if ((keyCount_ + 1) * 2 > slots_.size())
        Rehash(std::max<size_t>(16, slots_.size() * 2));
    const uint64_t hash = HashOf(key);
    TSlot& slot = slots_[SlotOf(key, hash)];
    // For a known key, the new entry is linked after the slot's last entry and becomes the last.
    if (slot.first >= 0) {
        entries_[static_cast<size_t>(slot.last)].next = entry;
        slot.last = entry;
        return;
    }
    slot = TSlot{hash, entry, entry, static_cast<uint32_t>(key.size()), {}};
    if (key.size() <= kInlineKey) {
        std::memcpy(slot.key, key.data(), key.size());
    } else {
        const size_t offset = keyBytes_.size();
        std::memcpy(slot.key, &offset, sizeof offset);
        keyBytes_.append(key);
    }
    ++keyCount_;
}

std::string_view TQLMHashKeyTable::KeyAt(std::string_view keys, const std::vector<size_t>& ends,
                                         size_t i) noexcept {
    // Key i runs from the end of key i-1 to ends[i]: with ends {9, 16}, key 1 is bytes 9 to 15.
    const size_t start = i == 0 ? 0 : ends[i - 1];
    return keys.substr(start, ends[i] - start);
}

void TQLMHashKeyTable::PrefetchSlot(std::string_view key) const noexcept {
    // Only the key's home slot is fetched; the builtin is a hint and changes no result.
    if (!slots_.empty())
        __builtin_prefetch(&slots_[HashOf(key) & (slots_.size() - 1)]);
}

void TQLMHashKeyTable::AddAll(std::string_view keys, const std::vector<size_t>& ends,
                              const std::vector<TQLMRecordID>& ids) {
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i + kAhead < ids.size())
            PrefetchSlot(KeyAt(keys, ends, i + kAhead));
        Add(KeyAt(keys, ends, i), ids[i]);
    }
}

void TQLMHashKeyTable::FindAll(std::string_view keys, const std::vector<size_t>& ends,
                               std::vector<std::pair<int32_t, int32_t>>& found) const {
    found.assign(ends.size(), {-1, -1});
    for (size_t i = 0; i < ends.size(); ++i) {
        if (i + kAhead < ends.size())
            PrefetchSlot(KeyAt(keys, ends, i + kAhead));
        const std::string_view key = KeyAt(keys, ends, i);
        if (!key.empty())
            found[i].first = Find(key, found[i].second);
    }
}

int32_t TQLMHashKeyTable::Find(std::string_view key) const {
    int32_t last = -1;
    return Find(key, last);
}

int32_t TQLMHashKeyTable::Find(std::string_view key, int32_t& last) const {
    // An empty slot carries -1 for both first and last, so a key that is not there gives -1 for
    // both.
    if (slots_.empty())
        return -1;
    const TSlot& slot = slots_[SlotOf(key, HashOf(key))];
    last = slot.last;
    return slot.first;
}

void TQLMHashKeyTable::Clear() {
    // With no slots, Find answers -1 at once, and the next Add grows the table to 16 slots.
    slots_.clear();
    keyCount_ = 0;
    keyBytes_.clear();
    entries_.clear();
}
