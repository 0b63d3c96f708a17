#include "dbengine/base/TCipher_3DDES.h"

#include <utility>

TCipher_3DDES::TCipher_3DDES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(16, 3, std::move(chained)) {
    KeyFromPassword(password);
}

void TCipher_3DDES::EncryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 4);
    Stage(w, 2, 0, true);
    std::swap(w[1], w[2]);
    Stage(w, 2, 1, false);
    std::swap(w[1], w[2]);
    Stage(w, 2, 2, true);
    Store(block, w, 4);
}

void TCipher_3DDES::DecryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 4);
    Stage(w, 2, 2, false);
    std::swap(w[1], w[2]);
    Stage(w, 2, 1, true);
    std::swap(w[1], w[2]);
    Stage(w, 2, 0, false);
    Store(block, w, 4);
}
