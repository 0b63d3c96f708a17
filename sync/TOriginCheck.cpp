/*
 * Verifies a file against a detached signature kept beside it, using a public key from the machine
 * configuration. The constructor fixes the outcome for the key once: with no key the check is off
 * and Refusal always returns empty text. A key that cannot be used is stored as keyError_, and
 * Refusal returns that text for every file. Otherwise Refusal reads both whole files into memory
 * and returns empty text only when the signature verifies.
 */
#include "sync/TOriginCheck.h"

#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"
#include "platform/os/TMachineConfig.h"

#include <sodium.h>
#include <utility>
#include <vector>

const char* const TOriginCheck::ConfigKey = "STICK_PUBLIC_KEY";
const char* const TOriginCheck::SignatureExtension = ".sig";

namespace {

std::string ReadWholeFile(const std::string& file) {
    TFileStream stream(file, fmOpenRead | fmShareDenyWrite);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

} // namespace

TOriginCheck TOriginCheck::FromConfig() {
    return TOriginCheck(TMachineConfig::Current()->Value(ConfigKey));
}

TOriginCheck::TOriginCheck(std::optional<std::string> keyText) {
    if (!keyText || keyText->empty())
        return;
    enabled_ = true;
    // libsodium must be initialised before any other call. When that fails the check stays
    // enabled, so every file is refused.
    if (sodium_init() < 0) {
        keyError_ = "the signature library could not start";
        return;
    }
    key_.assign(crypto_sign_PUBLICKEYBYTES, '\0');
    size_t length = 0;
    // The text must be exactly twice the key length, every character a hex digit (none are
    // ignored), and it must decode to exactly the key's bytes.
    const bool decoded =
        keyText->size() == 2 * crypto_sign_PUBLICKEYBYTES &&
        sodium_hex2bin(reinterpret_cast<unsigned char*>(key_.data()), key_.size(), keyText->data(),
                       keyText->size(), nullptr, &length, nullptr) == 0 &&
        length == crypto_sign_PUBLICKEYBYTES;
    if (!decoded)
        keyError_ = std::string("the configured ") + ConfigKey +
                    " is not an Ed25519 public key of 64 hexadecimal digits";
}

std::string TOriginCheck::Refusal(const std::string& file) const {
    if (!enabled_)
        return {};
    if (!keyError_.empty())
        return keyError_;
    const std::string signatureFile = file + SignatureExtension;
    if (!FileExists(signatureFile))
        return file + " has no signature " + signatureFile;
    try {
        const std::string signature = ReadWholeFile(signatureFile);
        const std::string content = ReadWholeFile(file);
        // A signature file of any length other than the library's signature size is refused
        // without verifying.
        if (signature.size() != crypto_sign_BYTES ||
            crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                        reinterpret_cast<const unsigned char*>(content.data()),
                                        content.size(),
                                        reinterpret_cast<const unsigned char*>(key_.data())) != 0)
            return file + " does not match its signature " + signatureFile;
    } catch (const std::exception& e) {
        // A std::exception while reading either file becomes a refusal, not an error for the
        // caller.
        return file + " could not be checked: " + e.what();
    }
    return {};
}
