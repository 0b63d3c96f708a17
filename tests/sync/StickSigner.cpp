/*
 * Signs sandbox files for tests with a fresh libsodium Ed25519 key pair. Sign writes a detached
 * signature beside the file, under TOriginCheck's signature extension. Configure installs the hex
 * public key under TOriginCheck's config key as the current machine configuration, so signatures
 * made by Sign can be checked against it.
 */
#include "tests/sync/StickSigner.h"

#include "sync/TOriginCheck.h"

#include <sodium.h>
#include <stdexcept>

TStickSigner::TStickSigner()
    : publicKey_(crypto_sign_PUBLICKEYBYTES, '\0'), secretKey_(crypto_sign_SECRETKEYBYTES, '\0') {
    // Every later key or signature call needs the library started; a negative result means it
    // cannot be used, so construction throws.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium did not start");
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey_.data()),
                        reinterpret_cast<unsigned char*>(secretKey_.data()));
}

std::string TStickSigner::PublicKeyHex() const {
    // sodium_bin2hex needs two characters per byte plus a terminating NUL; popping the NUL
    // afterwards leaves exactly two hex digits per key byte.
    std::string hex(2 * publicKey_.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(),
                   reinterpret_cast<const unsigned char*>(publicKey_.data()), publicKey_.size());
    hex.pop_back();
    return hex;
}

void TStickSigner::Sign(const TSandboxMachine& machine, const std::string& relative) const {
    const std::string content = machine.ReadFile(relative);
    std::string signature(crypto_sign_BYTES, '\0');
    // The signature has a fixed length, so the length output is passed as nullptr.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                         reinterpret_cast<const unsigned char*>(secretKey_.data()));
    machine.MakeFile(relative + TOriginCheck::SignatureExtension, signature);
}

void TStickSigner::Configure(const TSandboxMachine& machine) const {
    // The key is set on a local TMachineConfig, so it only takes effect through SetCurrent.
    TMachineConfig config = machine.Config();
    config.Set(TOriginCheck::ConfigKey, PublicKeyHex());
    TMachineConfig::SetCurrent(config);
}
