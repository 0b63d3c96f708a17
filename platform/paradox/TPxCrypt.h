#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Table encryption: a 32-bit key derived from the password scrambles every data
// block in 256-byte chunks (the header block stays clear). Decrypting needs only
// the key stored in the header; the password is needed to make a key or to
// check one.
class TPxCrypt {
public:
    // 0 for an empty password (no encryption); never 0 otherwise.
    static uint32_t KeyFromPassword(const std::string& password);

    // Blocks of .DB, .PX, .Xnn and .Ynn files: chunk k of block n (1-based)
    // uses (a, b, k, n). size must be a multiple of 256.
    static void EncryptBlock(char* data, size_t size, uint32_t key, uint32_t blockNumber);
    static void DecryptBlock(char* data, size_t size, uint32_t key, uint32_t blockNumber);
    // The .MB file, header included, in 256-byte chunks independent of position.
    static void EncryptBlobChunks(char* data, size_t size, uint32_t key);
    static void DecryptBlobChunks(char* data, size_t size, uint32_t key);

    static void EncryptChunk(const uint8_t* in, uint8_t* out, uint8_t a, uint8_t b, uint8_t c,
                             uint8_t d);
    static void DecryptChunk(const uint8_t* in, uint8_t* out, uint8_t a, uint8_t b, uint8_t c,
                             uint8_t d);
};
