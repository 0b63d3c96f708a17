/*
 * Implements the machinery shared by the block ciphers derived from TCipher. A derived class
 * supplies SetupKey, EncryptBlock and DecryptBlock; this code keys it, keeps the initial vector
 * and the chaining register, and runs byte ranges of any length through the selected mode. Keying
 * runs Init (InitKey hashes a password and then calls Init), then WipeState, then SetupKey, then
 * sets the initial vector and copies it into the chaining register, and finally sets state bit 1.
 * EncryptRange, DecryptRange and ProcessStart require that bit. The chaining register carries over
 * between range calls until ResetChaining, or a process start or finish, returns it to the initial
 * vector.
 */
#include "dbengine/base/TCipher.h"

#include "dbengine/base/CipherUtils.h"

#include <algorithm>
#include <cstring>

// Sizes the work block, initial vector and chaining register to one block each, and the key
// schedule in 32-bit words rounded up: 4168 bytes gives 1042 words, 480 gives 120.
TCipher::TCipher(std::size_t blockSize, std::size_t maxKeySize, std::size_t keyScheduleSize,
                 std::shared_ptr<TProtection> chained)
    : TProtection(std::move(chained)), hashClass_(DefaultDigestClass()), maxKeySize_(maxKeySize),
      blockSize_(blockSize), buffer_(blockSize), vector_(blockSize), feedback_(blockSize),
      user_((keyScheduleSize + 3) / 4) {
    // The buffers hold the wiped pattern from the start, and bit 1 stays clear until Init runs.
    WipeState();
}

TCipher::~TCipher() {
    WipeState();
}

// Must be called from the most derived constructor: SetupKey is virtual, and from the TCipher
// constructor the call would not reach the derived class. An empty password leaves the object
// unkeyed.
void TCipher::KeyFromPassword(const std::string& password) {
    if (!password.empty())
        InitKey(password, nullptr);
}

// index must be below 32, because the flags are one 32-bit word.
void TCipher::SetStateFlag(int index, bool value) {
    if (value)
        flags_ |= 1u << index;
    else
        flags_ &= ~(1u << index);
}

// Clears both state bits, then overwrites every buffer with 0xAA and then 0x55. It leaves the
// initial vector and chaining register all 0xFF, and the work block and key schedule all zero; the
// schedule's byte count is its word count times 4.
void TCipher::WipeState() {
    flags_ &= ~3u;
    for (std::uint8_t fill : {std::uint8_t(0xAA), std::uint8_t(0x55)}) {
        SecureFill(vector_.data(), vector_.size(), fill);
        SecureFill(feedback_.data(), feedback_.size(), fill);
        SecureFill(buffer_.data(), buffer_.size(), fill);
        SecureFill(user_.data(), user_.size() * 4, fill);
    }
    SecureFill(vector_.data(), vector_.size(), 0xFF);
    SecureFill(feedback_.data(), feedback_.size(), 0xFF);
    SecureFill(buffer_.data(), buffer_.size(), 0);
    SecureFill(user_.data(), user_.size() * 4, 0);
}

// Built on first use from the chosen class, or from the default digest class if none is set. The
// same shared object is returned until SetHashClass changes the class.
std::shared_ptr<THash> TCipher::GetHash() {
    if (!hash_)
        hash_ = (hashClass_ ? hashClass_ : DefaultDigestClass())();
    return hash_;
}

// A null class means the default class. Only a real change drops the cached hash, so the next
// GetHash builds one of the new class.
void TCipher::SetHashClass(THashClass hashClass) {
    if (!hashClass)
        hashClass = DefaultDigestClass();
    if (hashClass != hashClass_) {
        hash_.reset();
        hashClass_ = hashClass;
    }
}

