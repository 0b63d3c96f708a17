#pragma once

#include "dbengine/base/TQLMCryptoInfo.h"

#include <array>
#include <cstdint>
#include <string>

// Page encryption settings of a database component: algorithm, chaining
// mode, password or raw key, and initialisation vector.
//
// The password and key are secrets: they are wiped when replaced and when
// the editor goes, and nothing here writes them anywhere. The password a
// new editor starts with is the engine's default password, a machine
// setting (QLM_DEFAULT_PASSWORD in the machine configuration) whose default
// is the one the engine has always used, so that files encrypted without an
// own password still open.
class TQLMCryptoParamsEditor {
public:
    TQLMCryptoParamsEditor();
    TQLMCryptoParamsEditor(const TQLMCryptoParamsEditor&) = delete;
    TQLMCryptoParamsEditor& operator=(const TQLMCryptoParamsEditor&) = delete;
    ~TQLMCryptoParamsEditor();

    // The password new editors start with.
    static std::string DefaultPassword();

    TQLMCryptoAlgorithm CryptoAlgorithm() const noexcept { return algorithm_; }
    void SetCryptoAlgorithm(TQLMCryptoAlgorithm value) noexcept { algorithm_ = value; }
    TQLMCryptoMode CryptoMode() const noexcept { return mode_; }
    void SetCryptoMode(TQLMCryptoMode value) noexcept { mode_ = value; }
    int32_t KeySize() const noexcept { return keySize_; }
    // 0..56 is taken and wipes and clears the password (a raw key replaces
    // it); other values raise EQLMException 10720 and change nothing.
    void SetKeySize(int32_t value);
    const std::string& Password() const noexcept { return password_; }
    void SetPassword(const std::string& value);
    bool UseInitVector() const noexcept { return useInitVector_; }
    void SetUseInitVector(bool value) noexcept { useInitVector_ = value; }
    const std::array<uint8_t, 56>& Key() const noexcept { return key_; }
    const std::array<uint8_t, 32>& InitVector() const noexcept { return initVector_; }

    void GetCryptoInfo(TQLMCryptoInfo& info) const;
    // Takes the settings of an opened file back, the old password wiped first.
    void SetCryptoInfo(const TQLMCryptoInfo& info);
    void Assign(const TQLMCryptoParamsEditor& source);

private:
    void WipePassword() noexcept;

    TQLMCryptoAlgorithm algorithm_ = craNone;
    TQLMCryptoMode mode_ = acmCTS;
    int32_t keySize_ = 56;
    std::string password_;
    bool useInitVector_ = false;
    std::array<uint8_t, 56> key_{};
    std::array<uint8_t, 32> initVector_{};
};
