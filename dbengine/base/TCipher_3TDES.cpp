/*
 * Builds TCipher_3TDES on the DES base, then keys it from any non-empty password.
 */
#include "dbengine/base/TCipher_3TDES.h"

#include <utility>

TCipher_3TDES::TCipher_3TDES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(24, 3, std::move(chained)) {
    KeyFromPassword(password);
}
