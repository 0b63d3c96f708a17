#pragma once

#include "dbengine/base/TCipher.h"

// Blowfish (8-byte block, big-endian block words). The key bytes are cycled over the
// 18 subkeys; an empty key leaves the subkeys at their initial values.
class TCipher_Blowfish : public TCipher {
public:
    explicit TCipher_Blowfish(const std::string& password = {},
                              std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_Blowfish"; }
    void EncryptBlock(std::uint8_t* block) const override;
    void DecryptBlock(std::uint8_t* block) const override;

protected:
    void SetupKey(const std::uint8_t* key, std::size_t size) override;

private:
    void Encipher(std::uint32_t& left, std::uint32_t& right) const;
};
