#include "dbengine/base/TCipher_2DDES.h"

#include <utility>

TCipher_2DDES::TCipher_2DDES(const std::string& password, std::shared_ptr<TProtection> chained)
    : TDESCipher(16, 2, std::move(chained)) {
    KeyFromPassword(password);
}

void TCipher_2DDES::EncryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 4);
    Stage(w, 2, 0, true);
    std::swap(w[1], w[2]);
    Stage(w, 2, 1, false);
    std::swap(w[1], w[2]);
    Stage(w, 2, 0, true);
    Store(block, w, 4);
}

void TCipher_2DDES::DecryptBlock(std::uint8_t* block) const {
    std::uint32_t w[6];
    Load(block, w, 4);
    Stage(w, 2, 0, false);
    std::swap(w[1], w[2]);
    Stage(w, 2, 1, true);
    std::swap(w[1], w[2]);
    Stage(w, 2, 0, false);
    Store(block, w, 4);
}
