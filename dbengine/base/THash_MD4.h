#pragma once

#include "dbengine/base/THash.h"

#include <array>

// Block machinery of the MD4 family: 64-byte blocks, little-endian length padding and
// ten state words of which each algorithm uses its own number.
class THash_MD4 : public THash {
public:
    using THash::THash;
    ~THash_MD4() override;

    void Reset() override;
    void Update(const void* data, std::int64_t size) override;
    void Finish() override;
    std::uint8_t* GetDigest() override;

protected:
    virtual void InitState(std::uint32_t* state) = 0;
    virtual void CompressBlock(const std::uint8_t* block) = 0;

    std::array<std::uint32_t, 10> state_{};

private:
    std::uint64_t count_ = 0;
    std::array<std::uint8_t, 64> buffer_{};
};
