#pragma once

#include "dbengine/base/TProtection.h"

#include <memory>
#include <string>
#include <vector>

class THash;
// A hash "class": makes a fresh hash object of one algorithm.
using THashClass = std::shared_ptr<THash> (*)();

// Abstract hash. After Finish the digest is read with GetDigest/GetDigestSize.
class THash : public TProtection {
public:
    using TProtection::TProtection;
    ~THash() override = default;

    virtual void Reset() = 0;
    virtual void Update(const void* data, std::int64_t size) = 0;
    virtual void Finish() = 0;
    virtual std::uint8_t* GetDigest() = 0;
    virtual std::size_t GetDigestSize() const = 0;
    virtual std::string ClassName() const = 0;
    virtual THashClass GetClass() const = 0;

    std::string DigestString() const;

    void ProcessStart(TPAction action) override;
    void ProcessFinish(TPAction action) override;
    void ProcessChunk(std::uint8_t* buffer, std::size_t size, TPAction action) override;

    // Hashes the text's bytes with a new object of the class and returns the digest
    // encoded in the text format (0: the raw digest bytes).
    static std::string CalcText(THashClass hashClass, const std::string& text,
                                std::shared_ptr<TProtection> chained, int textFormat);

protected:
    enum TApplyStep { apStart, apFinish };
    // A chained TMAC keys the digest; any other chained protection scrambles it at the end.
    void ApplyProtection(TApplyStep step);
};

// The process-wide default hash (RIPEMD-256).
THashClass DefaultDigestClass();

struct THashClassEntry {
    THashClass hashClass;
    std::string text; // "name=description"
};
void AddHashClass(THashClass hashClass, const std::string& name, const std::string& description);
std::vector<THashClassEntry> GetHashClassList();
