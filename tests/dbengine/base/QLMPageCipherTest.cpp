/*
 * Exercises the page cipher: in-place EncryptBuffer and DecryptBuffer over each algorithm and
 * mode, building and verifying password check blocks, the random text and byte helpers, and the
 * per-thread store of keyed ciphers that ForgetPageCipher clears. A key comes either from a
 * password, through a RipeMD digest, or from the raw Key bytes when the password is empty. One
 * AES-CBC case is compared with nettle to fix the exact output. Failures are checked through
 * EQLMException native codes, some read through CodeOf.
 */
#include "dbengine/base/QLMPageCipher.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/THash_RipeMD128.h"
#include "dbengine/base/THash_RipeMD256.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <random>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only algorithm, mode and password are set here; every other field keeps what the TQLMCryptoInfo
// default constructor gives it.
TQLMCryptoInfo WithPassword(std::uint8_t algorithm, std::uint8_t mode, std::string password) {
    TQLMCryptoInfo info;
    info.Algorithm = algorithm;
    info.Mode = mode;
    info.Password = std::move(password);
    return info;
}

// The output is deterministic: the same size and seed always give the same bytes, because each
// byte is the low eight bits of one mt19937 draw. Tests can therefore rebuild a plaintext instead
// of keeping a copy.
Bytes Page(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b)
        x = std::uint8_t(rng());
    return b;
}

// A default TQLMCryptoInfo means no encryption. Both calls leave the buffer untouched, and
// building a check block overwrites the 0x77 fill with zeros, which then verify.
TEST(QLMPageCipher, NoEncryptionLeavesBuffersAndZeroCheckBlock) {
    TQLMCryptoInfo info;
    Bytes page = Page(4096, 1), copy = page;
    EncryptBuffer(info, page.data(), page.size());
    EXPECT_EQ(page, copy);
    DecryptBuffer(info, page.data(), page.size());
    EXPECT_EQ(page, copy);
    TQLMPasswordCheckBlock block;
    block.Bytes.fill(0x77);
    BuildPasswordCheckBlock(info, block);
    EXPECT_EQ(block.Bytes, TQLMPasswordCheckBlock{}.Bytes);
    EXPECT_TRUE(VerifyPasswordCheckBlock(block, info));
}

TEST(QLMPageCipher, EveryAlgorithmAndModeRoundTripsAndChecksPassword) {
    // The inclusive loops depend on the algorithm and mode enums running without gaps. The sizes
    // 37 and 1000 cover tails as well as the full 4096-byte page: 37 is a multiple of neither 8
    // nor 16, and 1000 is a multiple of 8 but not of 16.
    for (std::uint8_t algorithm = craRijndael_128; algorithm <= craDES_Triple_24; ++algorithm) {
        for (std::uint8_t mode = acmCTS; mode <= acmOFB; ++mode) {
            auto info = WithPassword(algorithm, mode, "Kestrel-7");
            for (std::size_t size : {std::size_t(4096), std::size_t(1000), std::size_t(37)}) {
                // The seed algorithm*10+mode gives each combination its own plaintext.
                Bytes page = Page(size, algorithm * 10u + mode), plain = page;
                EncryptBuffer(info, page.data(), page.size());
                EXPECT_NE(page, plain);
                // Encrypting the same plaintext a second time must give the same bytes. No state
                // may carry over from the previous call, which is what lets each page be
                // deciphered on its own.
                Bytes again = plain;
                EncryptBuffer(info, again.data(), again.size());
                EXPECT_EQ(again, page) << "each buffer is enciphered on its own";
                DecryptBuffer(info, page.data(), page.size());
                ASSERT_EQ(page, plain) << int(algorithm) << "/" << int(mode) << "/" << size;
            }
            TQLMPasswordCheckBlock block;
            BuildPasswordCheckBlock(info, block);
            // Byte 260 holds the algorithm, byte 261 the mode and byte 262 a 1 for a
            // password-derived key (the raw-key test expects 0 there). Bytes 263 to 267 must be
            // zero.
            EXPECT_EQ(block.Bytes[260], algorithm);
            EXPECT_EQ(block.Bytes[261], mode);
            EXPECT_EQ(block.Bytes[262], 1);
            for (int i = 263; i < 268; ++i)
                EXPECT_EQ(block.Bytes[std::size_t(i)], 0);
            EXPECT_TRUE(VerifyPasswordCheckBlock(block, info));
            // Changing one character of the password must make verification fail for every
            // combination.
            EXPECT_FALSE(
                VerifyPasswordCheckBlock(block, WithPassword(algorithm, mode, "Kestrel-8")))
                << int(algorithm) << "/" << int(mode);
        }
    }
}

