/*
 * Builds TCipher_3DDES on the DES base, then keys it from any non-empty password.
 */
#include "dbengine/base/TCipher_3DDES.h"

#include <utility>

TCipher_3DDES::TCipher_3DDES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(16, 3, std::move(chained)) {
    KeyFromPassword(password);
}
