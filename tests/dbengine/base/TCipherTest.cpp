/*
 * Checks the engine's block ciphers and their chaining modes against independent libraries
 * (nettle, libmcrypt, libgcrypt, Crypto++) and against fixed known answers. Each oracle function
 * enciphers one block in place, using the key padded the way the engine pads it. The Cases table
 * pairs a factory for an engine cipher with the raw key lengths to try and the oracle that must
 * agree with it. The tests key a fresh cipher, run EncryptBlock or EncryptRange and compare bytes,
 * while ModeOracle rebuilds the chaining modes from single-block calls. TTablePathOnly moves
 * Rijndael off the processor instructions for one scope so the two code paths can be compared, and
 * the last test covers the registry of cipher classes.
 */
#include "dbengine/base/AesRounds.h"
#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/TCipherRegistry.h"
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
#include "dbengine/base/THash_RipeMD256.h"

#include <crypto++/square.h>
#include <cstring>
#include <functional>
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <mcrypt.h>
#include <nettle/aes.h>
#include <nettle/blowfish.h>
#include <nettle/des.h>
#include <nettle/twofish.h>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Factory = std::function<std::unique_ptr<TCipher>()>;
// Enciphers one block in place with an independent implementation.
using OracleBlock = std::function<void(const Bytes& key, std::uint8_t* block)>;

// Keeps the low eight bits of each 32-bit output, so a fixed seed gives the same keys and texts on
// every run.
Bytes Random(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b)
        x = std::uint8_t(rng());
    return b;
}

// Reads two hex digits per byte. A trailing odd digit is dropped because the loop needs i + 1
// inside the string, and a non-hex pair makes std::stoul throw.
Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// Zero-extends the key to n bytes, or cuts it when it is longer, which matches how the engine
// fills a raw key shorter than its cipher's key size.
Bytes Padded(const Bytes& key, std::size_t n) {
    Bytes k = key;
    k.resize(n, 0);
    return k;
}

void NettleAes(const Bytes& key, std::uint8_t* block) {
    // Picks the smallest AES key length that holds the key: a 1-byte key becomes 16 zero-padded
    // bytes and a 20-byte key becomes 24.
    Bytes k = Padded(key, key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32);
    if (k.size() == 16) {
        aes128_ctx ctx;
        aes128_set_encrypt_key(&ctx, k.data());
        aes128_encrypt(&ctx, 16, block, block);
    } else if (k.size() == 24) {
        aes192_ctx ctx;
        aes192_set_encrypt_key(&ctx, k.data());
        aes192_encrypt(&ctx, 16, block, block);
    } else {
        aes256_ctx ctx;
        aes256_set_encrypt_key(&ctx, k.data());
        aes256_encrypt(&ctx, 16, block, block);
    }
}

void McryptRijndael(const Bytes& key, std::uint8_t* block) {
    Bytes k = Padded(key, key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32);
    // Opened as 128-bit-block Rijndael in ECB, so one call on 16 bytes is a single block transform
    // with no chaining.
    MCRYPT td = mcrypt_module_open(const_cast<char*>("rijndael-128"), nullptr,
                                   const_cast<char*>("ecb"), nullptr);
    // A failed assertion here returns from this helper only; the block is then left as it was, and
    // the caller's comparison reports the case.
    ASSERT_TRUE(td != MCRYPT_FAILED);
    ASSERT_EQ(mcrypt_generic_init(td, k.data(), int(k.size()), nullptr), 0);
    mcrypt_generic(td, block, 16);
    mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
}

void NettleBlowfish(const Bytes& key, std::uint8_t* block) {
    blowfish_ctx ctx;
    // Blowfish takes any key length up to 56 bytes, so the key goes in unpadded.
    blowfish_set_key(&ctx, key.size(), key.data());
    blowfish_encrypt(&ctx, 8, block, block);
}

