#pragma once

#include "dbengine/base/TCipher.h"

// Common part of the DES family: one, two or three 8-byte DES keys (the key padded with
// zero bytes), each with an encryption and a decryption schedule, and the DES passes
// over the 8-byte DES blocks that make up a cipher block.
class TDESCipher : public TCipher {
protected:
    TDESCipher(std::size_t blockSize, int keyCount, std::shared_ptr<TProtection> chained);
    void SetupKey(const std::uint8_t* key, std::size_t size) override;

    // Stage: DES with key index (0-2), encrypting or decrypting, applied to every DES
    // block of the cipher block (words in memory order, two per DES block).
    void Stage(std::uint32_t* words, int desBlocks, int keyIndex, bool encrypt) const;

    static void Load(const std::uint8_t* block, std::uint32_t* words, int count);
    static void Store(std::uint8_t* block, const std::uint32_t* words, int count);

private:
    int keyCount_;
};
