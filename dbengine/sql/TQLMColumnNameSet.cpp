/*
 * Holds a set of column names compared without regard to case. Up to 16 keys are kept in a list,
 * and the set moves to a hash set when a 17th distinct name is added.
 */
#include "dbengine/sql/TQLMColumnNameSet.h"

#include "dbengine/base/TQLMCollation.h"

#include <algorithm>

// The characters' capitals, as the collation compares them ignoring case.
std::u16string TQLMColumnNameSet::Key(const std::string& name) {
    std::u16string key;
    key.reserve(name.size());
    // Each byte maps to one UTF-16 unit, so a key is always as long as the name's byte count.
    for (char c : name)
        key.push_back(
            TQLMCollation::UpperChar(TQLMCollation::AnsiToUnicode(static_cast<uint8_t>(c))));
    return key;
}

bool TQLMColumnNameSet::Listed(const std::u16string& key) const {
    return std::find(listed_.begin(), listed_.end(), key) != listed_.end();
}

bool TQLMColumnNameSet::Contains(const std::string& name) const {
    const std::u16string key = Key(name);
    // At any time at most one of the two containers holds keys, so a lookup needs to check only
    // one of them.
    return keys_.empty() ? Listed(key) : keys_.count(key) > 0;
}

bool TQLMColumnNameSet::Add(const std::string& name) {
    std::u16string key = Key(name);
    if (!keys_.empty())
        return keys_.insert(std::move(key)).second;
    // A duplicate is caught before the size check, so a full list still rejects a name it already
    // holds.
    if (Listed(key))
        return false;
    if (listed_.size() < kListedNames) {
        if (listed_.empty())
            listed_.reserve(kListedNames); // one allocation for the list
        listed_.push_back(std::move(key));
        return true;
    }
    // The 17th distinct name moves the 16 listed keys into the hash set and clears the list, and
    // every lookup from then on uses the hash set.
    keys_.insert(std::make_move_iterator(listed_.begin()), std::make_move_iterator(listed_.end()));
    listed_.clear();
    return keys_.insert(std::move(key)).second;
}
