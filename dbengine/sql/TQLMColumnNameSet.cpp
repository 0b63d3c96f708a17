#include "dbengine/sql/TQLMColumnNameSet.h"

#include "dbengine/base/TQLMCollation.h"

// The characters' capitals, as the collation compares them ignoring case.
std::u16string TQLMColumnNameSet::Key(const std::string& name) {
    std::u16string key;
    key.reserve(name.size());
    for (char c : name)
        key.push_back(
            TQLMCollation::UpperChar(TQLMCollation::AnsiToUnicode(static_cast<uint8_t>(c))));
    return key;
}

bool TQLMColumnNameSet::Contains(const std::string& name) const {
    return keys_.count(Key(name)) > 0;
}

bool TQLMColumnNameSet::Add(const std::string& name) {
    return keys_.insert(Key(name)).second;
}
