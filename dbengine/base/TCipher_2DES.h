/*
 * Declares the two-key class; its defaults let the registry build it from a password alone,
 * without a chained step.
 */
#pragma once

#include "dbengine/base/TDESCipher.h"

// Two-key triple DES: E(K1) D(K2) E(K1).
class TCipher_2DES : public TDESCipher {
public:
    explicit TCipher_2DES(const std::string& password = {},
                          std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_2DES"; }
};
