/*
 * Routes each page by its number: pages below the memory limit go to the inner memory manager, and
 * the rest are read and written whole at n × page size in a temporary file made on first need. The
 * allocation bits, the allocated count and the high-water mark handedOut_ decide which numbers are
 * valid, and reading or writing an unallocated number raises. Saving and loading use one field
 * order.
 */
#include "dbengine/storage/TQLMTemporaryPageManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMMemoryManager.h"

#include <algorithm>

// PageSize is saved as a uint16, so it must fit in one.
static_assert(QLMTemporaryDatabasePageSize <= 65535);

TQLMTemporaryPageManager::TQLMTemporaryPageManager(int32_t memoryPageLimit)
    : inner_(std::make_unique<TQLMMemoryPageManager>()) {
    SetPageGeometry(QLMTemporaryDatabasePageSize, 0);
    // A negative limit takes a tenth of the available memory in pages; for example, 40,960,000
    // bytes with 4096-byte pages give 1000.
    memoryPageLimit_ = memoryPageLimit >= 0
                           ? memoryPageLimit
                           : MemoryManager().GetAvailableMemory() / 10 / PageSize();
}

TQLMTemporaryPageManager::~TQLMTemporaryPageManager() {
    ReleaseAll();
}

// Refuses while any page is still allocated; the file goes only after the base teardown.
void TQLMTemporaryPageManager::Destroy() {
    if (pageCount_ > 0)
        throw EQLMException(20036, "Index pages are not released");
    TQLMPageManager::Destroy();
    file_.reset();
}

TQLMFileStream& TQLMTemporaryPageManager::File() {
    if (!file_)
        file_ = CreateTemporaryFile();
    return *file_;
}

int64_t TQLMTemporaryPageManager::FilePosition(int32_t pageNo) const {
    // Widened before multiplying: page 300,000 at 8192 bytes is 2,457,600,000, which is beyond
    // int32.
    return int64_t{pageNo} * PageSize();
}

bool TQLMTemporaryPageManager::IsAllocated(int32_t pageNo) const {
    // A number outside the bit array counts as unallocated rather than being read past the array's
    // end.
    return pageNo >= 0 && pageNo < bits_.BitCount() && bits_.GetBit(pageNo);
}

void TQLMTemporaryPageManager::CheckAllocated(int32_t pageNo, int32_t code) const {
    if (!IsAllocated(pageNo))
        throw EQLMException(code, "Not released page is allocated");
}

void TQLMTemporaryPageManager::AllocatePage(TQLMPage& page) {
    // The inner manager may reuse a freed number, so the high-water mark moves only when it hands
    // out one at or past the mark.
    if (handedOut_ < memoryPageLimit_) {
        inner_->AllocatePage(page);
        int32_t pageNo = page.PageNo;
        if (pageNo >= handedOut_) {
            handedOut_ = pageNo + 1;
            bits_.SetBitCount(handedOut_);
        }
        bits_.SetBit(pageNo, true);
        ++pageCount_;
        return;
    }
    // Past the limit, numbers are taken in order and never reused; the file grows to the page's
    // end so that the page's slot exists before any write.
    int32_t pageNo = handedOut_;
    File().SetSize(FilePosition(pageNo + 1));
    ++handedOut_;
    bits_.SetBitCount(handedOut_);
    bits_.SetBit(pageNo, true);
    ++pageCount_;
    page.PageNo = pageNo;
    if (!page.GetBuffer() || !page.OwnsBuffer())
        page.AllocateBuffer();
}

// Unknown or already freed numbers are ignored, which keeps pageCount_ matching the set bits.
void TQLMTemporaryPageManager::FreePage(int32_t pageNo) {
    if (!IsAllocated(pageNo))
        return;
    --pageCount_;
    bits_.SetBit(pageNo, false);
    // File pages keep their space; only memory pages go back to the inner manager.
    if (pageNo < memoryPageLimit_)
        inner_->FreePage(pageNo);
}

