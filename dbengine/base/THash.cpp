/*
 * Keeps a mutex-guarded registry of hash classes, preseeded with RipeMD128 and RipeMD256, and
 * gives THash its part in the protection pipeline. The Process methods hash, scramble or
 * keystream-encode buffers. ApplyProtection, called from a subclass's Reset and Finish, lets a
 * chained TMAC key the digest or another protection scramble it.
 */
#include "dbengine/base/THash.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/THash_RipeMD128.h"
#include "dbengine/base/THash_RipeMD256.h"
#include "dbengine/base/TMAC.h"
#include "dbengine/base/TStringFormat.h"

#include <algorithm>
#include <mutex>

namespace {

struct HashClassList {
    std::mutex lock;
    std::vector<THashClassEntry> entries{{&THash_RipeMD128::Create, "RipeMD128="},
                                         {&THash_RipeMD256::Create, "RipeMD256="}};
};

HashClassList& HashList() {
    static HashClassList list;
    return list;
}

} // namespace

THashClass DefaultDigestClass() {
    return &THash_RipeMD256::Create;
}

void AddHashClass(THashClass hashClass, const std::string& name, const std::string& description) {
    std::string entryName = name;
    // The derived name drops the leading T and everything up to the underscore, so THash_RipeMD256
    // gives RipeMD256; deriving it creates a throwaway object. An existing entry for the same
    // class is removed first, so re-adding a class moves it to the end.
    if (entryName.empty()) {
        entryName = hashClass()->ClassName();
        if (!entryName.empty() && entryName[0] == 'T')
            entryName.erase(0, 1);
        auto pos = entryName.find('_');
        if (pos != std::string::npos)
            entryName.erase(0, pos + 1);
    }
    auto& list = HashList();
    std::lock_guard guard(list.lock);
    std::erase_if(list.entries, [&](const THashClassEntry& e) { return e.hashClass == hashClass; });
    list.entries.push_back({hashClass, entryName + "=" + description});
}

std::vector<THashClassEntry> GetHashClassList() {
    auto& list = HashList();
    std::lock_guard guard(list.lock);
    return list.entries;
}

std::string THash::DigestString() const {
    // GetDigest is not const, hence the cast. The string keeps the raw digest bytes, zeros
    // included.
    auto* self = const_cast<THash*>(this);
    return std::string(reinterpret_cast<const char*>(self->GetDigest()), GetDigestSize());
}

void THash::ApplyProtection(TApplyStep step) {
    const auto& chained = GetChainedProtection();
    if (!chained)
        return;
    if (auto* mac = dynamic_cast<TMAC*>(chained.get())) {
        if (step == apStart)
            mac->BeginDigest(*this);
        else
            mac->EndDigest(*this);
    } else if (step == apFinish) {
        chained->ProcessMemory(GetDigest(), GetDigestSize(), paScramble);
    }
}

void THash::ProcessStart(TPAction action) {
    Reset();
    if (action == paWipe)
        MixRandomBytes(ClockSeed(), GetDigest(), GetDigestSize());
    TProtection::ProcessStart(action);
}

void THash::ProcessFinish(TPAction action) {
    TProtection::ProcessFinish(action);
    if (action == paCalc)
        Finish();
    else
        Reset();
}

void THash::ProcessChunk(std::uint8_t* buffer, std::size_t size, TPAction action) {
    // Chained protection runs before this hash's own step, except when decoding, where it runs
    // after, so decoding undoes the steps in reverse order.
    if (action != paDecode)
        TProtection::ProcessChunk(buffer, size, action);
    if (ActionEnabled(action)) {
        std::size_t digestSize = GetDigestSize();
        switch (action) {
        case paCalc:
            Update(buffer, std::int64_t(size));
            break;
        case paScramble:
        case paWipe:
            // Each digest-sized piece is hashed onto the running state and replaced by the first n
            // digest bytes. For example, 40 bytes with a 32-byte digest are handled as pieces of
            // 32 and 8.
            for (std::size_t i = 0; i < size; i += digestSize) {
                std::size_t n = std::min(digestSize, size - i);
                Update(buffer + i, std::int64_t(n));
                Finish();
                std::copy_n(GetDigest(), n, buffer + i);
            }
            break;
        case paEncode:
        case paDecode:
            for (std::size_t i = 0; i < size; i += digestSize) {
                std::size_t n = std::min(digestSize, size - i);
                // The keystream feeds back the previous digest and never reads the buffer, so the
                // same XOR decodes. The digest is copied first because it can be the live state
                // that Update changes, as in THash_MD4.
                std::vector<std::uint8_t> previous(GetDigest(), GetDigest() + digestSize);
                Update(previous.data(), std::int64_t(digestSize));
                Finish();
                XorBytes(buffer + i, GetDigest(), n, buffer + i);
            }
            break;
        }
    }
    if (action == paDecode)
        TProtection::ProcessChunk(buffer, size, action);
}

std::string THash::CalcText(THashClass hashClass, const std::string& text,
                            std::shared_ptr<TProtection> chained, int textFormat) {
    std::shared_ptr<THash> hash = (hashClass ? hashClass : DefaultDigestClass())();
    hash->SetChainedProtection(std::move(chained));
    hash->Reset();
    hash->Update(text.data(), std::int64_t(text.size()));
    hash->Finish();
    std::string digest = hash->DigestString();
    if (textFormat == 0)
        return digest;
    return EncodeText(digest, std::int64_t(digest.size()), textFormat);
}