void TCipher::Init(const void* key, std::size_t keySize, const void* initVector) {
    // The initial vector may be our own buffer: keep it across the wipe.
    std::vector<std::uint8_t> iv;
    // If the vector is this object's own buffer, the wipe would turn it to 0xFF, so that value is
    // stored directly. Any other vector is copied as blockSize bytes, which the caller must
    // supply.
    if (initVector) {
        const auto* p = static_cast<const std::uint8_t*>(initVector);
        if (p == vector_.data())
            iv.assign(blockSize_, 0xFF);
        else
            iv.assign(p, p + blockSize_);
    }
    // A null key counts as size 0, whatever size is passed.
    if (!key)
        keySize = 0;
    // Never empty: an empty key reaches the key schedules as a valid pointer
    // and size 0, which they pad with zeros.
    std::vector<std::uint8_t> k(std::max<std::size_t>(keySize, 1));
    if (keySize > 0)
        std::memcpy(k.data(), key, keySize);
    flags_ &= ~2u;
    WipeState();
    // Example with a 56-byte maximum: a 60-byte key raises error 2 when the check is on; otherwise
    // only its first 56 bytes reach SetupKey.
    if (keySize > maxKeySize_) {
        if (checkKeySize_)
            RaiseCipherError(2, "Length from Encryptionkey is invalid.\r\nKeysize for " +
                                    ClassName() + " must be to 0-" + std::to_string(maxKeySize_) +
                                    " bytes");
        keySize = maxKeySize_;
    }
    // SetupKey reads the local copy, which is then zeroed so the key bytes do not outlive this
    // call.
    SetupKey(k.data(), keySize);
    SecureFill(k.data(), k.size(), 0);
    // EncryptBlock does not check bit 1, so the vector can be enciphered here before the flag is
    // set.
    if (initVector) {
        std::copy(iv.begin(), iv.end(), vector_.begin());
    } else {
        std::fill(vector_.begin(), vector_.end(), std::uint8_t(0xFF));
        EncryptBlock(vector_.data());
    }
    // Chaining starts from the initial vector. Bit 1 is set only after every buffer holds its
    // keyed value.
    feedback_ = vector_;
    flags_ |= 2u;
}

void TCipher::InitKey(const std::string& password, const void* initVector) {
    auto hash = GetHash();
    hash->Reset();
    hash->Update(password.data(), std::int64_t(password.size()));
    hash->Finish();
    // Example: a 64-byte digest under Rijndael's 32-byte maximum keys with its first 32 bytes; a
    // 20-byte digest under Blowfish's 56 uses all 20.
    std::size_t n = std::min(hash->GetDigestSize(), maxKeySize_);
    std::vector<std::uint8_t> digest(hash->GetDigest(), hash->GetDigest() + hash->GetDigestSize());
    Init(digest.data(), n, initVector);
    // The digest is no longer needed: encipher it over itself, then restart the chain.
    EncryptRange(hash->GetDigest(), hash->GetDigest(), hash->GetDigestSize());
    SecureFill(digest.data(), digest.size(), 0);
    // Enciphering the digest moved the chaining register, so it goes back to the initial vector
    // before any caller data is processed. Bit 0 then records that the key came from a password.
    ResetChaining();
    flags_ |= 1u;
}

// When the register has moved, its last value is kept in the work block and the register returns
// to the initial vector. An unmoved register leaves both buffers as they are.
void TCipher::ResetChaining() {
    if (feedback_ != vector_) {
        buffer_ = feedback_;
        feedback_ = vector_;
    }
}

// Gate for the range operations. Bit 1 is set only at the end of Init and cleared by WipeState.
void TCipher::CheckInitialized() const {
    if (!GetStateFlag(1))
        RaiseCipherError(3, ClassName() + " is not initialized call Init() or InitKey() before.");
}

// Byte-wise register step. With 8-byte blocks, f0..f7 becomes f1..f7 followed by last.
void TCipher::ShiftFeedback(std::uint8_t last) {
    std::memmove(feedback_.data(), feedback_.data() + 1, blockSize_ - 1);
    feedback_[blockSize_ - 1] = last;
}

