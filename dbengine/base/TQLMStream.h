#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class TQLMStream;

enum class TQLMSeekOrigin { Beginning, Current, End };

// Called during long copies with the progress in percent; setting `cancel`
// stops the copy after the current piece.
using TQLMStreamProgressEvent =
    std::function<void(TQLMStream* sender, double percent, bool& cancel)>;

// Base of the engine's streams: a byte stream with a block size for
// block-wise copies, a progress event that can cancel them, and a lock.
class TQLMStream {
public:
    static constexpr int32_t kDefaultBlockSize = 102400;

    TQLMStream() = default;
    TQLMStream(const TQLMStream&) = delete;
    TQLMStream& operator=(const TQLMStream&) = delete;
    virtual ~TQLMStream() = default;

    virtual int64_t GetSize();
    virtual void SetSize(int64_t size) = 0;
    // Read and Write return the number of bytes moved; a failure moves 0.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int64_t Seek(int64_t offset, TQLMSeekOrigin origin) = 0;

    // The system's reason for the last read, write or seek the stream's
    // file refused ("" where none is known), for the error that reports it.
    virtual std::string FailureCause() const { return {}; }

    int64_t Position() { return Seek(0, TQLMSeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, TQLMSeekOrigin::Beginning); }

    // The stream's own re-entrant lock, for owners that share a stream.
    virtual void Lock() { lock_.lock(); }
    virtual void Unlock() { lock_.unlock(); }

    int32_t BlockSize() const noexcept { return blockSize_; }
    void SetBlockSize(int32_t size) noexcept { blockSize_ = size; }
    TQLMStreamProgressEvent OnProgress;

    // Copies the whole of this stream, from its start, to `destination` at its
    // current position, one block at a time. Both positions are restored
    // afterwards, also after a failure. A cancelled copy keeps what it wrote.
    void SaveToStream(TQLMStream& destination);
    // Replaces this stream's contents by the whole of `source`.
    void LoadFromStream(TQLMStream& source);
    // Replaces this stream's contents by `size` bytes of `source` from `offset`.
    void LoadFromStreamRange(TQLMStream& source, int64_t offset, int64_t size);
    void DoProgress(double percent);

protected:
    // Where a seek from `position` in a stream of `size` bytes leads.
    static int64_t SeekedPosition(int64_t position, int64_t size, int64_t offset,
                                  TQLMSeekOrigin origin) noexcept {
        switch (origin) {
        case TQLMSeekOrigin::Beginning:
            return offset;
        case TQLMSeekOrigin::Current:
            return position + offset;
        case TQLMSeekOrigin::End:
            break;
        }
        return size + offset;
    }

private:
    std::recursive_mutex lock_;
    int32_t blockSize_ = kDefaultBlockSize;
    bool cancel_ = false;
};
