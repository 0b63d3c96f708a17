#include "dbengine/base/TQLMPageCipherCache.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/THash_RipeMD256.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The list of every thread's cache. A thread locks only its own cache while it
// ciphers; Forget locks the list, then each cache in turn.
struct TCacheList {
    std::mutex Mutex;
    std::vector<TQLMPageCipherCache*> Caches;
};

TCacheList& Caches() {
    static TCacheList* list = new TCacheList; // outlives every thread's cache
    return *list;
}

TQLMPageCipherCache& ThisThreadsCache() {
    thread_local TQLMPageCipherCache cache;
    return cache;
}

} // namespace

TQLMPageCipherCache::TQLMPageCipherCache() {
    TCacheList& list = Caches();
    std::lock_guard lock(list.Mutex);
    list.Caches.push_back(this);
}

TQLMPageCipherCache::~TQLMPageCipherCache() {
    TCacheList& list = Caches();
    std::lock_guard lock(list.Mutex);
    list.Caches.erase(std::find(list.Caches.begin(), list.Caches.end(), this));
    Clear();
}

void TQLMPageCipherCache::Run(const TQLMCryptoInfo& info, bool encrypt, TKeyer keyer, void* buffer,
                              std::size_t size) {
    TQLMPageCipherCache& cache = ThisThreadsCache();
    TDigest digest = DigestOf(info);
    std::lock_guard lock(cache.mutex_);
    if (cache.cipher_ && SameDigest(cache.digest_, digest)) {
        cache.cipher_->ResetChaining();
    } else {
        cache.Clear();
        cache.cipher_ = keyer(info, encrypt);
        cache.digest_ = digest;
    }
    if (encrypt)
        cache.cipher_->EncryptRange(buffer, buffer, size);
    else
        cache.cipher_->DecryptRange(buffer, buffer, size);
}

void TQLMPageCipherCache::Forget(const TQLMCryptoInfo& info) noexcept {
    if (info.Algorithm == craNone)
        return;
    TDigest digest = DigestOf(info);
    TCacheList& list = Caches();
    std::lock_guard lock(list.Mutex);
    for (TQLMPageCipherCache* cache : list.Caches) {
        std::lock_guard cacheLock(cache->mutex_);
        if (cache->cipher_ && SameDigest(cache->digest_, digest))
            cache->Clear();
    }
}

std::size_t TQLMPageCipherCache::HeldCount(const TQLMCryptoInfo& info) {
    TDigest digest = DigestOf(info);
    TCacheList& list = Caches();
    std::lock_guard lock(list.Mutex);
    std::size_t held = 0;
    for (TQLMPageCipherCache* cache : list.Caches) {
        std::lock_guard cacheLock(cache->mutex_);
        held += cache->cipher_ && SameDigest(cache->digest_, digest) ? 1 : 0;
    }
    return held;
}

// Covers exactly what keys the cipher: the vector only when one is used, the
// raw key only when there is no password.
TQLMPageCipherCache::TDigest TQLMPageCipherCache::DigestOf(const TQLMCryptoInfo& info) {
    THash_RipeMD256 hash;
    hash.Reset();
    const std::uint8_t facts[4] = {info.Algorithm, info.Mode, std::uint8_t(info.UseInitVector),
                                   std::uint8_t(info.Password.empty())};
    hash.Update(facts, sizeof(facts));
    if (info.UseInitVector)
        hash.Update(info.InitVector.data(), std::int64_t(info.InitVector.size()));
    if (info.Password.empty())
        hash.Update(info.Key.data(),
                    std::int64_t(std::min<std::size_t>(info.KeySize, info.Key.size())));
    else
        hash.Update(info.Password.data(), std::int64_t(info.Password.size()));
    hash.Finish();
    TDigest digest;
    std::memcpy(digest.data(), hash.GetDigest(), digest.size());
    return digest;
}

// Constant time: how far two digests agree tells nothing about the settings.
bool TQLMPageCipherCache::SameDigest(const TDigest& a, const TDigest& b) noexcept {
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= std::uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

void TQLMPageCipherCache::Clear() noexcept {
    cipher_.reset(); // the cipher wipes its key schedule as it goes
    SecureFill(digest_.data(), digest_.size(), 0);
}
