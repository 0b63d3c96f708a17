/*
 * Serves a byte stream held in one file, or in two after ContinueIn, through two windows of
 * kWindowSize bytes kept in memory. Read, Write, Span and WriteSpan each round a position down
 * with WindowStart and get that window from WindowAt. WindowAt reuses the less recently used of
 * the two windows, but only after WriteBack has saved its changes. PlaceOf turns a window start
 * into a descriptor, an offset and a reference to that file's tracked size; WriteBack raises that
 * size and WindowAt reads it to know how many bytes can be loaded. size_ and position_ belong to
 * the stream and may run ahead of the files until changed windows go back.
 */
#include "dbengine/base/TQLMWindowedFileStream.h"

#include "dbengine/base/QLMWholeTransfers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {
// Caps both the stream size and the end of any write, so positions stay within int32 as the Read
// and Write counts do.
constexpr int64_t kWindowedMaxSize = std::numeric_limits<int32_t>::max();

// Rounds down to a multiple of the window size: 70000 gives 65536, and 65535 gives 0.
int64_t WindowStart(int64_t position) {
    return position / TQLMWindowedFileStream::kWindowSize * TQLMWindowedFileStream::kWindowSize;
}
} // namespace

// Writes only the part of the window that lies within the stream size. With size_ 100000 and a
// window at 65536, count is 34464. When the size has dropped below the window's start, nothing is
// written and Changed is still cleared. On failure Changed stays set, so a later call tries again.
bool TQLMWindowedFileStream::WriteBack(TWindow& window) noexcept {
    if (!window.Changed)
        return true;
    const int64_t count = std::min<int64_t>(kWindowSize, size_ - window.Start);
    if (count > 0) {
        const TPlace place = PlaceOf(window.Start);
        if (!QLMWholeTransfers::WriteAt(place.Descriptor, window.Bytes.Bytes(), count,
                                        place.Offset)) {
            failure_ = errno;
            return false;
        }
        // FileSize refers to firstFileSize_ or fileSize_, so this records how far that file now
        // reaches even though the TPlace itself is const.
        place.FileSize = std::max(place.FileSize, place.Offset + count);
    }
    window.Changed = false;
    return true;
}

// Returns a hit at once and stamps it as used. Otherwise it takes the window with the smallest
// LastUse; on a tie this is the earlier one, since the comparison is strict.
TQLMWindowedFileStream::TWindow* TQLMWindowedFileStream::WindowAt(int64_t start) noexcept {
    TWindow* taken = &windows_[0];
    for (TWindow& window : windows_) {
        if (window.Start == start) {
            window.LastUse = ++uses_;
            return &window;
        }
        if (window.LastUse < taken->LastUse)
            taken = &window;
    }
    // A failed write-back leaves the chosen window holding its old bytes, still marked changed.
    if (!WriteBack(*taken))
        return nullptr;
    try {
        // Memory is allocated the first time a window is used and kept after that. A throwing
        // allocation is reported as ENOMEM.
        if (!taken->Bytes)
            taken->Bytes = TQLMMemoryBlock(kWindowSize);
    } catch (...) {
        failure_ = ENOMEM;
        return nullptr;
    }
    // Cleared before the read, so that a failed read leaves the window holding no stream bytes
    // rather than stale ones labelled with the new start.
    taken->Start = -1;
    const TPlace place = PlaceOf(start);
    // Loads only what the file holds. If the file holds 70000 bytes and start is 65536, held is
    // 4464, and the rest of the window keeps whatever it held before. When held is 0 or less,
    // nothing is read.
    const int64_t held = std::min<int64_t>(kWindowSize, place.FileSize - place.Offset);
    if (held > 0 &&
        !QLMWholeTransfers::ReadAt(place.Descriptor, taken->Bytes.Bytes(), held, place.Offset)) {
        failure_ = errno;
        return nullptr;
    }
    taken->Start = start;
    taken->LastUse = ++uses_;
    return taken;
}

// Truncates files only when they shrink and never extends them. If ftruncate fails, the tracked
// file size is left as it was. With split_ 131072, a size of 140000 cuts the second file to 8928
// bytes.
void TQLMWindowedFileStream::SetSize(int64_t size) {
    size = std::clamp<int64_t>(size, 0, kWindowedMaxSize);
    if (size < split_) {
        if (size < firstFileSize_ && ftruncate(firstDescriptor_, size) == 0)
            firstFileSize_ = size;
        if (fileSize_ > 0 && ftruncate(descriptor_, 0) == 0)
            fileSize_ = 0;
    } else if (size - split_ < fileSize_ && ftruncate(descriptor_, size - split_) == 0) {
        fileSize_ = size - split_;
    }
    // Windows are dropped without write-back only at size 0. At other sizes, WriteBack's clamp to
    // size_ keeps bytes past the end out of the files.
    if (size == 0)
        for (TWindow& window : windows_) {
            window.Start = -1;
            window.Changed = false;
        }
    size_ = size;
    position_ = std::min(position_, size_);
}

