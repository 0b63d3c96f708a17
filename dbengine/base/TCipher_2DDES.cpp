/*
 * Builds TCipher_2DDES on the DES base, then keys it from any non-empty password.
 */
#include "dbengine/base/TCipher_2DDES.h"

#include <utility>

TCipher_2DDES::TCipher_2DDES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(16, 2, std::move(chained)) {
    KeyFromPassword(password);
}
