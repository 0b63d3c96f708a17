#pragma once

#include "dbengine/base/TQLMRecordID.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TQLMVariant;

// Rows grouped by the exact key of some of their values, so that the rows
// equal to a value are found without comparing it with every row. Rows of
// one key are listed in the order they were added.
//
// A key stands for a value only where two values compare equal (case
// kept) exactly when their keys are the same: integers of any width, and
// texts of one kind (8-bit or UTF-16) compared character by character.
// NULL has no key, as it equals nothing.
class TQLMHashKeyTable {
public:
    // Whether values of the two base field types can be compared through
    // their keys.
    static bool KeysDecideEquality(int firstBaseType, int secondBaseType);
    enum TKeyResult { krKeyed, krNull, krNoKey };
    // Appends the value's key; nothing for a NULL or for a value of a type
    // without keys.
    static TKeyResult AppendKey(const TQLMVariant& value, std::string& key);

    void Add(const std::string& key, const TQLMRecordID& id);
    // The first entry of the key, or -1.
    int32_t Find(const std::string& key) const;
    // The entry added after `entry` with the same key, or -1.
    int32_t NextOf(int32_t entry) const { return next_[static_cast<size_t>(entry)]; }
    const TQLMRecordID& RecordIDOf(int32_t entry) const { return ids_[static_cast<size_t>(entry)]; }
    void Clear();

private:
    struct TChain {
        int32_t first;
        int32_t last;
    };
    std::unordered_map<std::string, TChain> chains_;
    std::vector<TQLMRecordID> ids_;
    std::vector<int32_t> next_;
};
