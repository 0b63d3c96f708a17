#pragma once

#include "dbengine/base/TDESCipher.h"

// Three-key triple DES on a 24-byte block of three DES blocks; only the first two
// exchange words between the stages, the third is enciphered on its own.
class TCipher_3TDES : public TDESCipher {
public:
    explicit TCipher_3TDES(const std::string& password = {},
                           std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_3TDES"; }
};
