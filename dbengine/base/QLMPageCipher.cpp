#include "dbengine/base/QLMPageCipher.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TCipher_1DES.h"
#include "dbengine/base/TCipher_2DDES.h"
#include "dbengine/base/TCipher_2DES.h"
#include "dbengine/base/TCipher_3DDES.h"
#include "dbengine/base/TCipher_3DES.h"
#include "dbengine/base/TCipher_3TDES.h"
#include "dbengine/base/TCipher_Blowfish.h"
#include "dbengine/base/TCipher_Rijndael.h"
#include "dbengine/base/TCipher_Square.h"
#include "dbengine/base/TCipher_Twofish.h"
#include "dbengine/base/THash_RipeMD128.h"
#include "dbengine/base/TQLMPageCipherCache.h"
#include "dbengine/base/TRandom_LFSR.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

namespace {

// The cipher of an algorithm, keyed from the password with the default hash when one
// is given; nullptr for an unknown code.
std::unique_ptr<TCipher> MakeCipher(std::uint8_t algorithm, const std::string& password) {
    switch (algorithm) {
    case craRijndael_128:
    case craRijndael_256:
        return std::make_unique<TCipher_Rijndael>(password);
    case craBlowfish:
        return std::make_unique<TCipher_Blowfish>(password);
    case craTwofish_128:
    case craTwofish_256:
        return std::make_unique<TCipher_Twofish>(password);
    case craSquare:
        return std::make_unique<TCipher_Square>(password);
    case craDES_Single_8:
        return std::make_unique<TCipher_1DES>(password);
    case craDES_Double_8:
        return std::make_unique<TCipher_2DES>(password);
    case craDES_Double_16:
        return std::make_unique<TCipher_2DDES>(password);
    case craDES_Triple_8:
        return std::make_unique<TCipher_3DES>(password);
    case craDES_Triple_16:
        return std::make_unique<TCipher_3DDES>(password);
    case craDES_Triple_24:
        return std::make_unique<TCipher_3TDES>(password);
    default:
        return nullptr;
    }
}

std::unique_ptr<TCipher> KeyedCipher(const TQLMCryptoInfo& info, bool encrypt) {
    auto cipher = MakeCipher(info.Algorithm, info.Password);
    if (!cipher)
        throw EQLMException::CreateFmt(encrypt ? 10699 : 10700,
                                       "Error - unknown crypto algorithm = %d",
                                       {int(info.Algorithm)});
    if (info.Algorithm == craRijndael_128 || info.Algorithm == craTwofish_128)
        cipher->SetHashClass(&THash_RipeMD128::Create);
    if (info.Mode > acmOFB)
        throw EQLMException::CreateFmt(encrypt ? 10701 : 10702, "Error - unknown crypto mode = %d",
                                       {int(info.Mode)});
    cipher->SetMode(TCipherMode(info.Mode));
    cipher->SetStateFlag(1, false);
    // Without an explicit vector the initial vector is a block of 0xFF bytes.
    std::uint8_t allOnes[32];
    std::memset(allOnes, 0xFF, sizeof(allOnes));
    const std::uint8_t* iv = info.UseInitVector ? info.InitVector.data() : allOnes;
    if (!info.Password.empty())
        cipher->InitKey(info.Password, iv);
    else
        cipher->Init(info.Key.data(), std::min<std::size_t>(info.KeySize, info.Key.size()), iv);
    return cipher;
}

} // namespace

void EncryptBuffer(const TQLMCryptoInfo& info, void* buffer, std::size_t size) {
    if (info.Algorithm == craNone)
        return;
    TQLMPageCipherCache::Run(info, true, &KeyedCipher, buffer, size);
}

void DecryptBuffer(const TQLMCryptoInfo& info, void* buffer, std::size_t size) {
    if (info.Algorithm == craNone)
        return;
    TQLMPageCipherCache::Run(info, false, &KeyedCipher, buffer, size);
}

std::string MakeRandomText(int length) {
    // Opening the device and each draw from it are slow: a thread keeps its
    // device, and a draw gives three base-255 digits, three characters. Draws
    // at or past the last whole multiple of 255^3 are drawn again, so that
    // every character stays equally likely.
    constexpr std::uint32_t kThreeDigits = 255u * 255u * 255u;
    constexpr std::uint32_t kFairEnd = kThreeDigits * (0xFFFFFFFFu / kThreeDigits);
    thread_local std::random_device device;
    std::string text;
    text.reserve(std::size_t(std::max(length, 0)));
    std::uint32_t digits = 0;
    for (int i = 0; i < length; ++i) {
        if (i % 3 == 0) {
            do
                digits = device();
            while (digits >= kFairEnd);
        }
        text += char(digits % 255 + 1);
        digits /= 255;
    }
    return text;
}

namespace {

std::unique_ptr<TRandom_LFSR> SeededGenerator() {
    auto generator = std::make_unique<TRandom_LFSR>(MakeRandomText(100), 2032, false);
    generator->Reseed(nullptr, -1);
    return generator;
}

} // namespace

// Seeding a generator costs many times the filling of a page, and every new
// page of an encrypted file is filled: a thread keeps its generator and goes
// on with its stream.
void FillRandomBytes(void* buffer, std::size_t size) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::KeptRandomFill)) {
        SeededGenerator()->FillBuffer(buffer, std::int64_t(size));
        return;
    }
    thread_local const std::unique_ptr<TRandom_LFSR> generator = SeededGenerator();
    generator->FillBuffer(buffer, std::int64_t(size));
}

void BuildPasswordCheckBlock(const TQLMCryptoInfo& info, TQLMPasswordCheckBlock& block) {
    block.Bytes.fill(0);
    block.Bytes[260] = info.Algorithm;
    if (info.Algorithm == craNone)
        return;
    // A new check block is made only for a file being created or given a new
    // key. Without a password or a key its pages would be enciphered with the
    // all-zero key anyone knows: such a file is not made. One that exists
    // still opens, as its check block and pages are read with that key.
    if (info.Password.empty() && info.KeySize == 0)
        throw EQLMException::CreateFmt(
            10704, "Error - crypto algorithm = %d needs a password or an encryption key",
            {int(info.Algorithm)});
    FillRandomBytes(block.Bytes.data(), 256);
    StoreLE32(block.Bytes.data() + 256, CalcCrc32(0, block.Bytes.data(), 256));
    block.Bytes[261] = info.Mode;
    EncryptBuffer(info, block.Bytes.data(), 256);
    block.Bytes[262] = info.Password.empty() ? 0 : 1;
}

bool VerifyPasswordCheckBlock(const TQLMPasswordCheckBlock& block, const TQLMCryptoInfo& info) {
    if (info.Algorithm == craNone)
        return true;
    TQLMPasswordCheckBlock copy = block;
    DecryptBuffer(info, copy.Bytes.data(), 256);
    bool fits = CalcCrc32(0, copy.Bytes.data(), 256) == LoadLE32(block.Bytes.data() + 256);
    SecureFill(copy.Bytes.data(), copy.Bytes.size(), 0);
    // A cipher keyed from a wrong password serves no open file.
    if (!fits)
        ForgetPageCipher(info);
    return fits;
}

void ForgetPageCipher(const TQLMCryptoInfo& info) noexcept {
    TQLMPageCipherCache::Forget(info);
}

void ForgetAndWipeCryptoInfo(TQLMCryptoInfo& info) noexcept {
    ForgetPageCipher(info);
    info.Wipe();
}

std::size_t HeldPageCipherCount(const TQLMCryptoInfo& info) {
    return TQLMPageCipherCache::HeldCount(info);
}
