/*
 * Exercises the protection classes: Rijndael ciphers that can chain to an inner protection,
 * RipeMD-256 hashing, and MAC keys. The tests cover refusal of circular chains, text and stream
 * round trips through a two-level chain, in-place file encoding, a file digest that equals the
 * digest of the same text, and that a MAC key changes the digest while reproducing it for the same
 * key.
 */
#include "dbengine/base/TCipher_Rijndael.h"
#include "dbengine/base/THash_RipeMD256.h"
#include "dbengine/base/TMAC.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

TEST(TProtection, CircularChainIsRefused) {
    auto a = std::make_shared<TCipher_Rijndael>("a");
    // b is built with a as its chained protection, so chaining a to b would close the loop a to b
    // to a.
    auto b = std::make_shared<TCipher_Rijndael>("b", a);
    try {
        a->SetChainedProtection(b);
        FAIL();
    } catch (const EProtection& e) {
        EXPECT_EQ(e.Message(), "Circular Protection detected, Protection Object is invalid.");
    }
    // A chain to itself is the shortest loop and is refused as well.
    EXPECT_THROW(a->SetChainedProtection(a), EProtection);
}

TEST(TProtection, TextAndStreamRoundTripThroughCipherAndChain) {
    auto inner = std::make_shared<TCipher_Rijndael>("inner");
    // Outer chains to inner, so encoding and decoding pass through both ciphers.
    TCipher_Rijndael outer("outer", inner);
    std::string secret(5000, 'k');
    std::string encoded = outer.ProcessText(secret, paEncode);
    EXPECT_TRUE(encoded != secret);
    EXPECT_TRUE(outer.ProcessText(encoded, paDecode) == secret);

    // The stream is opened for reading and writing so ProcessStream can rewrite its content; the
    // test compares stream.str() after each pass.
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    stream << secret;
    outer.ProcessStream(stream, nullptr, paEncode);
    EXPECT_TRUE(stream.str() != secret);
    outer.ProcessStream(stream, nullptr, paDecode);
    EXPECT_TRUE(stream.str() == secret);
}

TEST(TProtection, FileInPlaceAndHashCalculation) {
    const PxTestFolder folder;
    const std::filesystem::path path = folder.File("protection.bin");
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(10000, 'z');
    }
    TCipher_Rijndael cipher("file");
    // The target is empty; the decode reads from the same path, so the test relies on the encoded
    // result replacing the file there.
    cipher.ProcessFile(path.string(), "", paEncode);
    cipher.ProcessFile(path.string(), path.string(), paDecode);
    std::ifstream in(path, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(back == std::string(10000, 'z'));

    auto hash = THash_RipeMD256::Create();
    hash->ProcessFile(path.string(), "", paCalc);
    // The digest of the file computed with paCalc must equal CalcText over the same 10000 bytes
    // with no MAC.
    EXPECT_EQ(hash->DigestString(), THash::CalcText(&THash_RipeMD256::Create, back, nullptr, 0));
}

TEST(TProtection, MacKeysTheDigest) {
    auto plain = THash::CalcText(&THash_RipeMD256::Create, "data", nullptr, 0);
    auto keyed = THash::CalcText(&THash_RipeMD256::Create, "data", std::make_shared<TMAC>("k"), 0);
    auto other = THash::CalcText(&THash_RipeMD256::Create, "data", std::make_shared<TMAC>("j"), 0);
    EXPECT_NE(plain, keyed);
    EXPECT_NE(keyed, other);
    // A new MAC with the same key reproduces the same digest.
    EXPECT_EQ(keyed,
              THash::CalcText(&THash_RipeMD256::Create, "data", std::make_shared<TMAC>("k"), 0));
}

} // namespace
