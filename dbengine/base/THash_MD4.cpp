/*
 * Buffers input into 64-byte blocks for an MD4-family hash and pads the last block. Subclasses
 * supply the initial words and the compression. The digest is read straight from the state words,
 * which is why native byte order is checked.
 */
#include "dbengine/base/THash_MD4.h"

#include "dbengine/base/CipherUtils.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "digests are read from the state words in memory order");

THash_MD4::~THash_MD4() {
    SecureFill(state_.data(), sizeof(state_), 0);
    SecureFill(buffer_.data(), buffer_.size(), 0);
}

void THash_MD4::Reset() {
    buffer_.fill(0);
    count_ = 0;
    state_.fill(0);
    InitState(state_.data());
    ApplyProtection(apStart);
}

void THash_MD4::Update(const void* data, std::int64_t size) {
    if (size <= 0)
        return;
    auto* p = static_cast<const std::uint8_t*>(data);
    // used is the fill level of the buffer left by earlier calls, taken before count_ grows.
    std::size_t used = std::size_t(count_ % 64);
    count_ += std::uint64_t(size);
    std::size_t left = std::size_t(size);
    while (left > 0) {
        std::size_t n = std::min<std::size_t>(64 - used, left);
        std::memcpy(buffer_.data() + used, p, n);
        used += n;
        p += n;
        left -= n;
        if (used == 64) {
            CompressBlock(buffer_.data());
            used = 0;
        }
    }
}

void THash_MD4::Finish() {
    std::size_t used = std::size_t(count_ % 64);
    // If the 0x80 byte leaves fewer than 8 bytes for the length, an extra zero-padded block is
    // compressed first. For example, 56 data bytes give used 57.
    buffer_[used++] = 0x80;
    if (used > 56) {
        std::memset(buffer_.data() + used, 0, 64 - used);
        CompressBlock(buffer_.data());
        used = 0;
    }
    std::memset(buffer_.data() + used, 0, 56 - used);
    std::uint64_t bits = count_ * 8;
    StoreLE32(buffer_.data() + 56, std::uint32_t(bits));
    StoreLE32(buffer_.data() + 60, std::uint32_t(bits >> 32));
    CompressBlock(buffer_.data());
    buffer_.fill(0);
    ApplyProtection(apFinish);
}

std::uint8_t* THash_MD4::GetDigest() {
    return reinterpret_cast<std::uint8_t*>(state_.data());
}
