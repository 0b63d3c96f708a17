#include "dbengine/base/TQLMCryptoInfo.h"

#include "dbengine/base/CipherUtils.h"

TQLMCryptoInfo::~TQLMCryptoInfo() {
    SecureFill(Key.data(), Key.size(), 0);
    SecureFill(Password.data(), Password.size(), 0);
}
