#pragma once

#include "platform/rtl/Exception.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class EProtection : public Exception {
public:
    using Exception::Exception;
};

// What a protection object does to the data that passes through it.
enum TPAction : std::uint8_t { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };

// Base of ciphers, hashes and random generators: processes memory, streams, files
// or text with an action and hands the data on to a chained protection.
// Objects are shared (std::shared_ptr) and used by one thread at a time.
class TProtection : public std::enable_shared_from_this<TProtection> {
public:
    explicit TProtection(std::shared_ptr<TProtection> chained = nullptr);
    virtual ~TProtection();
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    void SetChainedProtection(std::shared_ptr<TProtection> protection);
    const std::shared_ptr<TProtection>& GetChainedProtection() const { return chained_; }

    bool ActionEnabled(TPAction action) const { return (actions_ >> action) & 1u; }
    void SetActionEnabled(TPAction action, bool enabled);

    virtual void ProcessStart(TPAction action);
    virtual void ProcessFinish(TPAction action);
    virtual void ProcessChunk(std::uint8_t* buffer, std::size_t size, TPAction action);

    // Processes a whole buffer in place; returns size.
    std::size_t ProcessMemory(void* buffer, std::size_t size, TPAction action);
    // Processes size bytes (the whole source from position 0 when size < 0) in chunks of
    // 4096 bytes; without a destination the source is processed in place.
    void ProcessStream(std::iostream& source, std::iostream* destination, TPAction action,
                       std::int64_t size = -1);
    // Processes a file into another one, or in place when the names are equal
    // (without regard to case) or the destination is blank. Action paCalc writes nothing.
    void ProcessFile(const std::string& source, const std::string& destination, TPAction action);
    // For paDecode the text is decoded from the text format first and the raw result
    // returned; otherwise the raw text is processed and the result encoded.
    std::string ProcessText(const std::string& text, TPAction action, int textFormat = -1);

    using TProgressCallback =
        std::function<void(const void* sender, std::int64_t current, std::int64_t maximum)>;
    // Process-wide; set at start-up and only read afterwards.
    static void SetProgressCallback(TProgressCallback callback);
    static void ReportProgress(const void* sender, std::int64_t current, std::int64_t maximum);

private:
    std::shared_ptr<TProtection> chained_;
    std::uint8_t actions_ = 0x1F;
};
