#include "dbengine/sql/TQLMHashKeyTable.h"

#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMVariant.h"

namespace {

enum TKeyFamily { kfNone, kfInteger, kfText8, kfText16 };

TKeyFamily FamilyOfBaseType(int type) {
    switch (type) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
        return kfInteger;
    case bftChar:
    case bftString:
        return kfText8;
    case bftWideChar:
    case bftWideString:
        return kfText16;
    default:
        return kfNone;
    }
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

void TQLMHashKeyTable::Add(const std::string& key, const TQLMRecordID& id) {
    const auto entry = static_cast<int32_t>(ids_.size());
    ids_.push_back(id);
    next_.push_back(-1);
    auto [chain, added] = chains_.try_emplace(key, TChain{entry, entry});
    if (added)
        return;
    next_[static_cast<size_t>(chain->second.last)] = entry;
    chain->second.last = entry;
}

int32_t TQLMHashKeyTable::Find(const std::string& key) const {
    const auto chain = chains_.find(key);
    return chain == chains_.end() ? -1 : chain->second.first;
}

void TQLMHashKeyTable::Clear() {
    chains_.clear();
    ids_.clear();
    next_.clear();
}
