/*
 * Builds TCipher_3DES on the DES base, then keys it from any non-empty password.
 */
#include "dbengine/base/TCipher_3DES.h"

#include <utility>

TCipher_3DES::TCipher_3DES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(8, 3, std::move(chained)) {
    KeyFromPassword(password);
}
