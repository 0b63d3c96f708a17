/*
 * Declares the single-DES class; its defaults let the registry build it from a password alone,
 * without a chained step.
 */
#pragma once

#include "dbengine/base/TDESCipher.h"

// Single DES.
class TCipher_1DES : public TDESCipher {
public:
    explicit TCipher_1DES(const std::string& password = {},
                          std::shared_ptr<TProtection> chained = nullptr);
    std::string ClassName() const override { return "TCipher_1DES"; }
};
