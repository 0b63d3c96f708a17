#pragma once

#include "dbengine/base/ECipherException.h"
#include "dbengine/base/THash.h"

#include <memory>
#include <string>
#include <vector>

// Chaining modes. The engine selects 0 to 3 only.
enum TCipherMode : std::uint8_t {
    cmCTS = 0,
    cmCBC = 1,
    cmCFB = 2,
    cmOFB = 3,
    cmECB = 4,
    cmCTSMAC = 5,
    cmCBCMAC = 6,
    cmCFBMAC = 7
};

// Abstract block cipher: turns a password or raw key into a key schedule, keeps an
// initial vector and a chaining register and enciphers byte ranges of any length.
// The chaining modes are this framework's own (see EncryptRange) and decide the bytes
// that database files hold. Objects are used by one thread at a time.
class TCipher : public TProtection {
public:
    ~TCipher() override;

    std::size_t BlockSize() const { return blockSize_; }
    std::size_t MaxKeySize() const { return maxKeySize_; }
    std::size_t KeyScheduleSize() const { return user_.size() * 4; }
    virtual std::string ClassName() const = 0;

    TCipherMode GetMode() const { return mode_; }
    void SetMode(TCipherMode mode) { mode_ = mode; }

    // With the check on, a key longer than the largest key size fails (error 2);
    // with it off (the default) the key is cut to that size.
    void SetCheckKeySize(bool check) { checkKeySize_ = check; }

    // Key = the password's digest under this object's hash, cut to the largest key size.
    void InitKey(const std::string& password, const void* initVector);
    // Without an initial vector, the block of 0xFF bytes enciphered with the new key
    // becomes the initial vector.
    void Init(const void* key, std::size_t keySize, const void* initVector);

    void EncryptRange(const void* source, void* destination, std::size_t size);
    void DecryptRange(const void* source, void* destination, std::size_t size);
    virtual void EncryptBlock(std::uint8_t* block) const = 0;
    virtual void DecryptBlock(std::uint8_t* block) const = 0;

    void ResetChaining();
    void WipeState();

    std::shared_ptr<THash> GetHash();
    void SetHashClass(THashClass hashClass);

    bool GetStateFlag(int index) const { return (flags_ >> index) & 1u; }
    void SetStateFlag(int index, bool value);

    const std::uint8_t* InitVector() const { return vector_.data(); }
    const std::uint8_t* Feedback() const { return feedback_.data(); }

    void ProcessStart(TPAction action) override;
    void ProcessFinish(TPAction action) override;
    void ProcessChunk(std::uint8_t* buffer, std::size_t size, TPAction action) override;

protected:
    TCipher(std::size_t blockSize, std::size_t maxKeySize, std::size_t keyScheduleSize,
            std::shared_ptr<TProtection> chained);
    // Called by the most derived constructor: keys the object when a password is given.
    void KeyFromPassword(const std::string& password);
    // Builds the key schedule from size key bytes (size <= MaxKeySize()).
    virtual void SetupKey(const std::uint8_t* key, std::size_t size) = 0;

    std::uint32_t* Schedule() { return user_.data(); }
    const std::uint32_t* Schedule() const { return user_.data(); }

    // Enciphers whole blocks in the CBC (or, with `cts`, CTS) chain from the
    // start of `in`, leaving the chaining register and the work block as the
    // block by block loop leaves them; returns how many blocks it did. A
    // cipher with a faster way over a run of blocks does them here; this one
    // does none.
    virtual std::size_t EncryptChainedBlocks(const std::uint8_t* in, std::uint8_t* out,
                                             std::size_t blocks, std::uint8_t* feedback,
                                             std::uint8_t* work, bool cts) const;

private:
    void CheckInitialized() const;
    void ShiftFeedback(std::uint8_t last);
    // The feedback register enciphered into the work block: the key stream of the
    // byte-wise modes and of a short final part.
    void EncipherFeedback();
    // ECB over a range: each whole block on its own, then any short final part.
    void CipherECB(const std::uint8_t* in, std::uint8_t* out, std::size_t size, bool encrypt);

    TCipherMode mode_ = cmCTS;
    std::shared_ptr<THash> hash_;
    THashClass hashClass_;
    std::size_t maxKeySize_;
    std::size_t blockSize_;
    std::vector<std::uint8_t> buffer_;   // work block
    std::vector<std::uint8_t> vector_;   // initial vector
    std::vector<std::uint8_t> feedback_; // chaining register
    std::vector<std::uint32_t> user_;    // key schedule
    std::uint32_t flags_ = 0;            // bit 0: keyed from a password, bit 1: initialised
    bool checkKeySize_ = false;
};
