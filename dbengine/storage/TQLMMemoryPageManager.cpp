/*
 * Hands out page numbers from an allocation bit array and backs each number with an in-memory
 * buffer that pages borrow. AllocatePage takes the first free number the bit array reports, or the
 * number after the highest, and widens the bits by the growth step and the buffer list by at least
 * 50 when needed. Reads and writes check the bit first. SaveToStream and LoadFromStream move the
 * whole state in one pass, free pages' bytes included.
 */
#include "dbengine/storage/TQLMMemoryPageManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMStreams.h"

#include <algorithm>
#include <cstring>

// The stream stores the page size as a uint16.
static_assert(QLMMemoryDatabasePageSize <= 65535);

TQLMMemoryPageManager::TQLMMemoryPageManager() {
    SetPageGeometry(QLMMemoryDatabasePageSize, 0);
}

TQLMMemoryPageManager::~TQLMMemoryPageManager() {
    // Pages may still borrow the buffers: they go first.
    ReleaseAll();
}

// Every page must be freed first. As in the destructor, the base class's part runs before the
// buffers are cleared.
void TQLMMemoryPageManager::Destroy() {
    if (pageCount_ > 0)
        throw EQLMException(20023, "Index pages are not released");
    TQLMPageManager::Destroy();
    buffers_.clear();
}

// Numbers below 0 or past the bit count are not allocated, so GetBit only sees numbers in range.
bool TQLMMemoryPageManager::IsAllocated(int32_t pageNo) const {
    return pageNo >= 0 && pageNo < bits_.BitCount() && bits_.GetBit(pageNo);
}

void TQLMMemoryPageManager::CheckAllocated(int32_t pageNo, int32_t code) const {
    if (!IsAllocated(pageNo))
        throw EQLMException(code, "Not released page is allocated");
}

void TQLMMemoryPageManager::GrowBuffers(int32_t pageNo) {
    if (static_cast<size_t>(pageNo) < buffers_.size())
        return;
    // Example: with 50 buffers, page 50 grows the list to 100 and page 120 grows it to 121. Page 0
    // on an empty list gives 50.
    size_t length = std::max(static_cast<size_t>(pageNo) + 1, buffers_.size() + 50);
    while (buffers_.size() < length)
        buffers_.emplace_back(PageSize(), true);
}

void TQLMMemoryPageManager::AllocatePage(TQLMPage& page) {
    int32_t pageNo;
    // A manager that never allocated has capacity 0 and highest 0 while page 0 is still free,
    // hence the special case. Otherwise, with no free bit, the next number is one past the
    // highest.
    if (!bits_.FindFirstBit(false, pageNo))
        pageNo = capacity_ == 0 ? 0 : highestPageNo_ + 1;
    if (pageNo >= capacity_) {
        capacity_ += growthStep_;
        bits_.SetBitCount(capacity_);
    }
    // A set bit means the bits and the count disagree, so it raises before the count and the
    // buffers change.
    if (bits_.GetBit(pageNo))
        throw EQLMException(20037, "Not released page is allocated");
    ++pageCount_;
    bits_.SetBit(pageNo, true);
    GrowBuffers(pageNo);
    highestPageNo_ = std::max(highestPageNo_, pageNo);
    page.PageNo = pageNo;
    page.BorrowBuffer(buffers_[pageNo].Bytes());
}

void TQLMMemoryPageManager::FreePage(int32_t pageNo) {
    // A number freed twice changes nothing, so the count stays right.
    if (!IsAllocated(pageNo))
        return;
    // The buffer keeps its content, and highestPageNo_ does not move.
    --pageCount_;
    bits_.SetBit(pageNo, false);
}

void TQLMMemoryPageManager::ReadPage(TQLMPage& page) {
    CheckAllocated(page.PageNo, 10392);
    page.BorrowBuffer(buffers_[page.PageNo].Bytes());
}

