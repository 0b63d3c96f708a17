// Decrypts a page with a key or password from the fuzzer. A wrong key must give a
// refused password check and garbage, never a crash; the right one must round-trip.
// Input: algorithm, mode, key length, flags, key bytes, page bytes.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMPageCipher.h"
#include "tests/fuzz/TFuzzTarget.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int Run(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    TQLMCryptoInfo right;
    right.Algorithm = uint8_t(data[0] % 14); // 13 is unknown and must raise
    right.Mode = uint8_t(data[1] % 5);       // 4 is unknown and must raise
    right.Password = "page-owner";
    TQLMCryptoInfo wrong = right;
    const size_t keyBytes = std::min<size_t>(data[2] % 60, size - 4);
    if (data[3] & 1) {
        wrong.Password.assign(reinterpret_cast<const char*>(data + 4), keyBytes);
    } else {
        wrong.Password.clear();
        wrong.KeySize = uint16_t(keyBytes);
        std::memcpy(wrong.Key.data(), data + 4, std::min(keyBytes, wrong.Key.size()));
    }
    wrong.UseInitVector = data[3] & 2;
    std::vector<uint8_t> page(data + 4 + keyBytes, data + size);
    try {
        TQLMPasswordCheckBlock block;
        BuildPasswordCheckBlock(right, block);
        const bool fits = VerifyPasswordCheckBlock(block, wrong);
        if (right.Algorithm != 0 && fits && wrong.Password != right.Password &&
            !wrong.Password.empty())
            std::abort(); // another password opened the file: the check is broken
        std::vector<uint8_t> copy = page;
        DecryptBuffer(wrong, copy.data(), copy.size());
        EncryptBuffer(wrong, copy.data(), copy.size());
        if (copy != page)
            std::abort(); // decrypt then encrypt with one key must give the page back
    } catch (const EQLMException&) {
    }
    return 0;
}

// Every algorithm in CBC mode, with a password and with a raw key.
std::vector<std::string> Seeds() {
    std::vector<std::string> seeds;
    const std::string page(64, 'p');
    for (char algorithm = 1; algorithm <= 12; ++algorithm) {
        seeds.push_back(std::string{algorithm, 1, 8, 1} + "password" + page);
        seeds.push_back(std::string{algorithm, 2, 16, 2} + "0123456789abcdef" + page);
    }
    return seeds;
}

} // namespace

SKYROW_FUZZ_TARGET("page_decrypt", Run, Seeds)