// With an empty password, the first KeySize bytes of Key are the key itself. Flipping one bit of
// it makes verification fail, so the check block depends on every key byte.
TEST(QLMPageCipher, RawKeyWhenPasswordIsEmpty) {
    TQLMCryptoInfo info;
    info.Algorithm = craBlowfish;
    info.Mode = acmCBC;
    info.KeySize = 20;
    for (int i = 0; i < 20; ++i)
        info.Key[std::size_t(i)] = std::uint8_t(i * 7);
    TQLMPasswordCheckBlock block;
    BuildPasswordCheckBlock(info, block);
    EXPECT_EQ(block.Bytes[262], 0);
    EXPECT_TRUE(VerifyPasswordCheckBlock(block, info));
    info.Key[3] ^= 1;
    EXPECT_FALSE(VerifyPasswordCheckBlock(block, info));
}

// Each setting that keys the cipher counts on every call, whatever the
// thread enciphered before.
TEST(QLMPageCipher, EveryKeySettingCountsOnEveryCall) {
    // Each variant from 1 to 5 differs from variant 0 in one setting: the password, the algorithm,
    // the mode, an init vector, or a raw key in place of the password.
    std::vector<TQLMCryptoInfo> variants(6, WithPassword(craBlowfish, acmCBC, "Kestrel-7"));
    variants[1].Password = "Kestrel-8";
    variants[2].Algorithm = craTwofish_128;
    variants[3].Mode = acmCFB;
    variants[4].UseInitVector = true;
    variants[4].InitVector[5] = 9;
    variants[5].Password.clear();
    variants[5].KeySize = 16;
    variants[5].Key[2] = 3;
    const Bytes plain = Page(1000, 5);
    std::vector<Bytes> first;
    for (const TQLMCryptoInfo& info : variants) {
        first.push_back(plain);
        EncryptBuffer(info, first.back().data(), first.back().size());
    }
    // The second pass runs in reverse order, so each call follows one that used different
    // settings, and its output must still equal the output of the first pass. The inner loop
    // requires all six ciphertexts to differ, so every setting changes the result.
    for (std::size_t i = variants.size(); i-- > 0;) {
        Bytes page = plain;
        EncryptBuffer(variants[i], page.data(), page.size());
        EXPECT_EQ(page, first[i]) << i;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(first[j], first[i]) << j << " " << i;
        DecryptBuffer(variants[i], page.data(), page.size());
        EXPECT_EQ(page, plain) << i;
    }
}

// No password and no key is the all-zero key: pages of a file that has it
// are read and written with it, but no new check block (a new file, a new
// key) is made with a key anyone knows.
TEST(QLMPageCipher, WithoutPasswordOrKeyOnlyANewCheckBlockIsRefused) {
    for (std::uint8_t algorithm = craRijndael_128; algorithm <= craDES_Triple_24; ++algorithm) {
        TQLMCryptoInfo keyless;
        keyless.Algorithm = algorithm;
        TQLMPasswordCheckBlock block;
        // Settings with neither a password nor a key cannot make a check block for any algorithm.
        EXPECT_EQ(CodeOf([&] { BuildPasswordCheckBlock(keyless, block); }), 10704);

        if (algorithm == craBlowfish)
            continue; // Blowfish has no empty key: no such file can exist
        const std::vector<std::uint8_t> plain(64, 1);
        std::vector<std::uint8_t> page = plain;
        // For every algorithm except Blowfish, the keyless settings still encipher and restore
        // data, so files that already use them stay readable.
        EncryptBuffer(keyless, page.data(), page.size());
        EXPECT_NE(page, plain) << int(algorithm);
        DecryptBuffer(keyless, page.data(), page.size());
        EXPECT_EQ(page, plain) << int(algorithm);
    }
}

