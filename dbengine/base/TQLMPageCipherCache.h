#pragma once

#include "dbengine/base/TCipher.h"
#include "dbengine/base/TQLMCryptoInfo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// A thread's keyed page cipher. Keying hashes the password and builds the key
// schedule, which costs many times the enciphering of a page, so a thread keeps
// the cipher of the settings it used last and rewinds its chaining to the
// initial vector for the next buffer. The settings are recognised by a digest
// of what keys the cipher, never by a copy of the password or key. Every cache
// is listed, so that a database that closes wipes the ciphers keyed for it in
// all threads instead of leaving its key schedule behind.
class TQLMPageCipherCache {
public:
    using TKeyer = std::unique_ptr<TCipher> (*)(const TQLMCryptoInfo& info, bool encrypt);

    // Enciphers or deciphers size bytes in place with the cipher of info, keyed
    // by keyer when this thread does not hold it yet.
    static void Run(const TQLMCryptoInfo& info, bool encrypt, TKeyer keyer, void* buffer,
                    std::size_t size);
    // Wipes every thread's cipher keyed from these settings.
    static void Forget(const TQLMCryptoInfo& info) noexcept;
    // How many threads hold a cipher keyed from these settings (for tests).
    static std::size_t HeldCount(const TQLMCryptoInfo& info);

    TQLMPageCipherCache();
    ~TQLMPageCipherCache();
    TQLMPageCipherCache(const TQLMPageCipherCache&) = delete;
    TQLMPageCipherCache& operator=(const TQLMPageCipherCache&) = delete;

private:
    using TDigest = std::array<std::uint8_t, 32>;

    static TDigest DigestOf(const TQLMCryptoInfo& info);
    static bool SameDigest(const TDigest& a, const TDigest& b) noexcept;
    void Clear() noexcept;

    std::mutex mutex_;
    TDigest digest_{};
    std::unique_ptr<TCipher> cipher_;
};
