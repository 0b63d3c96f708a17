#pragma once

#include <array>
#include <cstdint>
#include <string>

// Crypto algorithms of a database file (the codes are stored in its header).
enum TQLMCryptoAlgorithm : std::uint8_t {
    craNone = 0,
    craRijndael_128 = 1,
    craRijndael_256 = 2,
    craBlowfish = 3,
    craTwofish_128 = 4,
    craTwofish_256 = 5,
    craSquare = 6,
    craDES_Single_8 = 7,
    craDES_Double_8 = 8,
    craDES_Double_16 = 9,
    craDES_Triple_8 = 10,
    craDES_Triple_16 = 11,
    craDES_Triple_24 = 12
};

enum TQLMCryptoMode : std::uint8_t { acmCTS = 0, acmCBC = 1, acmCFB = 2, acmOFB = 3 };

// The encryption settings of an open database, handed from the database component
// down to the page manager. The password and raw key are secrets: they are wiped when
// the object goes and are never written to logs.
struct TQLMCryptoInfo {
    std::array<std::uint8_t, 56> Key{}; // raw key, used only when Password is empty
    std::uint16_t KeySize = 0;          // raw key bytes used (0 to 56)
    std::array<std::uint8_t, 32> InitVector{};
    std::string Password;
    std::uint8_t Algorithm = craNone; // TQLMCryptoAlgorithm
    std::uint8_t Mode = acmCTS;       // TQLMCryptoMode
    bool UseInitVector = false;

    TQLMCryptoInfo() = default;
    TQLMCryptoInfo(const TQLMCryptoInfo&) = default;
    TQLMCryptoInfo& operator=(const TQLMCryptoInfo&) = default;
    ~TQLMCryptoInfo();

    // Overwrites the secrets and goes back to no encryption.
    void Wipe() noexcept;
};

// Kept in the database header so that a wrong password is recognised on opening.
//   0..255  random bytes, stored encrypted with the page cipher
//   256     uint32 LE, CRC-32 of the random bytes before encryption
//   260     algorithm, 261 mode, 262 has password (1/0), 263..267 zero
// A database without encryption has a block of zeros.
struct TQLMPasswordCheckBlock {
    static constexpr std::size_t kSize = 268;
    std::array<std::uint8_t, kSize> Bytes{};
};