int32_t TQLMWindowedFileStream::Read(void* buffer, int32_t count) {
    failure_ = 0;
    if (count < 1 || position_ < 0 || position_ >= size_)
        return 0;
    // Limited to the bytes before the size, so a read at 99990 of a stream of 100000 returns at
    // most 10.
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
    auto* to = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < n) {
        const int64_t start = WindowStart(position_);
        TWindow* window = WindowAt(start);
        if (window == nullptr)
            break;
        // The run stops at the window's end. For example, position 65000 with 1000 requested
        // copies 536 here and then 464 from the window at 65536.
        const int64_t run = std::min<int64_t>(start + kWindowSize - position_, n - done);
        std::memcpy(to + done, window->Bytes.Bytes() + (position_ - start),
                    static_cast<size_t>(run));
        done += static_cast<int32_t>(run);
        position_ += run;
    }
    return done;
}

int32_t TQLMWindowedFileStream::Write(const void* buffer, int32_t count) {
    failure_ = 0;
    // A write that would end past the cap is refused as a whole and returns 0. A refused transfer
    // partway through returns the bytes copied so far.
    if (count < 1 || position_ < 0 || position_ + count > kWindowedMaxSize)
        return 0;
    const auto* from = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const int64_t start = WindowStart(position_);
        TWindow* window = WindowAt(start);
        if (window == nullptr)
            break;
        const int64_t run = std::min<int64_t>(start + kWindowSize - position_, count - done);
        std::memcpy(window->Bytes.Bytes() + (position_ - start), from + done,
                    static_cast<size_t>(run));
        window->Changed = true;
        done += static_cast<int32_t>(run);
        position_ += run;
        // The size grows with each run, so bytes already copied count even if a later window
        // cannot be loaded.
        size_ = std::max(size_, position_);
    }
    return done;
}

// Empty while failure_ is 0.
std::string TQLMWindowedFileStream::FailureCause() const {
    return failure_ != 0 ? std::strerror(failure_) : std::string();
}

// The result may be negative or past the size. Read, Write and WriteSpan check for this
// themselves.
int64_t TQLMWindowedFileStream::Seek(int64_t offset, TQLMSeekOrigin origin) {
    position_ = SeekedPosition(position_, size_, offset, origin);
    return position_;
}

const uint8_t* TQLMWindowedFileStream::Span(int64_t position, int64_t count) noexcept {
    if (count < 1 || position < 0 || position > size_ - count)
        return nullptr;
    const int64_t start = WindowStart(position);
    // Refuses a span that crosses a window boundary, since the two windows are not adjacent in
    // memory.
    if (position + count > start + kWindowSize)
        return nullptr;
    TWindow* window = WindowAt(start);
    // The pointer stays valid only while this window is not reused, which the next WindowAt call
    // may do.
    return window != nullptr ? window->Bytes.Bytes() + (position - start) : nullptr;
}

uint8_t* TQLMWindowedFileStream::WriteSpan(int32_t count) noexcept {
    if (count < 1 || position_ < 0 || position_ + count > kWindowedMaxSize)
        return nullptr;
    const int64_t start = WindowStart(position_);
    // Like Span, refuses a span that crosses into the next window.
    if (position_ + count > start + kWindowSize)
        return nullptr;
    TWindow* window = WindowAt(start);
    if (window == nullptr)
        return nullptr;
    uint8_t* to = window->Bytes.Bytes() + (position_ - start);
    // Marked as changed before the caller fills the bytes, so the next write-back includes them.
    window->Changed = true;
    position_ += count;
    size_ = std::max(size_, position_);
    return to;
}

bool TQLMWindowedFileStream::ContinueIn(int descriptor) noexcept {
    if (firstDescriptor_ >= 0)
        return false;
    const int64_t split = WindowStart(size_);
    // The window at the split comes in whole and goes out to the new file;
    // the others go out to this one first.
    if (size_ > split) {
        // Loaded before the truncation below, while the old file still holds these bytes. Marking
        // it changed makes its later write-back go to the new file, because PlaceOf will map it
        // there once split_ is set.
        TWindow* last = WindowAt(split);
        if (last == nullptr)
            return false;
        last->Changed = true;
    }
    for (TWindow& window : windows_)
        if (window.Start < split && !WriteBack(window))
            return false;
    // Bytes of this file from the split on are not read again.
    if (fileSize_ > split && ftruncate(descriptor_, split) == 0)
        fileSize_ = split;
    firstDescriptor_ = descriptor_;
    // Capped at split so that it stays right even when the ftruncate above failed.
    firstFileSize_ = std::min(fileSize_, split);
    split_ = split;
    descriptor_ = descriptor;
    fileSize_ = 0;
    return true;
}
