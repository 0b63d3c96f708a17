#include "dbengine/base/TCipher_2DES.h"

#include <utility>

TCipher_2DES::TCipher_2DES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(8, 2, std::move(chained)) {
    KeyFromPassword(password);
}

void TCipher_2DES::EncryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 2);
    Stage(w, 1, 0, true);
    Stage(w, 1, 1, false);
    Stage(w, 1, 0, true);
    Store(block, w, 2);
}

void TCipher_2DES::DecryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 2);
    Stage(w, 1, 0, false);
    Stage(w, 1, 1, true);
    Stage(w, 1, 0, false);
    Store(block, w, 2);
}
