/*
 * Reads, writes and compares the name field of a table-list entry, stored as a length byte
 * followed by up to 255 characters.
 */
#include "dbengine/storage/TQLMTableListEntry.h"

#include "dbengine/base/TQLMCollation.h"

#include <algorithm>
#include <cstring>

std::string TQLMTableListEntry::Name() const {
    return std::string(reinterpret_cast<const char*>(&Bytes[1]), Bytes[0]);
}

void TQLMTableListEntry::SetName(std::string_view name) {
    size_t length = std::min(name.size(), kMaxNameLength);
    // The whole field is zeroed first, so a shorter name leaves no tail of the previous one
    // behind.
    std::memset(&Bytes[0], 0, kMaxNameLength + 1);
    Bytes[0] = static_cast<uint8_t>(length);
    std::memcpy(&Bytes[1], name.data(), length);
}

bool TQLMTableListEntry::HasName(std::string_view name) const {
    std::string_view stored(reinterpret_cast<const char*>(&Bytes[1]), Bytes[0]);
    return TQLMCollation::UpperCase(stored) ==
           TQLMCollation::UpperCase(name.substr(0, kMaxNameLength));
}