void TCipher::EncipherFeedback() {
    std::memcpy(buffer_.data(), feedback_.data(), blockSize_);
    EncryptBlock(buffer_.data());
}

void TCipher::CipherECB(const std::uint8_t* in, std::uint8_t* out, std::size_t size, bool encrypt) {
    std::uint8_t* k = buffer_.data();
    auto cipher = [&](std::size_t at, std::size_t count) {
        std::memcpy(k, in + at, count);
        if (encrypt)
            EncryptBlock(k);
        else
            DecryptBlock(k);
        std::memcpy(out + at, k, count);
    };
    std::size_t i = 0;
    // Example with 8-byte blocks and 20 bytes: the blocks at 0 and 8 are ciphered whole, then the
    // 4 bytes at 16 as the short part.
    for (; i + blockSize_ <= size; i += blockSize_)
        cipher(i, blockSize_);
    // A short final part goes through the work block over what the last whole block
    // left there, so deciphering it restores the text only on the object that
    // enciphered it.
    if (i < size)
        cipher(i, size - i);
}

// The base version does no blocks, so EncryptRange's own loop handles every block.
std::size_t TCipher::EncryptChainedBlocks(const std::uint8_t*, std::uint8_t*, std::size_t,
                                          std::uint8_t*, std::uint8_t*, bool) const {
    return 0;
}

void TCipher::EncryptRange(const void* source, void* destination, std::size_t size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(source);
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::size_t bs = blockSize_;
    std::uint8_t* f = feedback_.data();
    std::uint8_t* k = buffer_.data();
    std::size_t i = 0;
    switch (mode_) {
    case cmCTS:
    case cmCBC:
    case cmCTSMAC:
    case cmCBCMAC:
        // Only the CTS and CBC chains may hand a run of whole blocks to the derived class. i then
        // starts after the blocks that were done; for example, 3 blocks of 16 bytes set i to 48.
        if (mode_ == cmCTS || mode_ == cmCBC)
            i = bs * EncryptChainedBlocks(in, out, size / bs, f, k, mode_ == cmCTS);
        // For each whole block, the work block becomes the encipherment of the text XOR the
        // register.
        for (; i + bs <= size; i += bs) {
            XorBytes(in + i, f, bs, k);
            EncryptBlock(k);
            // CTS and CTS-MAC fold the cipher block into the register by XOR; CBC and CBC-MAC
            // replace the register with it.
            if (mode_ == cmCTS || mode_ == cmCTSMAC)
                XorBytes(f, k, bs, f);
            else
                std::memcpy(f, k, bs);
            // The MAC modes only advance the register. They pass the text through unchanged,
            // moving it only when the output is a different buffer.
            if (mode_ == cmCTS || mode_ == cmCBC)
                std::memcpy(out + i, k, bs);
            else if (out != in)
                std::memmove(out + i, in + i, bs);
        }
        // A short final part of r bytes (4 in the 20-byte example) is XORed with the enciphered
        // register instead of being padded, so the output is as long as the input. The whole
        // enciphered block is still folded into the register.
        if (i < size) {
            std::size_t r = size - i;
            EncipherFeedback();
            if (mode_ == cmCTS || mode_ == cmCBC)
                XorBytes(in + i, k, r, out + i);
            else if (out != in)
                std::memmove(out + i, in + i, r);
            XorBytes(f, k, bs, f);
        }
        break;
    // Each byte costs one block encipherment of the register, and only the first key-stream byte
    // is used.
    case cmCFB:
    case cmOFB:
    case cmCFBMAC:
        for (; i < size; ++i) {
            EncipherFeedback();
            std::uint8_t p = in[i];
            std::uint8_t c = std::uint8_t(p ^ k[0]);
            if (mode_ == cmCFBMAC)
                c = p;
            out[i] = c;
            // The byte shifted in selects the mode: CFB takes the cipher byte, OFB the key-stream
            // byte, and CFB-MAC the cipher byte it computed but did not output.
            ShiftFeedback(mode_ == cmCFB ? c : mode_ == cmOFB ? k[0] : std::uint8_t(p ^ k[0]));
        }
        break;
    // ECB uses no register, so the chain state is untouched.
    case cmECB:
        CipherECB(in, out, size, true);
        break;
    }
}

