#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMStream.h"

#include <cstdint>

// A stream whose bytes a file keeps, read and written through two windows of
// kWindowSize bytes that the stream holds on to, at file offsets, so that a
// stream read or written in small pieces costs one system call per window
// instead of one or two per piece. A window whose bytes changed is written
// back before it takes other bytes; the file may therefore hold less than
// the stream until then. The stream keeps its own size and position and
// does not own the file: the caller keeps it open while the stream lives.
// Sizes are limited to the int32 range, as a memory stream's. A transfer
// the system refuses reads or writes less, as a file stream's would.
class TQLMWindowedFileStream : public TQLMStream {
public:
    static constexpr int32_t kWindowSize = 65536;

    // Over an empty file open for reading and writing.
    explicit TQLMWindowedFileStream(int descriptor) noexcept : descriptor_(descriptor) {}
    TQLMWindowedFileStream(const TQLMWindowedFileStream&) = delete;
    TQLMWindowedFileStream& operator=(const TQLMWindowedFileStream&) = delete;

    int64_t GetSize() override { return size_; }
    // New bytes are not zeroed; n <= 0 empties the stream. The position is
    // lowered to the new size when it lies beyond it.
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t count) override;
    // A gap left by seeking past the end stays uninitialised.
    int32_t Write(const void* buffer, int32_t count) override;
    // Stores the new position without clamping.
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override;
    std::string FailureCause() const override;

    // The `count` bytes at `position` where they lie within the size and in
    // one window, to be read in place until the next call on the stream;
    // nullptr otherwise.
    const uint8_t* Span(int64_t position, int64_t count) noexcept;
    // Where a write of `count` bytes at the position would put them, when
    // they would lie in one window: the stream then takes them as written
    // (position and size move past them) and the caller fills them before
    // the next call on the stream. nullptr, with nothing written, otherwise.
    uint8_t* WriteSpan(int32_t count) noexcept;

    // Keeps the bytes before the window the size ends in where they are and
    // puts that window's bytes and all that follow into `descriptor`, an
    // empty file open for reading and writing that the caller keeps open
    // too: a stream that outgrows its file goes on in another without moving
    // what it holds. Once only; false, with the stream as it was, when the
    // system refuses a transfer or the stream goes on in another file
    // already.
    bool ContinueIn(int descriptor) noexcept;

private:
    struct TWindow {
        int64_t Start = -1; // of its bytes in the stream; -1: none
        bool Changed = false;
        uint64_t LastUse = 0;
        TQLMMemoryBlock Bytes;
    };

    // The window holding the bytes from `start` (a multiple of the window
    // size), read from the file where it holds them; nullptr when the
    // system refuses a transfer.
    TWindow* WindowAt(int64_t start) noexcept;
    // Where the window from `start` lies: its file, its offset there and
    // how many bytes that file holds.
    struct TPlace {
        int Descriptor;
        int64_t Offset;
        int64_t& FileSize;
    };
    TPlace PlaceOf(int64_t start) noexcept {
        if (start < split_)
            return {firstDescriptor_, start, firstFileSize_};
        return {descriptor_, start - split_, fileSize_};
    }
    // Writes a changed window's bytes within the size to the file.
    bool WriteBack(TWindow& window) noexcept;

    int descriptor_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    // The bytes the file holds, from its start.
    int64_t fileSize_ = 0;
    // After ContinueIn: the first file holds the bytes before split_ (a
    // multiple of the window size), descriptor_ those from split_.
    int firstDescriptor_ = -1;
    int64_t split_ = 0;
    int64_t firstFileSize_ = 0;
    TWindow windows_[2];
    uint64_t uses_ = 0;
    // errno of the transfer the system refused since the last Read or Write
    // began (ENOMEM: no memory for a window); 0 while none was.
    int failure_ = 0;
};