// For a password, the key is the first keySize bytes of its RipeMD digest: RipeMD-128 for 16-byte
// keys, and RipeMD-256 for 32-byte keys and, cut to 24 bytes, for triple DES. Encrypting with the
// password and with that raw key must match byte for byte.
TEST(QLMPageCipher, PasswordKeyIsRipeMDDigest) {
    const std::string password = "swath";
    struct Case {
        std::uint8_t algorithm;
        THashClass hash;
        std::size_t keySize;
    };
    const Case cases[] = {{craRijndael_128, &THash_RipeMD128::Create, 16},
                          {craTwofish_128, &THash_RipeMD128::Create, 16},
                          {craRijndael_256, &THash_RipeMD256::Create, 32},
                          {craDES_Triple_24, &THash_RipeMD256::Create, 24}};
    for (const auto& c : cases) {
        std::string digest = THash::CalcText(c.hash, password, nullptr, 0);
        TQLMCryptoInfo raw;
        raw.Algorithm = c.algorithm;
        raw.Mode = acmCTS;
        raw.KeySize = std::uint16_t(c.keySize);
        std::copy_n(digest.begin(), c.keySize, raw.Key.begin());
        Bytes a = Page(300, 4), b = a;
        EncryptBuffer(WithPassword(c.algorithm, acmCTS, password), a.data(), a.size());
        EncryptBuffer(raw, b.data(), b.size());
        EXPECT_EQ(a, b) << int(c.algorithm);
    }
}

TEST(QLMPageCipher, FullBlocksInCbcAreStandardCbcWithAllOnesVector) {
    // Independent check of the whole path for a page: AES-256 with a raw key in CBC
    // mode equals nettle's CBC with an initial vector of 0xFF bytes.
    TQLMCryptoInfo info;
    info.Algorithm = craRijndael_256;
    info.Mode = acmCBC;
    info.KeySize = 32;
    for (int i = 0; i < 32; ++i)
        info.Key[std::size_t(i)] = std::uint8_t(0xA0 + i);
    Bytes page = Page(4096, 9), expected(4096);
    aes256_ctx ctx;
    aes256_set_encrypt_key(&ctx, info.Key.data());
    std::uint8_t iv[16];
    // With no init vector set, CBC starts from sixteen 0xFF bytes. The page is 4096 bytes, a whole
    // number of 16-byte blocks, so no tail handling takes part.
    std::memset(iv, 0xFF, 16);
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt), 16, iv, page.size(),
                expected.data(), page.data());
    EncryptBuffer(info, page.data(), page.size());
    EXPECT_EQ(page, expected);

    // Supplying the same all-0xFF vector explicitly through UseInitVector must give the same
    // output as the built-in default.
    TQLMCryptoInfo withVector = info;
    withVector.UseInitVector = true;
    withVector.InitVector.fill(0xFF);
    Bytes again = Page(4096, 9);
    EncryptBuffer(withVector, again.data(), again.size());
    EXPECT_EQ(again, expected);
}

