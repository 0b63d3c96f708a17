#pragma once

#include "dbengine/access/TQLMCryptoParamsEditor.h"
#include "dbengine/base/QLMCompression.h"

#include <cstdint>
#include <string>

// How a database component's backups would be compressed and encrypted. No
// operation of this system makes such a backup: the group is kept and copied
// with its component only.
class TQLMBackupParamsEditor {
public:
    TQLMCompressionAlgorithm CompressionAlgorithm() const noexcept { return algorithm_; }
    void SetCompressionAlgorithm(TQLMCompressionAlgorithm value) noexcept { algorithm_ = value; }
    uint8_t CompressionMode() const noexcept { return mode_; }
    void SetCompressionMode(uint8_t value) noexcept { mode_ = value; }
    TQLMCryptoParamsEditor& CryptoParams() noexcept { return cryptoParams_; }
    const TQLMCryptoParamsEditor& CryptoParams() const noexcept { return cryptoParams_; }
    const std::string& Description() const noexcept { return description_; }
    void SetDescription(const std::string& value) { description_ = value; }
    int32_t BlockSize() const noexcept { return blockSize_; }
    void SetBlockSize(int32_t value) noexcept { blockSize_ = value; }

    // Copies every value and the owned crypto group.
    void Assign(const TQLMBackupParamsEditor& source);

private:
    TQLMCompressionAlgorithm algorithm_{}; // no compression
    uint8_t mode_ = 1;
    TQLMCryptoParamsEditor cryptoParams_;
    std::string description_;
    int32_t blockSize_ = 102400;
};
