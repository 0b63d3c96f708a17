#pragma once

#include "dbengine/storage/QLMBytes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One table's entry of the table list, 544 bytes, packed:
//   0   table name: length byte, then up to 255 characters
//   256 int32 table ID
//   260 int32 first page of the metadata file
//   264 int32 first page of the most-updated file
//   268 int32 first page of the PFS map file
//   272 int32 first page of the lock file
//   276 reserved (zero); 536 byte 0; 537 reserved (zero)
struct TQLMTableListEntry {
    static constexpr int32_t kSize = 544;
    static constexpr size_t kMaxNameLength = 255;

    std::array<uint8_t, kSize> Bytes{};

    std::string Name() const;
    // Longer names are cut to 255 characters.
    void SetName(std::string_view name);
    int32_t TableID() const { return GetLE<int32_t>(&Bytes[256]); }
    void SetTableID(int32_t v) { PutLE(&Bytes[256], v); }
    int32_t MetadataFileID() const { return GetLE<int32_t>(&Bytes[260]); }
    void SetMetadataFileID(int32_t v) { PutLE(&Bytes[260], v); }
    int32_t MostUpdatedFileID() const { return GetLE<int32_t>(&Bytes[264]); }
    void SetMostUpdatedFileID(int32_t v) { PutLE(&Bytes[264], v); }
    int32_t PFSMapFileID() const { return GetLE<int32_t>(&Bytes[268]); }
    void SetPFSMapFileID(int32_t v) { PutLE(&Bytes[268], v); }
    int32_t LocksFileID() const { return GetLE<int32_t>(&Bytes[272]); }
    void SetLocksFileID(int32_t v) { PutLE(&Bytes[272], v); }

    // Table names compare without regard to case, as stored (cut to 255).
    bool HasName(std::string_view name) const;
};
