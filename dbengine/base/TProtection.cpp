/*
 * Runs data through a protection object and then through each protection chained behind it, one by
 * one. ProcessMemory, ProcessStream, ProcessFile and ProcessText all bracket the work with
 * ProcessStart and ProcessFinish, and put each piece of data through ProcessChunk in between. The
 * base forwards those three calls down the chain, so an overriding descendant decides what it does
 * to the bytes. Streams go in 4096-byte chunks, either into a second stream or back where they
 * were read. Progress goes to one process-wide callback.
 */
#include "dbengine/base/TProtection.h"

#include "dbengine/base/TStringFormat.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <istream>
#include <vector>

namespace {

// A function-local static, so there is one callback for the whole process, made on first use.
TProtection::TProgressCallback& ProgressCallback() {
    static TProtection::TProgressCallback callback;
    return callback;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    // The four-iterator form of std::equal also requires the lengths to match, so "ab" and "abc"
    // differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool IsBlank(const std::string& s) {
    // An empty string counts as blank, because all_of over no characters is true.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

} // namespace

TProtection::TProtection(std::shared_ptr<TProtection> chained) {
    // Goes through SetChainedProtection so the constructor gets the same loop check as a later
    // change.
    SetChainedProtection(std::move(chained));
}

TProtection::~TProtection() = default;

void TProtection::SetChainedProtection(std::shared_ptr<TProtection> protection) {
    // Walks the new chain to its end. Finding this object there would close a loop, and the
    // forwarding Process calls would then never end. The throw comes before the assignment, so the
    // old chain stays.
    for (const TProtection* p = protection.get(); p != nullptr; p = p->chained_.get()) {
        if (p == this)
            throw EProtection("Circular Protection detected, Protection Object is invalid.");
    }
    chained_ = std::move(protection);
}

void TProtection::SetActionEnabled(TPAction action, bool enabled) {
    // One bit per action value. For example paWipe (4) is mask 0x10, and the default 0x1F turns on
    // all five actions.
    if (enabled)
        actions_ = std::uint8_t(actions_ | (1u << action));
    else
        actions_ = std::uint8_t(actions_ & ~(1u << action));
}

void TProtection::ProcessStart(TPAction action) {
    if (chained_)
        chained_->ProcessStart(action);
}

void TProtection::ProcessFinish(TPAction action) {
    if (chained_)
        chained_->ProcessFinish(action);
}

void TProtection::ProcessChunk(std::uint8_t* buffer, std::size_t size, TPAction action) {
    if (chained_)
        chained_->ProcessChunk(buffer, size, action);
}

std::size_t TProtection::ProcessMemory(void* buffer, std::size_t size, TPAction action) {
    ProcessStart(action);
    try {
        // ProcessFinish runs even when a chunk throws, and the exception is then thrown again. A
        // throw from ProcessStart skips ProcessFinish.
        ProcessChunk(static_cast<std::uint8_t*>(buffer), size, action);
    } catch (...) {
        ProcessFinish(action);
        throw;
    }
    ProcessFinish(action);
    return size;
}

void TProtection::ProcessStream(std::iostream& source, std::iostream* destination, TPAction action,
                                std::int64_t size) {
    std::iostream& dest = destination ? *destination : source;
    if (size < 0) {
        // An unknown size means the whole source. It is measured from the end and the stream is
        // rewound, so the work starts at position 0.
        source.seekg(0, std::ios::end);
        size = std::int64_t(source.tellg());
        source.seekg(0);
    }
    std::int64_t readPos = std::int64_t(source.tellg());
    // Processing in place writes each chunk back where it was read.
    std::int64_t writePos = destination ? std::int64_t(dest.tellp()) : readPos;
    // tellp gives -1 on a failed stream, which would make the first seekp fail.
    if (writePos < 0)
        writePos = 0;
    ProcessStart(action);
    ReportProgress(this, 0, size);
    std::vector<std::uint8_t> chunk(4096);
    std::int64_t done = 0;
    try {
        while (done < size) {
            // For example, size 10000 gives chunks of 4096, 4096 and 1808 bytes.
            auto want = std::streamsize(std::min<std::int64_t>(4096, size - done));
            // Both positions are set again on every pass because in place the reads and writes
            // share one stream.
            source.seekg(readPos);
            source.read(reinterpret_cast<char*>(chunk.data()), want);
            auto got = source.gcount();
            // A source shorter than size ends the loop early instead of failing.
            if (got <= 0)
                break;
            readPos += got;
            ProcessChunk(chunk.data(), std::size_t(got), action);
            if (action != paCalc) {
                dest.seekp(writePos);
                dest.write(reinterpret_cast<const char*>(chunk.data()), got);
                writePos += got;
            }
            done += got;
            ReportProgress(this, done, size);
        }
    } catch (...) {
        ProcessFinish(action);
        throw;
    }
    // Current and maximum both 0 mark the end. A throw leaves this report out.
    ReportProgress(this, 0, 0);
    ProcessFinish(action);
}

void TProtection::ProcessFile(const std::string& source, const std::string& destination,
                              TPAction action) {
    // paCalc only reads, so it never needs the in-place path even when the names are equal.
    bool separate =
        action == paCalc || (!SameNameIgnoringCase(source, destination) && !IsBlank(destination));
    if (separate) {
        std::fstream in(source, std::ios::in | std::ios::binary);
        if (!in)
            throw EProtection("Cannot open file " + source);
        if (action == paCalc) {
            ProcessStream(in, nullptr, action);
            return;
        }
        // Opened for reading as well and truncated, so the file is created empty and ProcessStream
        // can seek on it.
        std::fstream out(destination,
                         std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out)
            throw EProtection("Cannot create file " + destination);
        ProcessStream(in, &out, action);
        out.flush();
        return;
    }
    std::int64_t end = 0;
    {
        std::fstream io(source, std::ios::in | std::ios::out | std::ios::binary);
        if (!io)
            throw EProtection("Cannot open file " + source);
        ProcessStream(io, nullptr, action);
        io.flush();
        // The put position after the last write is where the processed data ends.
        end = std::int64_t(io.tellp());
    }
    // The stream's scope has closed, so the file is no longer open here. It is cut to the
    // processed length, and a failed tellp (-1) skips the cut.
    if (end >= 0)
        std::filesystem::resize_file(source, std::uintmax_t(end));
}

std::string TProtection::ProcessText(const std::string& text, TPAction action, int textFormat) {
    // Empty text returns at once, without ProcessStart or ProcessFinish.
    if (text.empty())
        return {};
    if (action == paDecode) {
        std::string raw = DecodeText(text, std::int64_t(text.size()), textFormat);
        ProcessMemory(raw.data(), raw.size(), action);
        return raw;
    }
    std::string raw = text;
    ProcessMemory(raw.data(), raw.size(), action);
    return EncodeText(raw, std::int64_t(raw.size()), textFormat);
}

void TProtection::SetProgressCallback(TProgressCallback callback) {
    ProgressCallback() = std::move(callback);
}

void TProtection::ReportProgress(const void* sender, std::int64_t current, std::int64_t maximum) {
    if (ProgressCallback())
        ProgressCallback()(sender, current, maximum);
}