TEST(QLMPageCipher, UnknownAlgorithmOrModeRaisesEngineErrors) {
    Bytes page(64);
    struct Case {
        std::uint8_t algorithm, mode;
        bool encrypt;
        int code;
    };
    // Encryption and decryption raise separate codes for a bad algorithm and for a bad mode. Codes
    // below 10701 are the algorithm errors, which picks the message text the catch block looks
    // for.
    const Case cases[] = {{13, 0, true, 10699},
                          {13, 0, false, 10700},
                          {craSquare, 4, true, 10701},
                          {craSquare, 4, false, 10702}};
    for (const auto& c : cases) {
        auto info = WithPassword(c.algorithm, c.mode, "p");
        try {
            if (c.encrypt)
                EncryptBuffer(info, page.data(), page.size());
            else
                DecryptBuffer(info, page.data(), page.size());
            FAIL() << c.code;
        } catch (const EQLMException& e) {
            EXPECT_EQ(e.NativeError(), c.code);
            EXPECT_NE(e.Message().find(c.code < 10701 ? "unknown crypto algorithm = 13"
                                                      : "unknown crypto mode = 4"),
                      std::string::npos);
        }
    }
}

TEST(QLMPageCipher, RandomTextAndFiller) {
    // A length of 0 must give an empty string. The check on seen[0] shows that a text never
    // contains byte 0, while 8000 characters are enough for each value from 1 to 255 to appear.
    for (int length : {0, 1, 2, 500})
        EXPECT_EQ(MakeRandomText(length).size(), std::size_t(length));
    // Every character in 1..255 turns up in a long enough text.
    std::vector<int> seen(256);
    for (char ch : MakeRandomText(8000))
        ++seen[std::uint8_t(ch)];
    EXPECT_EQ(seen[0], 0);
    for (int value = 1; value < 256; ++value)
        EXPECT_GT(seen[std::size_t(value)], 0) << value;
    Bytes a(4096), b(4096);
    FillRandomBytes(a.data(), a.size());
    FillRandomBytes(b.data(), b.size());
    EXPECT_NE(a, b);
}

// A thread keeps the cipher it keyed last; forgetting its settings wipes it in
// every thread, and a cipher keyed from a wrong password is not kept.
TEST(QLMPageCipher, ForgottenSettingsLeaveNoCipherInAnyThread) {
    auto info = WithPassword(craRijndael_128, acmCBC, "Kestrel-7");
    auto other = WithPassword(craRijndael_128, acmCBC, "Kestrel-8");
    auto held = [&] { return std::pair(HeldPageCipherCount(info), HeldPageCipherCount(other)); };
    Bytes page = Page(512, 3);
    // keyed makes the main thread wait until the worker holds its cipher. finish keeps the worker
    // alive, so its stored cipher still exists while the counts are read.
    std::promise<void> keyed, finish;
    std::thread worker([&, done = finish.get_future()] {
        Bytes own = Page(512, 4);
        EncryptBuffer(other, own.data(), own.size());
        keyed.set_value();
        done.wait();
    });
    keyed.get_future().wait();
    EncryptBuffer(info, page.data(), page.size());
    // Each settings object has exactly one cipher held, one in each thread.
    EXPECT_EQ(held(), std::pair(std::size_t(1), std::size_t(1)));
    // Forgetting info drops only its entry. Forgetting other then clears the worker's entry while
    // that thread is still running.
    ForgetPageCipher(info);
    EXPECT_EQ(held(), std::pair(std::size_t(0), std::size_t(1)));
    ForgetPageCipher(other);
    EXPECT_EQ(held(), std::pair(std::size_t(0), std::size_t(0)));
    finish.set_value();
    worker.join();

    TQLMPasswordCheckBlock block;
    BuildPasswordCheckBlock(info, block);
    ForgetPageCipher(info);
    // A failed verification leaves nothing held for either settings object. A successful one keeps
    // the cipher for info, and the final Forget clears it so no cipher stays held in this thread.
    EXPECT_FALSE(VerifyPasswordCheckBlock(block, other));
    EXPECT_EQ(held(), std::pair(std::size_t(0), std::size_t(0)));
    EXPECT_TRUE(VerifyPasswordCheckBlock(block, info));
    EXPECT_EQ(held(), std::pair(std::size_t(1), std::size_t(0)));
    ForgetPageCipher(info);
}

} // namespace
