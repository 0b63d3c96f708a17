#include "dbengine/base/TCipher_3TDES.h"

#include <utility>

TCipher_3TDES::TCipher_3TDES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(24, 3, std::move(chained)) {
    KeyFromPassword(password);
}

void TCipher_3TDES::EncryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 6);
    Stage(w, 3, 0, true);
    std::swap(w[1], w[2]);
    Stage(w, 3, 1, false);
    std::swap(w[1], w[2]);
    Stage(w, 3, 2, true);
    Store(block, w, 6);
}

void TCipher_3TDES::DecryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 6);
    Stage(w, 3, 2, false);
    std::swap(w[1], w[2]);
    Stage(w, 3, 1, true);
    std::swap(w[1], w[2]);
    Stage(w, 3, 0, false);
    Store(block, w, 6);
}
