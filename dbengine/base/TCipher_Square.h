#pragma once

#include "dbengine/base/TCipher.h"

// Square: 16-byte block, 128-bit key (shorter keys padded with zero bytes), 8 rounds.
class TCipher_Square : public TCipher {
public:
    explicit TCipher_Square(const std::string& password = {},
                            std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_Square"; }
    void EncryptBlock(std::uint8_t* block) const override;
    void DecryptBlock(std::uint8_t* block) const override;

protected:
    void SetupKey(const std::uint8_t* key, std::size_t size) override;
};
