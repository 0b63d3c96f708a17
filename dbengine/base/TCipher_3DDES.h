#pragma once

#include "dbengine/base/TDESCipher.h"

// Three-key triple DES on a 16-byte block: the two DES blocks exchange their middle
// words between the stages.
class TCipher_3DDES : public TDESCipher {
public:
    explicit TCipher_3DDES(const std::string& password = {},
                           std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_3DDES"; }
};
