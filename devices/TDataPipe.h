#pragma once

#include "platform/os/TFileStream.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TObject.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

class EDataPipeError : public Exception {
    using Exception::Exception;
};

// Plays a recorded instrument file into a text buffer at an average rate, so
// a laser link can read it in simulator mode instead of its serial port. Each
// firing of its master-timer slot (the first free one of 23 to 26, every
// 1000 / ChunksPerSecond ms) appends a chunk of random size, 0 to
// 2 x BytesPerSecond / ChunksPerSecond - 1 bytes, to OutputBuffer; the file
// plays in a loop. The consumer takes text from the front of OutputBuffer;
// while it holds more than 1000 characters nothing is added, and it never
// grows past 1023 characters (a chunk that would not fit is read only in part
// and the rest of the file stays for the next firing).
//
// Main thread only: the slot fires from the idle cycle. Without a master timer
// (Globals().MasterTimer) the pipe plays nothing.
class TDataPipe : public TObject {
public:
    static constexpr int FirstSlot = 23;
    static constexpr int LastSlot = 26;
    static constexpr size_t OutputCapacity = 1023; // characters, as a 1024-byte text buffer
    static constexpr size_t FullMark = 1000;

    // Opens the file (raising the file system's error when it cannot) and starts.
    // Raises EDataPipeError for a rate or chunk count below 1.
    TDataPipe(int32_t bytesPerSecond, const std::string& fileName, int32_t chunksPerSecond);
    ~TDataPipe() override;

    // Opens the file when closed, rewinds it and arms a free slot.
    void Start();
    // Disarms the slot, empties the buffer and closes the file.
    void Stop();
    // One slot firing.
    void FeedChunk();

    const std::string& FileName() const { return FFileName; }
    int32_t BytesPerSecond() const { return FBytesPerSecond; }
    int32_t ChunksPerSecond() const { return FChunksPerSecond; }
    int32_t ChunkPeriod() const { return FChunkPeriod; }
    // The slot in use; -1 while none is armed.
    int Slot() const { return FSlot; }
    bool FileOpen() const { return File != nullptr; }

    // What the consumer reads (and removes from the front).
    std::string OutputBuffer;

private:
    int32_t MaxChunk() const;

    std::string FFileName;
    std::unique_ptr<TFileStream> File;
    std::vector<char> Chunk;
    int32_t FBytesPerSecond;
    int32_t FChunkPeriod;
    int32_t FChunksPerSecond;
    int FSlot = -1;
    std::minstd_rand Random;
};
