#pragma once

#include "dbengine/base/TDESCipher.h"

// Two-key triple DES on a 16-byte block: the two DES blocks exchange their middle
// words between the stages.
class TCipher_2DDES : public TDESCipher {
public:
    explicit TCipher_2DDES(const std::string& password = {},
                           std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_2DDES"; }
};
