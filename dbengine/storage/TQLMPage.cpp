/*
 * Handles a page's buffer from the engine's memory manager and keeps track of whether the page
 * owns it or borrows it. The page frees only a buffer it owns, and it swaps a borrowed one for an
 * owned one wherever it must clear or grow it. Header fields are read and written as little-endian
 * values at fixed offsets. The accessors do not check the buffer, so one must be in place before
 * any of them is called.
 */
#include "dbengine/storage/TQLMPage.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMPageManager.h"

#include <cstring>

TQLMPage::TQLMPage(TQLMPageManager* manager)
    : PageManager(manager), dataOffset_(manager->PageDataOffset()), pageSize_(manager->PageSize()) {
}

TQLMPage::~TQLMPage() {
    FreeBuffer();
}

void TQLMPage::InitHeader() {
    std::memcpy(buffer_, "ACSP", 4);
    PutLE<int32_t>(buffer_ + 4, 0);
    PutLE<int16_t>(buffer_ + QLMPageTypeOffset, 0);
    PutLE<int32_t>(buffer_ + QLMPageNextOffset, -1);
    PutLE<int32_t>(buffer_ + 14, 0);
    PutLE<int32_t>(buffer_ + 18, 0);
    PutLE<int32_t>(buffer_ + QLMPageOwnerOffset, -1);
    PutLE<int32_t>(buffer_ + 26, -1);
    PutLE<int16_t>(buffer_ + 30, 0);
}

// A buffer of its own is cleared instead: it holds page size bytes at least.
void TQLMPage::AllocateBuffer() {
    // Only an owned buffer is reused. A borrowed buffer is never cleared: the page takes fresh
    // memory of its own and leaves the lender's bytes alone.
    if (buffer_ && ownsBuffer_) {
        std::memset(buffer_, 0, static_cast<size_t>(pageSize_));
    } else {
        FreeBuffer();
        buffer_ = static_cast<uint8_t*>(MemoryManager().AllocMem(pageSize_));
        ownsBuffer_ = true;
    }
    InitHeader();
}

void TQLMPage::AllocateBufferForRead() {
    // An owned buffer is kept with its old bytes, since the read overwrites all of them.
    if (buffer_ && ownsBuffer_)
        return;
    FreeBuffer();
    buffer_ = static_cast<uint8_t*>(MemoryManager().GetMem(pageSize_));
    ownsBuffer_ = true;
}

void TQLMPage::FreeBuffer() {
    if (buffer_ && ownsBuffer_)
        MemoryManager().FreeAndNillMem(buffer_);
    buffer_ = nullptr;
    // With no buffer the flag goes back to owned, so the next allocation takes fresh memory and
    // the destructor frees nothing.
    ownsBuffer_ = true;
}

void TQLMPage::BorrowBuffer(uint8_t* buffer) {
    // A buffer the page owned is freed first. A borrowed buffer is never freed by this page.
    FreeBuffer();
    buffer_ = buffer;
    ownsBuffer_ = false;
}

void TQLMPage::Resize(int32_t newSize) {
    if (!buffer_)
        throw EQLMException(20038, "Invalid page buffer. Buffer is Nil");
    if (newSize < pageSize_)
        throw EQLMException(20039, "Invalid page modification");
    if (ownsBuffer_) {
        MemoryManager().ReallocMem(buffer_, newSize);
        return;
    }
    // Only the first page size bytes are copied from the borrowed buffer. The lender's buffer
    // stays untouched and is no longer referenced.
    auto* copy = static_cast<uint8_t*>(MemoryManager().AllocMem(newSize));
    std::memcpy(copy, buffer_, static_cast<size_t>(pageSize_));
    buffer_ = copy;
    ownsBuffer_ = true;
}

void TQLMPage::ReloadIfChanged() {
    int32_t counter = PageManager->GetStateCounter();
    // For example, a page read at counter 5 is read again once the manager reaches 6, and then it
    // records 6.
    if (counter == StateCounter)
        return;
    PageManager->ReadPage(*this);
    // The counter is stored only after a successful read, so a failed read leaves it old and the
    // next call tries again.
    StateCounter = counter;
}

int16_t TQLMPage::PageType() const {
    return GetLE<int16_t>(buffer_ + QLMPageTypeOffset);
}

void TQLMPage::SetPageType(int16_t type) {
    PutLE<int16_t>(buffer_ + QLMPageTypeOffset, type);
}

int32_t TQLMPage::NextPageNo() const {
    return GetLE<int32_t>(buffer_ + QLMPageNextOffset);
}

void TQLMPage::SetNextPageNo(int32_t pageNo) {
    PutLE<int32_t>(buffer_ + QLMPageNextOffset, pageNo);
}

int32_t TQLMPage::Owner() const {
    return GetLE<int32_t>(buffer_ + QLMPageOwnerOffset);
}

void TQLMPage::SetOwner(int32_t owner) {
    PutLE<int32_t>(buffer_ + QLMPageOwnerOffset, owner);
}