void GcryptTwofish(const Bytes& key, std::uint8_t* block) {
    // Only 128-bit and 256-bit Twofish are opened here, so a 10-byte key is padded to 16 bytes and
    // anything longer to 32. The 24-byte key length is covered by NettleTwofish instead.
    Bytes k = Padded(key, key.size() <= 16 ? 16 : 32);
    gcry_cipher_hd_t h;
    ASSERT_EQ(gcry_cipher_open(&h, k.size() == 16 ? GCRY_CIPHER_TWOFISH128 : GCRY_CIPHER_TWOFISH,
                               GCRY_CIPHER_MODE_ECB, 0),
              0u);
    ASSERT_EQ(gcry_cipher_setkey(h, k.data(), k.size()), 0u);
    gcry_cipher_encrypt(h, block, 16, nullptr, 0);
    gcry_cipher_close(h);
}

void NettleTwofish(const Bytes& key, std::uint8_t* block) {
    Bytes k = Padded(key, key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32);
    twofish_ctx ctx;
    twofish_set_key(&ctx, k.size(), k.data());
    twofish_encrypt(&ctx, 16, block, block);
}

void CryptoppSquare(const Bytes& key, std::uint8_t* block) {
    // The oracle uses one 16-byte Square key, so the 5-byte keys in the table are zero-padded to
    // it.
    Bytes k = Padded(key, 16);
    k.resize(16);
    CryptoPP::Square::Encryption e(k.data(), 16);
    e.ProcessBlock(block);
}

// Runs one DES block with nettle. The same helper serves the triple-DES oracles, where encrypt
// false gives the middle decrypt stage.
void Des(const std::uint8_t* key, std::uint8_t* block, bool encrypt) {
    des_ctx ctx;
    des_set_key(&ctx, key);
    if (encrypt)
        des_encrypt(&ctx, 8, block, block);
    else
        des_decrypt(&ctx, 8, block, block);
}

// Triple DES over `blocks` DES blocks, exchanging words 1 and 2 between the stages.
OracleBlock WideDes(int blocks, int keys) {
    // For example, WideDes(2, 2) with a 16-byte key pads it to 24 bytes. k3 then points at the
    // first 8 bytes, so both 8-byte halves go through E(K1), D(K2), E(K1), with an exchange
    // between stages.
    return [=](const Bytes& key, std::uint8_t* block) {
        Bytes k = Padded(key, 24);
        // With two keys, the third stage reuses bytes 0 to 7; with three keys, it takes bytes 16
        // to 23.
        const std::uint8_t* k3 = keys == 3 ? k.data() + 16 : k.data();
        auto stage = [&](const std::uint8_t* kk, bool enc) {
            for (int b = 0; b < blocks; ++b)
                Des(kk, block + 8 * b, enc);
        };
        auto exchange = [&] {
            // Only the first two DES blocks are exchanged, so with blocks equal to 3 the third
            // block runs as plain triple DES on its own. ThirdDesBlockOfWideTripleDesIsIndependent
            // relies on this.
            if (blocks > 1)
                std::swap_ranges(block + 4, block + 8, block + 8);
        };
        stage(k.data(), true);
        exchange();
        stage(k.data() + 8, false);
        exchange();
        stage(k3, true);
    };
}

void NettleDes3(const Bytes& key, std::uint8_t* block) {
    Bytes k = Padded(key, 24);
    // A key of up to 16 bytes becomes two-key triple DES: its first 8 bytes are copied into the
    // third slot, so the stages are E(K1), D(K2), E(K1).
    if (key.size() <= 16)
        std::copy_n(k.begin(), 8, k.begin() + 16);
    des3_ctx ctx;
    des3_set_key(&ctx, k.data());
    des3_encrypt(&ctx, 8, block, block);
}

// One row of the block test: a name for failure messages, a factory for the engine class, the raw
// key lengths to try and the oracle that must give the same block.
struct CipherCase {
    const char* name;
    Factory make;
    std::vector<std::size_t> keySizes;
    OracleBlock oracle;
};

