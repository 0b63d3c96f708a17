/*
 * Ciphers built on DES with one to three keys. SetupKey gives each key a 32-word encryption
 * schedule and a 32-word decryption schedule. Cipher loads the block as big-endian words, runs
 * either one stage or three encrypt-decrypt-encrypt stages over its DES blocks, and stores the
 * result.
 */
#include "dbengine/base/TDESCipher.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/DESCore.h"

#include <cstring>
#include <utility>

TDESCipher::TDESCipher(std::size_t blockSize, int keyCount, std::shared_ptr<TProtection> chained)
    : TCipher(blockSize, std::size_t(8 * keyCount), std::size_t(256 * keyCount),
              std::move(chained)),
      keyCount_(keyCount) {}

void TDESCipher::SetupKey(const std::uint8_t* key, std::size_t size) {
    std::uint8_t padded[24] = {};
    std::memcpy(padded, key, size);
    for (int i = 0; i < keyCount_; ++i) {
        des::MakeSchedule(padded + 8 * i, false, Schedule() + 64 * i);
        des::MakeSchedule(padded + 8 * i, true, Schedule() + 64 * i + 32);
    }
    SecureFill(padded, sizeof(padded), 0);
}

void TDESCipher::Stage(std::uint32_t* words, int desBlocks, int keyIndex, bool encrypt) const {
    const std::uint32_t* schedule = Schedule() + 64 * keyIndex + (encrypt ? 0 : 32);
    for (int b = 0; b < desBlocks; ++b)
        des::Crypt(words + 2 * b, schedule);
}

void TDESCipher::Load(const std::uint8_t* block, std::uint32_t* words, int count) {
    for (int i = 0; i < count; ++i)
        words[i] = LoadBE32(block + 4 * i);
}

void TDESCipher::Store(std::uint8_t* block, const std::uint32_t* words, int count) {
    for (int i = 0; i < count; ++i)
        StoreBE32(block + 4 * i, words[i]);
}

void TDESCipher::EncryptBlock(std::uint8_t* block) const {
    Cipher(block, true);
}

void TDESCipher::DecryptBlock(std::uint8_t* block) const {
    Cipher(block, false);
}

// With BlockSize 16 there are two DES blocks in four words; w fits at most three. Decryption
// reverses both the order and the direction of the stages: three keys encrypt with keys 0, 1, 2
// and decrypt with 2, 1, 0. Exchange is its own inverse, so it needs no reversal.
void TDESCipher::Cipher(std::uint8_t* block, bool encrypt) const {
    const int desBlocks = int(BlockSize() / 8);
    std::uint32_t w[6];
    Load(block, w, 2 * desBlocks);
    if (keyCount_ == 1) {
        Stage(w, desBlocks, 0, encrypt);
    } else {
        const int lastKey = keyCount_ == 3 ? 2 : 0;
        Stage(w, desBlocks, encrypt ? 0 : lastKey, encrypt);
        Exchange(w, desBlocks);
        Stage(w, desBlocks, 1, !encrypt);
        Exchange(w, desBlocks);
        Stage(w, desBlocks, encrypt ? lastKey : 0, encrypt);
    }
    Store(block, w, 2 * desBlocks);
}

void TDESCipher::Exchange(std::uint32_t* words, int desBlocks) {
    if (desBlocks > 1)
        std::swap(words[1], words[2]);
}
