#pragma once

#include "dbengine/base/TQLMCryptoInfo.h"
#include "dbengine/storage/QLMBytes.h"

#include <array>
#include <cstdint>
#include <cstring>

// The 294-byte header of a database file, little-endian:
//   0 signature "ACS2"        4 uint16 header size (294)   6 double format version
//   14 uint16 page size       16 uint16 extent page count  18 int32 page count
//   22 int32 change counter   26 the 268-byte password-check block
// Inside the check block: 286 crypto algorithm (0 = not encrypted), 287
// crypto mode, 288 has-password flag.
struct TQLMDatabaseFileHeader {
    static constexpr int32_t kSize = 294;
    static constexpr int32_t kCheckBlockOffset = 26;
    static constexpr int32_t kAlgorithmOffset = 286;
    static constexpr int32_t kModeOffset = 287;
    static constexpr int32_t kHasPasswordOffset = 288;

    std::array<uint8_t, kSize> Bytes{};

    bool HasSignature() const;
    void SetSignature();
    uint16_t HeaderSize() const { return GetLE<uint16_t>(&Bytes[4]); }
    void SetHeaderSize(uint16_t v) { PutLE(&Bytes[4], v); }
    double Version() const { return GetLE<double>(&Bytes[6]); }
    void SetVersion(double v) { PutLE(&Bytes[6], v); }
    uint16_t PageSize() const { return GetLE<uint16_t>(&Bytes[14]); }
    void SetPageSize(uint16_t v) { PutLE(&Bytes[14], v); }
    uint16_t ExtentPageCount() const { return GetLE<uint16_t>(&Bytes[16]); }
    void SetExtentPageCount(uint16_t v) { PutLE(&Bytes[16], v); }
    int32_t PageCount() const { return GetLE<int32_t>(&Bytes[18]); }
    void SetPageCount(int32_t v) { PutLE(&Bytes[18], v); }
    int32_t StateCounter() const { return GetLE<int32_t>(&Bytes[22]); }
    void SetStateCounter(int32_t v) { PutLE(&Bytes[22], v); }
    uint8_t CryptoAlgorithm() const { return Bytes[kAlgorithmOffset]; }
    uint8_t CryptoMode() const { return Bytes[kModeOffset]; }
    bool HasPassword() const { return Bytes[kHasPasswordOffset] == 1; }
    TQLMPasswordCheckBlock CheckBlock() const;
    void SetCheckBlock(const TQLMPasswordCheckBlock& block);
};