// Key lengths such as 1, 20, 10, 5 and 3 are not native to their ciphers; they check that the
// engine zero-pads as the oracles do. Rijndael and Twofish appear twice so that each oracle gets
// only the key lengths it accepts.
std::vector<CipherCase> Cases() {
    return {
        {"Rijndael/nettle",
         [] { return std::make_unique<TCipher_Rijndael>(); },
         {1, 16, 20, 24, 32},
         NettleAes},
        {"Rijndael/mcrypt",
         [] { return std::make_unique<TCipher_Rijndael>(); },
         {16, 24, 32},
         McryptRijndael},
        {"Blowfish",
         [] { return std::make_unique<TCipher_Blowfish>(); },
         {1, 8, 16, 32, 56},
         NettleBlowfish},
        {"Twofish/gcrypt",
         [] { return std::make_unique<TCipher_Twofish>(); },
         {10, 16, 32},
         GcryptTwofish},
        {"Twofish/nettle", [] { return std::make_unique<TCipher_Twofish>(); }, {24}, NettleTwofish},
        {"Square", [] { return std::make_unique<TCipher_Square>(); }, {5, 16}, CryptoppSquare},
        {"1DES",
         [] { return std::make_unique<TCipher_1DES>(); },
         {8, 3},
         [](const Bytes& key, std::uint8_t* b) { Des(Padded(key, 8).data(), b, true); }},
        {"2DES", [] { return std::make_unique<TCipher_2DES>(); }, {16}, NettleDes3},
        {"3DES", [] { return std::make_unique<TCipher_3DES>(); }, {24}, NettleDes3},
        {"2DDES", [] { return std::make_unique<TCipher_2DDES>(); }, {16}, WideDes(2, 2)},
        {"3DDES", [] { return std::make_unique<TCipher_3DDES>(); }, {24}, WideDes(2, 3)},
        {"3TDES", [] { return std::make_unique<TCipher_3TDES>(); }, {24}, WideDes(3, 3)},
    };
}

TEST(TCipher, BlockTransformsMatchIndependentImplementations) {
    // libgcrypt is initialised by gcry_check_version before any handle is opened.
    gcry_check_version(nullptr);
    std::mt19937 rng(11);
    for (const auto& c : Cases()) {
        for (std::size_t keySize : c.keySizes) {
            for (int trial = 0; trial < 20; ++trial) {
                Bytes key = Random(rng, keySize);
                // Each trial uses a fresh cipher, so no schedule or chaining state from an earlier
                // key takes part.
                auto cipher = c.make();
                cipher->Init(key.data(), key.size(), nullptr);
                // The plaintext length follows the cipher's own BlockSize: 8 bytes for the DES
                // family and Blowfish, 16 for the others.
                Bytes plain = Random(rng, cipher->BlockSize());
                Bytes ours = plain, theirs = plain;
                cipher->EncryptBlock(ours.data());
                c.oracle(key, theirs.data());
                ASSERT_EQ(ours, theirs) << c.name << " key size " << keySize;
                // Decrypting the engine's own output must give back the plaintext, which checks
                // the inverse transform with the same key schedule.
                cipher->DecryptBlock(ours.data());
                ASSERT_EQ(ours, plain) << c.name << " key size " << keySize;
            }
        }
    }
}

