/*
 * Holds one component's page encryption settings and moves them to and from TQLMCryptoInfo records
 * and other editors. Each path that replaces the password first wipes the old bytes with 0xFF. The
 * destructor also zeroes the key and the vector, so settings can be swapped in any order without
 * leaving old secrets behind in freed buffers.
 */
#include "dbengine/access/TQLMCryptoParamsEditor.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/EQLMException.h"
#include "platform/os/TMachineConfig.h"

#include <exception>

namespace {

// The engine's default password. A secret: never log it or show it.
constexpr const char* kBuiltInDefaultPassword = "VOXtulipfen";
constexpr const char* kDefaultPasswordKey = "QLM_DEFAULT_PASSWORD";

} // namespace

// Returns the machine setting when it yields a value. A missing setting, or a configuration read
// that throws a std::exception, falls back to the built-in password; other exception types reach
// the caller.
std::string TQLMCryptoParamsEditor::DefaultPassword() {
    try {
        if (auto value = TMachineConfig::Current()->Value(kDefaultPasswordKey))
            return *value;
    } catch (const std::exception&) {
        // A machine without a readable configuration uses the default.
    }
    return kBuiltInDefaultPassword;
}

TQLMCryptoParamsEditor::TQLMCryptoParamsEditor() : password_(DefaultPassword()) {}

TQLMCryptoParamsEditor::~TQLMCryptoParamsEditor() {
    SecureFill(key_.data(), key_.size(), 0);
    SecureFill(initVector_.data(), initVector_.size(), 0);
    keySize_ = 0;
    WipePassword();
}

void TQLMCryptoParamsEditor::WipePassword() noexcept {
    SecureFill(password_.data(), password_.size(), 0xFF);
    password_.clear();
}

// The upper bound is key_.size(), so 56 passes and 57 throws before any field changes.
void TQLMCryptoParamsEditor::SetKeySize(int32_t value) {
    if (value < 0 || value > static_cast<int32_t>(key_.size()))
        throw EQLMException::CreateFmt(10720, "Invalid key size %d. Key size must be from 0 to 56",
                                       {value});
    keySize_ = value;
    WipePassword();
}

void TQLMCryptoParamsEditor::SetPassword(const std::string& value) {
    // Without this check, SetPassword(editor.Password()) would wipe its own argument before
    // copying it and would store an empty string.
    if (&value == &password_)
        return;
    WipePassword();
    password_ = value;
}

void TQLMCryptoParamsEditor::GetCryptoInfo(TQLMCryptoInfo& info) const {
    info.Key = key_;
    info.KeySize = static_cast<uint16_t>(keySize_);
    info.InitVector = initVector_;
    // The caller's old password bytes are wiped before they are overwritten, just as the editor's
    // own are.
    SecureFill(info.Password.data(), info.Password.size(), 0xFF);
    info.Password = password_;
    info.Algorithm = algorithm_;
    info.Mode = mode_;
    info.UseInitVector = useInitVector_;
}

void TQLMCryptoParamsEditor::SetCryptoInfo(const TQLMCryptoInfo& info) {
    WipePassword();
    key_ = info.Key;
    keySize_ = info.KeySize;
    initVector_ = info.InitVector;
    password_ = info.Password;
    algorithm_ = static_cast<TQLMCryptoAlgorithm>(info.Algorithm);
    mode_ = static_cast<TQLMCryptoMode>(info.Mode);
    useInitVector_ = info.UseInitVector;
}

void TQLMCryptoParamsEditor::Assign(const TQLMCryptoParamsEditor& source) {
    if (&source == this)
        return;
    WipePassword();
    algorithm_ = source.algorithm_;
    mode_ = source.mode_;
    keySize_ = source.keySize_;
    password_ = source.password_;
    useInitVector_ = source.useInitVector_;
    key_ = source.key_;
    initVector_ = source.initVector_;
}
