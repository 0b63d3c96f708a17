#include "dbengine/base/TCipher_3DES.h"

#include <utility>

TCipher_3DES::TCipher_3DES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(8, 3, std::move(chained)) {
    KeyFromPassword(password);
}

void TCipher_3DES::EncryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 2);
    Stage(w, 1, 0, true);
    Stage(w, 1, 1, false);
    Stage(w, 1, 2, true);
    Store(block, w, 2);
}

void TCipher_3DES::DecryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 2);
    Stage(w, 1, 2, false);
    Stage(w, 1, 1, true);
    Stage(w, 1, 0, false);
    Store(block, w, 2);
}