TEST(TCipher, PublishedKnownAnswers) {
    struct Case {
        Factory make;
        const char *key, *plain, *cipher;
    };
    const Case cases[] = {
        // FIPS 197 appendix C.1 and C.3
        {[] { return std::make_unique<TCipher_Rijndael>(); }, "000102030405060708090a0b0c0d0e0f",
         "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {[] { return std::make_unique<TCipher_Rijndael>(); },
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        {[] { return std::make_unique<TCipher_Blowfish>(); }, "0000000000000000",
         "0000000000000000", "4ef997456198dd78"},
        {[] { return std::make_unique<TCipher_Twofish>(); }, "00000000000000000000000000000000",
         "00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {[] { return std::make_unique<TCipher_1DES>(); }, "133457799bbcdff1", "0123456789abcdef",
         "85e813540f0ab405"},
    };
    for (const auto& c : cases) {
        auto cipher = c.make();
        Bytes key = FromHex(c.key), block = FromHex(c.plain);
        // These keys already have native lengths, so padding plays no part in the known answers.
        cipher->Init(key.data(), key.size(), nullptr);
        cipher->EncryptBlock(block.data());
        EXPECT_EQ(block, FromHex(c.cipher)) << cipher->ClassName();
    }
}

TEST(TCipher, RijndaelRoundsFollowKeyLength) {
    TCipher_Rijndael cipher;
    // Rounds follow the key length after padding or cutting. 20 bytes pad to 24 and take 12
    // rounds; 40 bytes are cut to 32 and take 14. Reusing one object checks that each Init
    // recomputes the count.
    const std::pair<std::size_t, int> cases[] = {{16, 10}, {20, 12}, {24, 12}, {32, 14}, {40, 14}};
    for (auto [size, rounds] : cases) {
        Bytes key(size, 7);
        cipher.Init(key.data(), key.size(), nullptr);
        EXPECT_EQ(cipher.Rounds(), rounds) << size;
    }
}

// Runs the table code while it lives, even where the processor has AES instructions.
struct TTablePathOnly {
    // Switches off a global setting. The destructor switches it back on, so code outside the
    // scope, including later tests, keeps the instruction path.
    TTablePathOnly() { SetAesInstructionsAllowed(false); }
    ~TTablePathOnly() { SetAesInstructionsAllowed(true); }
};

// Each block goes through both ways; the instructions, where the processor has
// them, must give the table code's bytes for every key length and direction.
TEST(TCipher, RijndaelInstructionsMatchTables) {
    std::mt19937 rng(11);
    // A 1-byte key pads to 16 bytes, 20 to 24 and 28 to 32, so every native length is reached
    // through padding as well.
    for (std::size_t size : {1u, 16u, 20u, 24u, 28u, 32u}) {
        for (int trial = 0; trial < 20; ++trial) {
            const Bytes key = Random(rng, size);
            TCipher_Rijndael cipher;
            cipher.Init(key.data(), key.size(), nullptr);
            const Bytes plain = Random(rng, 16);
            Bytes fast = plain, table = plain;
            // The same keyed object runs first unguarded and then under the guard, so only the
            // code path differs between fast and table.
            cipher.EncryptBlock(fast.data());
            {
                TTablePathOnly tablesOnly;
                cipher.EncryptBlock(table.data());
            }
            ASSERT_EQ(fast, table) << "key size " << size;
            cipher.DecryptBlock(fast.data());
            {
                TTablePathOnly tablesOnly;
                cipher.DecryptBlock(table.data());
            }
            ASSERT_EQ(fast, plain) << "key size " << size;
            ASSERT_EQ(table, plain) << "key size " << size;
        }
    }
}

// A range goes through the chaining modes over a run of whole blocks at
// once where the processor has the instructions: the bytes, the chaining
// register and a short final part after them must be the block by block
// loop's, also when one range goes on from the last.
TEST(TCipher, RijndaelChainedRangesMatchTheBlockLoop) {
    std::mt19937 rng(17);
    const TCipherMode modes[] = {cmCBC, cmCTS};
    // 16 is one block and 4096 is a run of 256 whole blocks. 4100 adds a 4-byte tail to that run,
    // and 37 is two blocks plus 5 bytes.
    const std::size_t sizes[] = {16, 4096, 4100, 37};
    for (TCipherMode mode : modes) {
        for (std::size_t keySize : {16u, 24u, 32u}) {
            const Bytes key = Random(rng, keySize);
            // Both ciphers get the same key and mode. fast always runs free, and table only ever
            // runs under TTablePathOnly.
            TCipher_Rijndael fast, table;
            for (TCipher_Rijndael* cipher : {&fast, &table}) {
                cipher->SetMode(mode);
                cipher->Init(key.data(), key.size(), nullptr);
            }
            for (std::size_t size : sizes) {
                const Bytes plain = Random(rng, size);
                Bytes copied(size);
                fast.ResetChaining();
                table.ResetChaining();
                // Encrypting out of place into copied, then resetting, lets range 0 below show
                // that in-place encryption from the same starting chain gives the same bytes.
                fast.EncryptRange(plain.data(), copied.data(), size);
                fast.ResetChaining();
                // The second range goes on from the chain the first left.
                for (int range = 0; range < 2; ++range) {
                    // Range 1 takes fresh text and no reset, so it continues from the feedback
                    // that range 0 left in each cipher.
                    const Bytes text = range == 0 ? plain : Random(rng, size);
                    Bytes a = text, b = text;
                    fast.EncryptRange(a.data(), a.data(), size);
                    {
                        TTablePathOnly tablesOnly;
                        table.EncryptRange(b.data(), b.data(), size);
                    }
                    ASSERT_EQ(a, b) << "mode " << mode << " key " << keySize << " size " << size
                                    << " range " << range;
                    if (range == 0) {
                        ASSERT_EQ(copied, a) << "mode " << mode << " size " << size;
                    }
                    // The chaining registers must match as well, or the next range would start
                    // from different states.
                    ASSERT_EQ(0, std::memcmp(fast.Feedback(), table.Feedback(), 16));
                }
            }
            // After a reset both ciphers start again from the initial vector. The 48 bytes are
            // three whole blocks, and decrypting fast's output after another reset must give back
            // the bytes of value 5.
            fast.ResetChaining();
            table.ResetChaining();
            Bytes a(48, 5), b(48, 5);
            fast.EncryptRange(a.data(), a.data(), a.size());
            {
                TTablePathOnly tablesOnly;
                table.EncryptRange(b.data(), b.data(), b.size());
            }
            EXPECT_EQ(a, b) << "after a reset, mode " << mode;
            fast.ResetChaining();
            fast.DecryptRange(a.data(), a.data(), a.size());
            EXPECT_EQ(a, Bytes(48, 5));
        }
    }
}

TEST(TCipher, OverlongRawKeyIsCutToLargestKeySize) {
    std::mt19937 rng(3);
    // Square's largest key is 16 bytes, so a 56-byte key must encipher exactly like its first 16
    // bytes.
    Bytes key = Random(rng, 56);
    TCipher_Square full, cut;
    full.Init(key.data(), key.size(), nullptr);
    cut.Init(key.data(), 16, nullptr);
    Bytes a(16, 1), b(16, 1);
    full.EncryptBlock(a.data());
    cut.EncryptBlock(b.data());
    EXPECT_EQ(a, b);

    TCipher_Square checked;
    // With key-size checking on, the same 56-byte key throws instead, with error code 2 and the
    // class name in the message.
    checked.SetCheckKeySize(true);
    try {
        checked.Init(key.data(), key.size(), nullptr);
        FAIL() << "expected error 2";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode(), 2);
        EXPECT_NE(e.Message().find("TCipher_Square"), std::string::npos);
    }
}