void TCipher::DecryptRange(const void* source, void* destination, std::size_t size) {
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(source);
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::size_t bs = blockSize_;
    std::uint8_t* f = feedback_.data();
    std::uint8_t* k = buffer_.data();
    // Scratch copy of each cipher block. When source and destination are the same buffer, writing
    // the text would otherwise destroy the block the register update still needs.
    std::vector<std::uint8_t> c(bs);
    std::size_t i = 0;
    switch (mode_) {
    case cmCTS:
    case cmCBC:
        // The text is the deciphered block XOR the register. The register then gets the same
        // update encryption gave it, using the saved cipher block.
        for (; i + bs <= size; i += bs) {
            std::memcpy(c.data(), in + i, bs);
            std::memcpy(k, c.data(), bs);
            DecryptBlock(k);
            XorBytes(k, f, bs, out + i);
            if (mode_ == cmCTS)
                XorBytes(f, c.data(), bs, f);
            else
                std::memcpy(f, c.data(), bs);
        }
        // A short final part repeats encryption's XOR with the enciphered register, which restores
        // the text and leaves the register as encryption left it.
        if (i < size) {
            EncipherFeedback();
            XorBytes(in + i, k, size - i, out + i);
            XorBytes(f, k, bs, f);
        }
        break;
    // Decryption still enciphers the register. It shifts in the cipher byte just read, the same
    // byte encryption wrote and shifted in.
    case cmCFB:
        for (; i < size; ++i) {
            EncipherFeedback();
            std::uint8_t cb = in[i];
            out[i] = std::uint8_t(cb ^ k[0]);
            ShiftFeedback(cb);
        }
        break;
    case cmOFB:
    case cmCTSMAC:
    case cmCBCMAC:
    case cmCFBMAC:
        // These modes decipher exactly as they encipher.
        EncryptRange(source, destination, size);
        break;
    case cmECB:
        CipherECB(in, out, size, false);
        break;
    }
    // The scratch block held cipher text and is zeroed before it is freed.
    SecureFill(c.data(), c.size(), 0);
}

// Runs before the base step. A wipe fills the chaining register with clock-seeded random bytes, a
// calculation keeps the chain running, and every other action restarts the chain from the initial
// vector.
void TCipher::ProcessStart(TPAction action) {
    CheckInitialized();
    if (action == paWipe)
        MixRandomBytes(ClockSeed(), feedback_.data(), feedback_.size());
    else if (action != paCalc)
        ResetChaining();
    TProtection::ProcessStart(action);
}

// Makes the same choices as ProcessStart, but after the base step has finished.
void TCipher::ProcessFinish(TPAction action) {
    TProtection::ProcessFinish(action);
    if (action == paWipe)
        MixRandomBytes(ClockSeed(), feedback_.data(), feedback_.size());
    else if (action != paCalc)
        ResetChaining();
}

// Decoding deciphers first and then runs the base step; encoding runs the base step first and then
// enciphers, so decoding undoes the two in reverse order. ActionEnabled decides whether the cipher
// acts at all.
void TCipher::ProcessChunk(std::uint8_t* buffer, std::size_t size, TPAction action) {
    if (action == paDecode) {
        if (ActionEnabled(action))
            DecryptRange(buffer, buffer, size);
        TProtection::ProcessChunk(buffer, size, action);
        return;
    }
    TProtection::ProcessChunk(buffer, size, action);
    if (ActionEnabled(action))
        EncryptRange(buffer, buffer, size);
}