void TQLMMemoryPageManager::WritePage(TQLMPage& page) {
    CheckAllocated(page.PageNo, 10393);
    // A borrowed buffer is the slot itself; a resized page has its own.
    if (page.OwnsBuffer() && page.GetBuffer())
        std::memcpy(buffers_[page.PageNo].Get(), page.GetBuffer(), static_cast<size_t>(PageSize()));
}

void TQLMMemoryPageManager::LoadFromStream(TQLMStream& stream) {
    int32_t capacity, highest, growth, count;
    uint16_t pageSize, dataOffset;
    // Fields come in the order SaveToStream writes them, each with its own error code. Everything
    // goes into locals, and the members are assigned only after every page is read, so a failing
    // read leaves the numbers and buffers as they were.
    ReadBufferExact(&capacity, 4, stream, 10369);
    ReadBufferExact(&highest, 4, stream, 10370);
    ReadBufferExact(&growth, 4, stream, 10371);
    ReadBufferExact(&pageSize, 2, stream, 10372);
    ReadBufferExact(&dataOffset, 2, stream, 10373);
    ReadBufferExact(&count, 4, stream, 10374);
    TQLMBitsArray bits;
    bits.LoadFromStream(stream);
    // Damaged values must not allocate more than the stream holds, nor
    // leave numbers that point outside the buffers.
    int64_t left = stream.GetSize() - stream.Position();
    // Example: capacity 100 with page size 4096 needs 409,600 bytes left in the stream, and a
    // highest number of 100 or more is refused for that capacity.
    if (capacity < 0 || growth < 1 || pageSize == 0 || dataOffset >= pageSize ||
        int64_t{capacity} * pageSize > left || bits.BitCount() > capacity || highest < 0 ||
        (capacity > 0 && highest >= capacity))
        throw EQLMException::CreateFmt(
            10375,
            "Cannot read from stream. Position = %d, Stream size = %d, "
            "Block size = %d, Bytes Read = %d",
            {stream.Position(), stream.GetSize(), int64_t{capacity} * pageSize, 0});
    DropUnusedCachedPages();
    std::vector<TQLMMemoryBlock> buffers;
    buffers.reserve(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < capacity; ++i) {
        buffers.emplace_back(pageSize, true);
        ReadBufferExact(buffers.back().Get(), pageSize, stream, 10375);
    }
    // The bit count is widened to the capacity, as AllocatePage keeps it.
    bits.SetBitCount(capacity);
    capacity_ = capacity;
    highestPageNo_ = highest;
    growthStep_ = growth;
    SetPageGeometry(pageSize, dataOffset);
    pageCount_ = count;
    bits_ = std::move(bits);
    buffers_ = std::move(buffers);
}

void TQLMMemoryPageManager::SaveToStream(TQLMStream& stream) {
    uint16_t pageSize = static_cast<uint16_t>(PageSize());
    uint16_t dataOffset = static_cast<uint16_t>(PageDataOffset());
    WriteBufferExact(&capacity_, 4, stream, 10362);
    WriteBufferExact(&highestPageNo_, 4, stream, 10363);
    WriteBufferExact(&growthStep_, 4, stream, 10364);
    WriteBufferExact(&pageSize, 2, stream, 10365);
    WriteBufferExact(&dataOffset, 2, stream, 10366);
    WriteBufferExact(&pageCount_, 4, stream, 10367);
    bits_.SaveToStream(stream);
    TQLMMemoryBlock zeros;
    // The buffers can fall short of the capacity when the growth step is above the 50 buffers
    // GrowBuffers adds. Such pages are written from one shared block, allocated only once.
    for (int32_t i = 0; i < capacity_; ++i) {
        const void* buffer = nullptr;
        if (static_cast<size_t>(i) < buffers_.size()) {
            buffer = buffers_[i].Get();
        } else {
            if (!zeros)
                zeros = TQLMMemoryBlock(pageSize, true);
            buffer = zeros.Get();
        }
        WriteBufferExact(buffer, pageSize, stream, 10368);
    }
}