TEST(TCipher, UseBeforeKeySetupFailsWithCode3NamingTheClass) {
    // Twofish is never keyed here, so EncryptRange must throw code 3 with exactly this message.
    TCipher_Twofish cipher;
    Bytes data(16);
    try {
        cipher.EncryptRange(data.data(), data.data(), data.size());
        FAIL() << "expected error 3";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode(), 3);
        EXPECT_EQ(e.Message(),
                  "TCipher_Twofish is not initialized call Init() or InitKey() before.");
    }
}

TEST(TCipher, InitWithoutVectorEnciphersAllOnesBlock) {
    Bytes key(16, 0x42);
    TCipher_Rijndael cipher;
    // Without a vector, the initial vector becomes the all-0xFF block enciphered under the key,
    // and the chaining register starts at that same value.
    cipher.Init(key.data(), key.size(), nullptr);
    Bytes expected(16, 0xFF);
    NettleAes(key, expected.data());
    EXPECT_EQ(0, std::memcmp(cipher.InitVector(), expected.data(), 16));
    EXPECT_EQ(0, std::memcmp(cipher.Feedback(), expected.data(), 16));
}

TEST(TCipher, InitKeyUsesDigestAndLeavesChainAtInitialVector) {
    const std::string password = "tailwind";
    Bytes iv(16, 0x11);
    TCipher_Rijndael keyed;
    // InitKey hashes the password with RipeMD256 and keys the cipher with the 32-byte digest. The
    // test rebuilds that key with Init and compares 40 bytes, which is two blocks plus an 8-byte
    // tail.
    keyed.InitKey(password, iv.data());
    EXPECT_EQ(0, std::memcmp(keyed.Feedback(), iv.data(), 16));
    EXPECT_TRUE(keyed.GetStateFlag(0));

    std::string digest = THash::CalcText(&THash_RipeMD256::Create, password, nullptr, 0);
    TCipher_Rijndael raw;
    raw.Init(digest.data(), 32, iv.data());
    Bytes a(40, 9), b(40, 9);
    keyed.EncryptRange(a.data(), a.data(), a.size());
    raw.EncryptRange(b.data(), b.data(), b.size());
    EXPECT_EQ(a, b);
}

