/*
 * Declares the three-key class; its defaults let the registry build it from a password alone,
 * without a chained step.
 */
#pragma once

#include "dbengine/base/TDESCipher.h"

// Three-key triple DES: E(K1) D(K2) E(K3).
class TCipher_3DES : public TDESCipher {
public:
    explicit TCipher_3DES(const std::string& password = {},
                          std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_3DES"; }
};
