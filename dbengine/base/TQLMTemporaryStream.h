#pragma once

#include "dbengine/base/TQLMChunkedMemoryStream.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMMemoryFileStream.h"

#include <memory>

// A stream that stays in memory until a write would make it larger than the
// spill limit (1 MB unless the owner asks for another), then moves itself
// into a temporary file (CreateTemporaryFile) for the rest of its life. In
// memory it grows in chunks, so that a large limit costs no copies of what
// it holds; past kMemoryFileFrom bytes (under a larger limit) it moves into
// a file in the system's memory (TQLMMemoryFileStream), where the system
// gives one, so that its bytes cost the process no fresh pages. Neither file
// has a name: each goes with the stream, or with the process however it ends.
//
// Once in the file, the stream keeps its position and size itself: asking
// for them or seeking costs no system call, and a read or write moves the
// file's own position first only when it is not where the stream stands.
// Under a larger limit than the default the stream is a table's BLOB file,
// written and read a value of a few hundred bytes at a time: there it reads
// and writes its file through two kept windows (TQLMWindowedFileStream), as
// its memory file did, one system call for many values instead of one or
// two for each. A memory file keeps the bytes it holds then, and the spill
// file takes only what follows: the spill copies a window at most.
class TQLMTemporaryStream : public TQLMStream {
public:
    static constexpr int32_t kSpillLimit = 1048576;
    static constexpr int32_t kMemoryFileFrom = 1048576;

    // A limit above what a memory stream holds (2 GB) is lowered to it.
    explicit TQLMTemporaryStream(int64_t spillLimit = kSpillLimit);
    ~TQLMTemporaryStream() override;

    int64_t GetSize() override {
        TQLMStream* served = Served();
        return served ? served->GetSize() : size_;
    }
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t count) override;
    // Spills first when size + count exceeds the limit; a file that cannot be
    // created raises 10104 and the stream stays in memory with its data.
    int32_t Write(const void* buffer, int32_t count) override;
    // In the file a position before the start is refused (-1), as the file
    // refuses it.
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override;

    std::string FailureCause() const override;
    bool InMemory() const noexcept { return memory_ != nullptr || memoryFile_ != nullptr; }
    // Whether the bytes moved into a file in the system's memory.
    bool InMemoryFile() const noexcept { return memoryFile_ != nullptr; }
    // In memory or in windows: the bytes at `position` to be read in place,
    // as TQLMChunkedMemoryStream::Span (in a window: until the next call on
    // the stream); nullptr otherwise.
    const uint8_t* Span(int64_t position, int64_t count) noexcept {
        if (TQLMWindowedFileStream* windowed = Windowed())
            return windowed->Span(position, count);
        return memory_ ? memory_->Span(position, count) : nullptr;
    }
    // In memory or in windows, where a write of `count` bytes would neither
    // spill nor move the bytes: the place to fill, as
    // TQLMChunkedMemoryStream::WriteSpan; nullptr otherwise (the bytes are
    // then written).
    uint8_t* WriteSpan(int32_t count) {
        if (memoryFile_)
            return memoryFile_->GetSize() + count <= spillLimit_ ? memoryFile_->WriteSpan(count)
                                                                 : nullptr;
        if (spillWindows_)
            return spillWindows_->WriteSpan(count);
        return memory_ && !MovesIntoMemoryFile(count) && memory_->GetSize() + count <= spillLimit_
                   ? memory_->WriteSpan(count)
                   : nullptr;
    }
    // Whether the stream spilled into a file that it reads and writes
    // through windows.
    bool InSpillWindows() const noexcept { return spillWindows_ != nullptr; }
    // The temporary file once spilled; nullptr before.
    const TQLMFileStream* File() const noexcept { return file_.get(); }

private:
    TQLMStream& Memory() const {
        return memoryFile_ ? static_cast<TQLMStream&>(*memoryFile_) : *memory_;
    }
    TQLMWindowedFileStream* Windowed() const noexcept {
        return memoryFile_ ? memoryFile_.get() : spillWindows_.get();
    }
    // The stream that answers every call itself (memory, memory file or the
    // spill file's windows); nullptr where the file is read and written
    // directly.
    TQLMStream* Served() const noexcept {
        if (InMemory())
            return &Memory();
        return spillWindows_.get();
    }
    // Whether a write of `count` bytes in memory would first move them into
    // a memory file.
    bool MovesIntoMemoryFile(int32_t count) const;
    void MoveIntoMemoryFile();
    void Spill();
    // Within Spill: the memory file goes on in `file`, through its windows.
    void KeepMemoryFile(TQLMFileStream& file);
    // Moves the file's position to the stream's before a transfer; false
    // when the file refuses.
    bool PlaceFile();

    int64_t spillLimit_;
    std::unique_ptr<TQLMChunkedMemoryStream> memory_;
    std::unique_ptr<TQLMMemoryFileStream> memoryFile_;
    bool memoryFileRefused_ = false;
    std::unique_ptr<TQLMFileStream> file_;
    // Over file_'s descriptor; goes before it.
    std::unique_ptr<TQLMWindowedFileStream> spillWindows_;
    // In the file without windows: the stream's position and size, and
    // where the file's own position stands (-1: not known).
    int64_t position_ = 0;
    int64_t size_ = 0;
    int64_t filePosition_ = -1;
};