// The chaining modes, written out from their definitions over single-block encryption of
// an independent implementation (nettle AES, 16-byte block; nettle DES, 8-byte block).
Bytes ModeOracle(int mode, bool encrypt, const Bytes& in, Bytes f, std::size_t bs,
                 const std::function<void(std::uint8_t*)>& e,
                 const std::function<void(std::uint8_t*)>& d) {
    // f is taken by value, so the chaining register changes only inside this call.
    Bytes out = in;
    std::size_t i = 0;
    auto ek = [&](const Bytes& x) {
        Bytes k = x;
        e(k.data());
        return k;
    };
    auto shift = [&](std::uint8_t last) {
        f.erase(f.begin());
        f.push_back(last);
    };
    // Modes 0 and 1 work on whole blocks. Mode 1 sets the register to the last ciphertext block,
    // while mode 0 XORs that block into the register, the same way on encrypt and decrypt.
    if (mode == 0 || mode == 1) {
        for (; i + bs <= in.size(); i += bs) {
            Bytes blk(in.begin() + long(i), in.begin() + long(i + bs));
            Bytes c(bs);
            if (encrypt) {
                for (std::size_t j = 0; j < bs; ++j)
                    c[j] = blk[j] ^ f[j];
                e(c.data());
                std::copy(c.begin(), c.end(), out.begin() + long(i));
                for (std::size_t j = 0; j < bs; ++j)
                    f[j] = mode == 0 ? std::uint8_t(f[j] ^ c[j]) : c[j];
            } else {
                Bytes p = blk;
                d(p.data());
                for (std::size_t j = 0; j < bs; ++j)
                    out[i + j] = p[j] ^ f[j];
                for (std::size_t j = 0; j < bs; ++j)
                    f[j] = mode == 0 ? std::uint8_t(f[j] ^ blk[j]) : blk[j];
            }
        }
        // Bytes past the last whole block are XORed with the enciphered register. With bs 16 and
        // 37 bytes, for example, i stops at 32 and the last 5 bytes take the first 5 bytes of
        // E(f).
        if (i < in.size()) {
            Bytes k = ek(f);
            for (std::size_t j = 0; i + j < in.size(); ++j)
                out[i + j] = in[i + j] ^ k[j];
        }
        return out;
    }
    // Modes 2 and 3 run one byte at a time. Each byte is XORed with the first byte of E(f), then
    // the register shifts left by one byte. Mode 2 shifts in the ciphertext byte, mode 3 the
    // keystream byte, so neither needs the block decryption.
    for (; i < in.size(); ++i) {
        Bytes k = ek(f);
        out[i] = in[i] ^ k[0];
        if (mode == 2)
            shift(encrypt ? out[i] : in[i]);
        else
            shift(k[0]);
    }
    return out;
}

