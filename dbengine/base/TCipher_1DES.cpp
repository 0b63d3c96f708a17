/*
 * Builds TCipher_1DES on the DES base, then keys it from any non-empty password.
 */
#include "dbengine/base/TCipher_1DES.h"

#include <utility>

TCipher_1DES::TCipher_1DES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(8, 1, std::move(chained)) {
    KeyFromPassword(password);
}
