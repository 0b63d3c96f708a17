#pragma once

#include <optional>
#include <string>

// Whether a program or system file that came from a USB stick was signed by
// its maker: a detached Ed25519 signature (the 64 signature bytes, nothing
// else) in the file of the same name + ".sig" beside it, checked against the
// public key that the machine configuration names (STICK_PUBLIC_KEY, 64
// hexadecimal digits). Without a key the check is off: files are used as
// they come and the callers warn. A key that is not 64 hexadecimal digits
// refuses every file.
class TOriginCheck {
public:
    // The key of the process-wide machine configuration.
    static TOriginCheck FromConfig();

    explicit TOriginCheck(std::optional<std::string> keyText);

    // Whether a key is configured.
    bool Enabled() const noexcept { return enabled_; }
    // Why `file` (a Windows-form path) may not be used; empty when it may,
    // and always empty when the check is off.
    std::string Refusal(const std::string& file) const;

    static const char* const ConfigKey;
    static const char* const SignatureExtension;

private:
    bool enabled_ = false;
    std::string key_;      // the 32 key bytes
    std::string keyError_; // why the configured key is unusable
};
