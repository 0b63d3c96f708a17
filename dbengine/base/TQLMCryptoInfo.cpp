/*
 * Overwrites the secret key, password and init-vector bytes with zeros through SecureFill; the
 * destructor clears key and password, and Wipe also returns the settings to no encryption.
 */
#include "dbengine/base/TQLMCryptoInfo.h"

#include "dbengine/base/CipherUtils.h"

TQLMCryptoInfo::~TQLMCryptoInfo() {
    SecureFill(Key.data(), Key.size(), 0);
    SecureFill(Password.data(), Password.size(), 0);
}

void TQLMCryptoInfo::Wipe() noexcept {
    SecureFill(Password.data(), Password.size(), 0);
    SecureFill(Key.data(), Key.size(), 0);
    SecureFill(InitVector.data(), InitVector.size(), 0);
    Password.clear();
    KeySize = 0;
    Algorithm = craNone;
    Mode = acmCTS;
    UseInitVector = false;
}
