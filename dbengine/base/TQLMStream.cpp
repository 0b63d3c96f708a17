/*
 * Gives the base stream its generic size query, its progress reports and its block-wise copies.
 * SaveToStream and LoadFromStreamRange share one pattern. A position keeper puts both streams back
 * when its scope ends, also when an exception is thrown. The copy moves at most blockSize_ bytes
 * at a time through one buffer. DoProgress reports after each piece and lets the handler set
 * cancel_. The final 100 percent is reported only for a copy that was not cancelled, and only
 * after the positions are back.
 */
#include "dbengine/base/TQLMStream.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMMemoryBlock.h"

#include <algorithm>

namespace {

// Puts both streams back where they were, whatever happens during a copy.
class TPositionKeeper {
public:
    // Positions are captured here, so the keeper must exist before the copy's first seek.
    TPositionKeeper(TQLMStream& a, TQLMStream& b)
        : a_(a), b_(b), aPos_(a.Position()), bPos_(b.Position()) {}
    ~TPositionKeeper() {
        a_.SetPosition(aPos_);
        b_.SetPosition(bPos_);
    }

private:
    TQLMStream& a_;
    TQLMStream& b_;
    int64_t aPos_;
    int64_t bPos_;
};

} // namespace

// Learns the size by seeking to the end, then returns to the saved position. Streams that know
// their size, such as TQLMSpanStream, override it.
int64_t TQLMStream::GetSize() {
    int64_t position = Position();
    int64_t size = Seek(0, TQLMSeekOrigin::End);
    SetPosition(position);
    return size;
}

void TQLMStream::DoProgress(double percent) {
    if (OnProgress)
        OnProgress(this, percent, cancel_);
}

void TQLMStream::SaveToStream(TQLMStream& destination) {
    // With a block size of 0 every piece would be 0 bytes and the loop would never advance.
    if (blockSize_ == 0)
        throw EQLMException(10418, "Stream block size = 0 is not allowed");
    {
        TPositionKeeper keep(*this, destination);
        SetPosition(0);
        // The flag is reset for each copy, so a cancellation left over from an earlier copy does
        // not stop this one.
        cancel_ = false;
        DoProgress(0);
        int64_t size = GetSize();
        TQLMMemoryBlock buffer(blockSize_);
        int64_t copied = 0;
        while (copied < size) {
            // Example: 250000 bytes in the default 102400-byte blocks copy as 102400, 102400, then
            // 45200.
            int32_t piece = static_cast<int32_t>(std::min<int64_t>(blockSize_, size - copied));
            ReadBufferExact(buffer.Get(), piece, *this, 10146);
            WriteBufferExact(buffer.Get(), piece, destination, 10147);
            copied += piece;
            DoProgress(static_cast<double>(copied) / static_cast<double>(size) * 100.0);
            if (cancel_)
                break;
        }
    }
    if (!cancel_)
        DoProgress(100);
}

void TQLMStream::LoadFromStream(TQLMStream& source) {
    // The whole source is the range from 0 to its size.
    LoadFromStreamRange(source, 0, source.GetSize());
}

void TQLMStream::LoadFromStreamRange(TQLMStream& source, int64_t offset, int64_t size) {
    if (blockSize_ == 0)
        throw EQLMException(10419, "Stream block size = 0 is not allowed");
    {
        TPositionKeeper keep(*this, source);
        source.SetPosition(offset);
        // This stream is emptied and then written from its start, so its old content is replaced
        // rather than overwritten in part.
        SetSize(0);
        SetPosition(0);
        cancel_ = false;
        DoProgress(0);
        int64_t sourceSize = source.GetSize();
        int64_t end = offset + size;
        TQLMMemoryBlock buffer(blockSize_);
        while (source.Position() < end) {
            int32_t piece =
                static_cast<int32_t>(std::min<int64_t>(blockSize_, end - source.Position()));
            ReadBufferExact(buffer.Get(), piece, source, 10148);
            WriteBufferExact(buffer.Get(), piece, *this, 10149);
            // The percent counts from the source's start over its whole size, not over the range.
            // Example: a range of 100 bytes at offset 100 in a 1000-byte source reports 20 after
            // its one piece.
            DoProgress(static_cast<double>(source.Position()) / static_cast<double>(sourceSize) *
                       100.0);
            if (cancel_)
                break;
        }
    }
    if (!cancel_)
        DoProgress(100);
}
