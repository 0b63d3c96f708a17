/*
 * Builds TCipher_2DES on the DES base, then keys it from any non-empty password.
 */
#include "dbengine/base/TCipher_2DES.h"

#include <utility>

TCipher_2DES::TCipher_2DES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(8, 2, std::move(chained)) {
    KeyFromPassword(password);
}
