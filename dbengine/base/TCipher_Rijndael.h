#pragma once

#include "dbengine/base/TCipher.h"

// Rijndael with a 16-byte block (AES). Keys up to 16 bytes run 10 rounds, up to 24
// bytes 12, longer 14; the key is padded with zero bytes to 16, 24 or 32 bytes.
class TCipher_Rijndael : public TCipher {
public:
    explicit TCipher_Rijndael(const std::string& password = {},
                              std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_Rijndael"; }
    void EncryptBlock(std::uint8_t* block) const override;
    void DecryptBlock(std::uint8_t* block) const override;
    int Rounds() const { return rounds_; }

protected:
    void SetupKey(const std::uint8_t* key, std::size_t size) override;
    // Through the processor's AES instructions when it has them.
    std::size_t EncryptChainedBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                                     std::uint8_t* feedback, std::uint8_t* work,
                                     bool cts) const override;

private:
    int rounds_ = 14;
};
