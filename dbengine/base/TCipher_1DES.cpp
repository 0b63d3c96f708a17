#include "dbengine/base/TCipher_1DES.h"

#include <utility>

TCipher_1DES::TCipher_1DES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(8, 1, std::move(chained)) {
    KeyFromPassword(password);
}

void TCipher_1DES::EncryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 2);
    Stage(w, 1, 0, true);
    Store(block, w, 2);
}

void TCipher_1DES::DecryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 2);
    Stage(w, 1, 0, false);
    Store(block, w, 2);
}
