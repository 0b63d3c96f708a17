#pragma once

#include "dbengine/base/TQLMRecordID.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TQLMVariant;

// Rows grouped by the exact key of some of their values, so that the rows
// equal to a value are found without comparing it with every row. Rows of
// one key are listed in the order they were added.
//
// A key stands for a value only where two values compare equal (case
// kept) exactly when their keys are the same: integers of any width, and
// texts of one kind (8-bit or UTF-16, MEMO and WIDEMEMO texts as far as
// their first zero character) compared character by character.
// NULL has no key, as it equals nothing.
class TQLMHashKeyTable {
public:
    // Whether values of the two base field types can be compared through
    // their keys.
    static bool KeysDecideEquality(int firstBaseType, int secondBaseType);
    enum TKeyResult { krKeyed, krNull, krNoKey };
    // An integer's key: this byte, then the integer widened to 64 bits in
    // the machine's byte order.
    static constexpr char kIntegerKey = 'i';
    // Appends the value's key; nothing for a NULL or for a value of a type
    // without keys.
    static TKeyResult AppendKey(const TQLMVariant& value, std::string& key);

    // Room for `keys` distinct keys without growing.
    void Reserve(size_t keys);
    void Add(std::string_view key, const TQLMRecordID& id);
    // Add for each key in turn: `keys` holds them one after another, key i
    // ending at ends[i], with its row ids[i]. The slots of the keys a few
    // ahead are asked for while one is added, so that adding many keys does
    // not wait for memory at each.
    void AddAll(std::string_view keys, const std::vector<size_t>& ends,
                const std::vector<TQLMRecordID>& ids);
    // Find for each key of `keys` (as for AddAll) in the same way: the first
    // and the last entry of key i in found[i], -1 for a key not there. A key
    // of no bytes is not looked up and finds nothing.
    void FindAll(std::string_view keys, const std::vector<size_t>& ends,
                 std::vector<std::pair<int32_t, int32_t>>& found) const;
    // The first entry of the key, or -1.
    int32_t Find(std::string_view key) const;
    // The same, and the key's last entry in `last`: a probe that stops there
    // need not look at the entry for the next one.
    int32_t Find(std::string_view key, int32_t& last) const;
    // The entry added after `entry` with the same key, or -1.
    int32_t NextOf(int32_t entry) const { return entries_[static_cast<size_t>(entry)].next; }
    const TQLMRecordID& RecordIDOf(int32_t entry) const {
        return entries_[static_cast<size_t>(entry)].id;
    }
    void Clear();

private:
    // A probe touches one slot for its key and one entry per row: short
    // keys (an integer's) sit in the slot itself, longer ones in
    // `keyBytes_` with their offset in the slot.
    static constexpr size_t kInlineKey = 12;
    struct TSlot {
        uint64_t hash;
        int32_t first; // -1 for an empty slot
        int32_t last;
        uint32_t keySize;
        char key[kInlineKey];
    };
    static_assert(sizeof(size_t) <= kInlineKey);
    struct TEntry {
        TQLMRecordID id;
        int32_t next;
    };
    static uint64_t HashOf(std::string_view key) noexcept;
    static std::string_view KeyAt(std::string_view keys, const std::vector<size_t>& ends,
                                  size_t i) noexcept;
    // Asks for the slot where the search for the key begins.
    void PrefetchSlot(std::string_view key) const noexcept;
    std::string_view KeyOf(const TSlot& slot) const;
    // The slot of the key, or the empty slot where it goes.
    size_t SlotOf(std::string_view key, uint64_t hash) const;
    void Rehash(size_t slotCount);

    // Open addressing, at most half full.
    std::vector<TSlot> slots_;
    size_t keyCount_ = 0;
    std::string keyBytes_;
    std::vector<TEntry> entries_;
};
