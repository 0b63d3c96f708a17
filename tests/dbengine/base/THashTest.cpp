/*
 * Checks the RipeMD-128 and RipeMD-256 digests against published vectors and against Crypto++, for
 * lengths on both sides of the 64-byte block edge, for updates fed in pieces, and for which class
 * is the default. Digest runs the engine through THash::CalcText with a class factory, and
 * OracleDigest computes the same digest in one Crypto++ call.
 */
#include "dbengine/base/THash_RipeMD128.h"
#include "dbengine/base/THash_RipeMD256.h"
#include "dbengine/base/TStringFormat.h"

#include <crypto++/ripemd.h>
#include <gtest/gtest.h>
#include <random>

namespace {

std::string Hex(const std::string& bytes) {
    // Turns the raw digest bytes into the text form compared against the lowercase hex strings of
    // the table.
    return EncodeText(bytes, std::int64_t(bytes.size()), 1016);
}

std::string Digest(THashClass hashClass, const std::string& text) {
    return THash::CalcText(hashClass, text, nullptr, 0);
}

template <typename Oracle>
std::string OracleDigest(const std::string& text) {
    Oracle oracle;
    // The buffer is sized to the Crypto++ digest length, 16 or 32 bytes, so the digest is written
    // straight into the string.
    std::string out(Oracle::DIGESTSIZE, '\0');
    oracle.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(out.data()),
                           reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
    return out;
}

TEST(THash, PublishedRipeMDVectors) {
    struct Case {
        THashClass hashClass;
        std::string text, hex;
    };
    const Case cases[] = {
        {&THash_RipeMD128::Create, "", "cdf26213a150dc3ecb610f18f6b38b46"},
        {&THash_RipeMD128::Create, "abc", "c14a12199c66e4ba84636b0f69144c77"},
        {&THash_RipeMD128::Create, "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
        {&THash_RipeMD256::Create, "",
         "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {&THash_RipeMD256::Create, "abc",
         "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(Digest(c.hashClass, c.text)), c.hex) << c.text;
}

TEST(THash, MatchesIndependentImplementationAcrossBlockBoundaries) {
    std::mt19937 rng(7);
    // 55 and 56 bytes decide whether the padding needs a second block.
    for (std::size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000}) {
        std::string text(n, '\0');
        for (auto& ch : text)
            ch = char(rng());
        EXPECT_EQ(Digest(&THash_RipeMD128::Create, text), OracleDigest<CryptoPP::RIPEMD128>(text))
            << n;
        EXPECT_EQ(Digest(&THash_RipeMD256::Create, text), OracleDigest<CryptoPP::RIPEMD256>(text))
            << n;
    }
}

TEST(THash, UpdateInPiecesEqualsOneUpdate) {
    std::string text(200, 'q');
    auto hash = THash_RipeMD256::Create();
    hash->Reset();
    // The pieces add up to 3 + 70 + 127 = 200 bytes and split across block edges. The zero-length
    // update must leave the state unchanged.
    hash->Update(text.data(), 3);
    hash->Update(text.data() + 3, 70);
    hash->Update(text.data() + 73, 127);
    hash->Update(text.data(), 0);
    hash->Finish();
    EXPECT_EQ(hash->DigestString(), Digest(&THash_RipeMD256::Create, text));
}

TEST(THash, DefaultIsRipeMD256) {
    // DefaultDigestClass returns a factory, which is called once more to get an instance; a
    // 32-byte digest goes with RipeMD256.
    EXPECT_EQ(DefaultDigestClass()()->GetDigestSize(), 32u);
    EXPECT_EQ(DefaultDigestClass()()->ClassName(), "THash_RipeMD256");
}

} // namespace
