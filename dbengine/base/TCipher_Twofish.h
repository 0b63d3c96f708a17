#pragma once

#include "dbengine/base/TCipher.h"

// Twofish (16-byte block). Keys up to 16 bytes use the 128-bit schedule, up to 24 the
// 192-bit one, longer the 256-bit one; shorter keys are padded with zero bytes.
class TCipher_Twofish : public TCipher {
public:
    explicit TCipher_Twofish(const std::string& password = {},
                             std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_Twofish"; }
    void EncryptBlock(std::uint8_t* block) const override;
    void DecryptBlock(std::uint8_t* block) const override;

protected:
    void SetupKey(const std::uint8_t* key, std::size_t size) override;

private:
    std::uint32_t G(std::uint32_t x) const;
};