void TQLMTemporaryPageManager::ReadPage(TQLMPage& page) {
    CheckAllocated(page.PageNo, 10396);
    if (page.PageNo < memoryPageLimit_) {
        inner_->ReadPage(page);
        return;
    }
    // A file page is read into a buffer the page owns, which is allocated when the page has none.
    if (!page.GetBuffer() || !page.OwnsBuffer())
        page.AllocateBuffer();
    SetPositionExact(File(), 10396, FilePosition(page.PageNo));
    ReadBufferExact(page.GetBuffer(), PageSize(), File(), 10396);
}

void TQLMTemporaryPageManager::WritePage(TQLMPage& page) {
    CheckAllocated(page.PageNo, 10397);
    if (page.PageNo < memoryPageLimit_) {
        inner_->WritePage(page);
        return;
    }
    SetPositionExact(File(), 10397, FilePosition(page.PageNo));
    WriteBufferExact(page.GetBuffer(), PageSize(), File(), 10397);
}

void TQLMTemporaryPageManager::LoadFromStream(TQLMStream& stream) {
    DropUnusedCachedPages();
    inner_->LoadFromStream(stream);
    bits_.LoadFromStream(stream);
    int32_t count;
    uint16_t pageSize, dataOffset;
    int64_t length;
    // Read straight into the members, in SaveToStream's order.
    ReadBufferExact(&handedOut_, 4, stream, 11202);
    ReadBufferExact(&memoryPageLimit_, 4, stream, 11203);
    ReadBufferExact(&pageSize, 2, stream, 11204);
    ReadBufferExact(&dataOffset, 2, stream, 11205);
    ReadBufferExact(&count, 4, stream, 11206);
    ReadBufferExact(&length, 8, stream, 11207);
    // Checked before copying, so a damaged length cannot make the copy read past the stream's end.
    if (pageSize == 0 || dataOffset >= pageSize || length < 0 ||
        length > stream.GetSize() - stream.Position())
        throw EQLMException::CreateFmt(11207,
                                       "Cannot read from stream. Position = %d, Stream size = %d, "
                                       "Block size = %d, Bytes Read = %d",
                                       {stream.Position(), stream.GetSize(), length, 0});
    SetPageGeometry(pageSize, dataOffset);
    pageCount_ = count;
    if (length == 0)
        return;
    TQLMFileStream& file = File();
    // Truncated first so that bytes of an older file do not outlive the loaded length.
    file.SetSize(0);
    file.SetPosition(0);
    // For example, a length of 2.5 MiB is copied in pieces of 1, 1 and 0.5 MiB.
    TQLMMemoryBlock block(static_cast<int32_t>(std::min<int64_t>(length, 1 << 20)));
    for (int64_t copied = 0; copied < length;) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(block.Size(), length - copied));
        ReadBufferExact(block.Get(), piece, stream, 11207);
        WriteBufferExact(block.Get(), piece, file, 11207);
        copied += piece;
    }
}

void TQLMTemporaryPageManager::SaveToStream(TQLMStream& stream) {
    inner_->SaveToStream(stream);
    bits_.SaveToStream(stream);
    uint16_t pageSize = static_cast<uint16_t>(PageSize());
    uint16_t dataOffset = static_cast<uint16_t>(PageDataOffset());
    // With no file made yet, the length is saved as 0 and no bytes follow.
    int64_t length = file_ ? file_->GetSize() : 0;
    WriteBufferExact(&handedOut_, 4, stream, 11196);
    WriteBufferExact(&memoryPageLimit_, 4, stream, 11197);
    WriteBufferExact(&pageSize, 2, stream, 11198);
    WriteBufferExact(&dataOffset, 2, stream, 11199);
    WriteBufferExact(&pageCount_, 4, stream, 11200);
    WriteBufferExact(&length, 8, stream, 11201);
    if (length == 0)
        return;
    // Rewound because page reads and writes leave the position anywhere.
    file_->SetPosition(0);
    TQLMMemoryBlock block(static_cast<int32_t>(std::min<int64_t>(length, 1 << 20)));
    for (int64_t copied = 0; copied < length;) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(block.Size(), length - copied));
        ReadBufferExact(block.Get(), piece, *file_, 11201);
        WriteBufferExact(block.Get(), piece, stream, 11201);
        copied += piece;
    }
}