TEST(TCipher, ChainingModesMatchSingleBlockOracle) {
    std::mt19937 rng(5);
    Bytes aesKey = Random(rng, 16), desKey = Random(rng, 8);
    // nettle keeps separate encryption and decryption schedules for AES, so two contexts are set
    // up from the same key.
    aes128_ctx aesE, aesD;
    aes128_set_encrypt_key(&aesE, aesKey.data());
    aes128_set_decrypt_key(&aesD, aesKey.data());
    struct Geometry {
        std::function<std::unique_ptr<TCipher>()> make;
        Bytes key;
        std::size_t bs;
        std::function<void(std::uint8_t*)> e, d;
    };
    const Geometry geometries[] = {
        {[] { return std::make_unique<TCipher_Rijndael>(); }, aesKey, 16,
         [&](std::uint8_t* b) { aes128_encrypt(&aesE, 16, b, b); },
         [&](std::uint8_t* b) { aes128_decrypt(&aesD, 16, b, b); }},
        {[] { return std::make_unique<TCipher_1DES>(); }, desKey, 8,
         [&](std::uint8_t* b) { Des(desKey.data(), b, true); },
         [&](std::uint8_t* b) { Des(desKey.data(), b, false); }},
    };
    for (const auto& g : geometries) {
        Bytes iv = Random(rng, g.bs);
        for (int mode = 0; mode <= 3; ++mode) {
            for (std::size_t size :
                 {std::size_t(1), g.bs - 1, g.bs, 2 * g.bs + 1, std::size_t(100)}) {
                Bytes plain = Random(rng, size);
                auto cipher = g.make();
                cipher->SetMode(TCipherMode(mode));
                cipher->Init(g.key.data(), g.key.size(), iv.data());
                Bytes ours(size);
                cipher->EncryptRange(plain.data(), ours.data(), size);
                Bytes expected = ModeOracle(mode, true, plain, iv, g.bs, g.e, g.d);
                ASSERT_EQ(ours, expected)
                    << cipher->ClassName() << " mode " << mode << " size " << size;

                // Decryption uses a separate object keyed with the same vector, so its chain
                // starts where the encryptor's did.
                auto decipher = g.make();
                decipher->SetMode(TCipherMode(mode));
                decipher->Init(g.key.data(), g.key.size(), iv.data());
                decipher->DecryptRange(ours.data(), ours.data(), size);
                ASSERT_EQ(ours, plain) << "mode " << mode << " size " << size;
                // Running the oracle backwards on its own output checks the oracle too, not just
                // the engine.
                ASSERT_EQ(ModeOracle(mode, false, expected, iv, g.bs, g.e, g.d), plain);
            }
        }
    }
}

TEST(TCipher, ByteModesShiftChainingRegisterByOneByte) {
    Bytes key(16, 3), iv(16);
    for (std::size_t i = 0; i < 16; ++i)
        iv[i] = std::uint8_t(i);
    for (TCipherMode mode : {cmCFB, cmOFB}) {
        TCipher_Rijndael cipher;
        cipher.SetMode(mode);
        cipher.Init(key.data(), key.size(), iv.data());
        // After one byte in a byte mode, the register has shifted by one: its first 15 bytes equal
        // bytes 1 to 15 of the vector.
        std::uint8_t p = 0x5A, c = p;
        cipher.EncryptRange(&c, &c, 1);
        EXPECT_NE(c, p);
        EXPECT_EQ(0, std::memcmp(cipher.Feedback(), iv.data() + 1, 15));
    }
}

