#pragma once

#include "dbengine/base/TCipher.h"

// Common part of the DES family: one, two or three 8-byte DES keys (the key padded with
// zero bytes), each with an encryption and a decryption schedule, and the DES passes
// over the 8-byte DES blocks that make up a cipher block. With one key a block is
// enciphered once; with more, encrypt-decrypt-encrypt, the last stage with the third
// key where there is one and the first otherwise, and where the cipher block holds
// several DES blocks the first two exchange their middle words between the stages.
class TDESCipher : public TCipher {
public:
    void EncryptBlock(std::uint8_t* block) const override;
    void DecryptBlock(std::uint8_t* block) const override;

protected:
    TDESCipher(std::size_t blockSize, int keyCount, std::shared_ptr<TProtection> chained);
    void SetupKey(const std::uint8_t* key, std::size_t size) override;

    // Stage: DES with key index (0-2), encrypting or decrypting, applied to every DES
    // block of the cipher block (words in memory order, two per DES block).
    void Stage(std::uint32_t* words, int desBlocks, int keyIndex, bool encrypt) const;

    static void Load(const std::uint8_t* block, std::uint32_t* words, int count);
    static void Store(std::uint8_t* block, const std::uint32_t* words, int count);

private:
    // Runs the stages over the block's DES blocks; `encrypt` gives the direction.
    void Cipher(std::uint8_t* block, bool encrypt) const;
    static void Exchange(std::uint32_t* words, int desBlocks);

    int keyCount_;
};
