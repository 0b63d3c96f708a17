/*
 * Implements a password-keyed wrapper for hashes. BeginDigest hashes the password with a fresh
 * object of the same hash class and XORs that digest into the target's digest buffer. EndDigest
 * passes the finished digest to any chained protection for scrambling.
 */
#include "dbengine/base/TMAC.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/THash.h"

TMAC::TMAC(std::string password, std::shared_ptr<TProtection> chained)
    : TProtection(std::move(chained)), password_(std::move(password)) {}

// Overwrites the password with three patterns in turn before the string is released.
TMAC::~TMAC() {
    SecureFill(password_.data(), password_.size(), 0xAA);
    SecureFill(password_.data(), password_.size(), 0x55);
    SecureFill(password_.data(), password_.size(), 0);
}

void TMAC::BeginDigest(THash& hash) {
    // An empty password leaves the digest unchanged.
    if (password_.empty())
        return;
    auto plain = hash.GetClass()();
    plain->Reset();
    plain->Update(password_.data(), std::int64_t(password_.size()));
    plain->Finish();
    XorBytes(hash.GetDigest(), plain->GetDigest(), hash.GetDigestSize(), hash.GetDigest());
}

void TMAC::EndDigest(THash& hash) {
    if (GetChainedProtection())
        GetChainedProtection()->ProcessMemory(hash.GetDigest(), hash.GetDigestSize(), paScramble);
}
