/*
 * Declares the RIPEMD-256 hash as an MD4 subclass that keeps its base's constructors, reports a
 * 32-byte digest and its own name, and hands out Create as its class factory.
 */
#pragma once

#include "dbengine/base/THash_MD4.h"

class THash_RipeMD256 : public THash_MD4 {
public:
    using THash_MD4::THash_MD4;
    std::size_t GetDigestSize() const override { return 32; }
    std::string ClassName() const override { return "THash_RipeMD256"; }
    THashClass GetClass() const override { return &Create; }
    static std::shared_ptr<THash> Create();

protected:
    void InitState(std::uint32_t* state) override;
    void CompressBlock(const std::uint8_t* block) override;
};