TEST(TCipher, MessageCodeModesLeaveTextAndDifferByContent) {
    Bytes key(16, 3);
    // In these modes the text comes back unchanged and only the chaining register absorbs it.
    // Changing byte 20 must therefore change the register.
    for (TCipherMode mode : {cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
        Bytes a(40, 1), b(40, 1);
        b[20] = 2;
        TCipher_Rijndael ca, cb;
        ca.SetMode(mode);
        cb.SetMode(mode);
        ca.Init(key.data(), key.size(), nullptr);
        cb.Init(key.data(), key.size(), nullptr);
        ca.EncryptRange(a.data(), a.data(), a.size());
        cb.EncryptRange(b.data(), b.data(), b.size());
        EXPECT_EQ(a, Bytes(40, 1)) << int(mode);
        EXPECT_NE(0, std::memcmp(ca.Feedback(), cb.Feedback(), 16)) << int(mode);
    }
}

TEST(TCipher, ThirdDesBlockOfWideTripleDesIsIndependent) {
    std::mt19937 rng(9);
    Bytes key = Random(rng, 24), plain = Random(rng, 24);
    TCipher_3TDES cipher;
    cipher.Init(key.data(), key.size(), nullptr);
    Bytes a = plain, b = plain;
    // Byte 17 lies in the third 8-byte block, so only bytes 16 to 23 of the output may change.
    b[17] ^= 0x10;
    cipher.EncryptBlock(a.data());
    cipher.EncryptBlock(b.data());
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 16, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + 16, a.end(), b.begin() + 16));
}

// Keys are padded with zeros, an empty one too; Blowfish cycles its key
// bytes and refuses to have none.
TEST(TCipher, EmptyRawKeyIsPaddedOrRefused) {
    // Zero padding makes an empty key and a single zero byte the same key, so both must encipher
    // alike.
    const Bytes zero(1, 0);
    for (const auto& c : Cases()) {
        auto empty = c.make();
        if (std::string(c.name) == "Blowfish") {
            try {
                // Blowfish is keyed without any key bytes and must throw code 2 with its range
                // message.
                empty->Init(nullptr, 0, nullptr);
                ADD_FAILURE() << "an empty Blowfish key was taken";
            } catch (const ECipherException& e) {
                EXPECT_EQ(e.ErrorCode(), 2);
                EXPECT_NE(e.Message().find("TCipher_Blowfish must be to 1-56 bytes"),
                          std::string::npos);
            }
            continue;
        }
        empty->Init(nullptr, 0, nullptr);
        auto padded = c.make();
        padded->Init(zero.data(), zero.size(), nullptr);
        Bytes a(empty->BlockSize(), 7), b(a);
        empty->EncryptBlock(a.data());
        padded->EncryptBlock(b.data());
        EXPECT_EQ(a, b) << c.name;
    }
}

} // namespace

namespace {

TEST(TCipherRegistry, BuiltInClassesAndReplacement) {
    // Each entry's text is split at '=', and the part before it is the listed name. The order is
    // fixed, so list[1] is Square.
    auto list = GetCipherClassList();
    std::vector<std::string> names;
    for (const auto& e : list)
        names.push_back(e.text.substr(0, e.text.find('=')));
    const std::vector<std::string> expected = {"Blowfish",          "Square",
                                               "Twofish",           "DES Single 8byte",
                                               "DES Double 8byte",  "DES Double 16byte",
                                               "DES Triple 8byte",  "DES Triple 16byte",
                                               "DES Triple 24byte", "Rijndael"};
    EXPECT_EQ(names, expected);
    auto square = list[1].cipherClass;
    EXPECT_EQ(square("")->ClassName(), "TCipher_Square");
    // Adding the Square factory again keeps the count at ten, and the new text ends up in the last
    // entry, so the registered factory is not listed twice.
    AddCipherClass(square, "", "Square, 128-bit block");
    list = GetCipherClassList();
    EXPECT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.back().text, "Square=Square, 128-bit block");
}

} // namespace
