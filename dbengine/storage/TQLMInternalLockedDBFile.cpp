/*
 * Creates, opens and deletes fixed-size chains of pages through the disk page manager, reading and
 * writing page buffers directly. CreateFile and OpenFile both end with the object open: first page
 * number, size and the chain's page list are set, and DeleteFile later frees that list. Every
 * chain page carries the page type, owner and next-page link. Only the first page's data area
 * carries the internal file header, which OpenFile checks for its signature and size.
 */
#include "dbengine/storage/TQLMInternalLockedDBFile.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMPageCipher.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMInternalFileHeader.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMPage.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

TQLMInternalLockedDBFile::TQLMInternalLockedDBFile(TQLMDiskPageManager& pageManager,
                                                   uint16_t pageType)
    : pageManager_(pageManager), pageType_(pageType) {}

// The data area must be larger than the internal file header, or the first page could hold no file
// bytes. A page manager whose data size is too small makes every create and open fail with 10654.
int32_t TQLMInternalLockedDBFile::Capacity() const {
    int32_t capacity = pageManager_.PageDataSize();
    if (capacity <= QLMInternalFileHeaderSize)
        throw EQLMException::CreateFmt(
            10654, "Error - page size = %d is too small for internal files, page type = %d",
            {pageManager_.PageSize(), pageType_});
    return capacity;
}

// The header area and the data area go to the file as two pieces, and are
// read back the same way: each is enciphered on its own.
void TQLMInternalLockedDBFile::WriteChainPage(int32_t pageNo, int32_t nextPageNo, int32_t owner,
                                              int64_t fileSize) {
    // With encryption the buffer starts as random bytes, so any part of the data area the header
    // does not cover is random rather than zero. The page header is zeroed over them next.
    std::vector<uint8_t> page(static_cast<size_t>(pageManager_.PageSize()));
    if (pageManager_.Encrypted())
        FillRandomBytes(page.data(), page.size());
    std::memset(page.data(), 0, QLMPageHeaderSize);
    std::memcpy(page.data(), "ACSP", 4);
    PutLE<int16_t>(&page[QLMPageTypeOffset], static_cast<int16_t>(pageType_));
    PutLE<int32_t>(&page[QLMPageOwnerOffset], owner);
    PutLE<int32_t>(&page[QLMPageNextOffset], nextPageNo);
    // Only the first page is passed a size (CreateFile passes -1 for the others), so only it gets
    // the internal file header.
    if (fileSize >= 0)
        WriteInternalFileHeader(&page[QLMPageHeaderSize], static_cast<int32_t>(fileSize));
    pageManager_.WritePageBuffer(page.data(), pageNo, QLMPageHeaderSize, -QLMPageHeaderSize);
    pageManager_.WritePageBuffer(&page[QLMPageHeaderSize], pageNo, Capacity(), 0);
}

int64_t TQLMInternalLockedDBFile::CreateFile(int64_t size, int32_t owner) {
    int32_t capacity = Capacity();
    // The header keeps the size in 32 bits, and a file of no bytes could not
    // be opened again.
    if (size < 1 || size > std::numeric_limits<int32_t>::max() - QLMInternalFileHeaderSize)
        throw EQLMException::CreateFmt(10655, "Error - invalid file size = %d", {size});
    int64_t pageCount = InternalFilePageCount(size, capacity);
    TQLMIntegerArray pages(0, 100);
    // The first page is allocated before the loop and each next page one step ahead, so every page
    // is written once with its final next link, and the last one gets -1. For a pageCount of 3
    // with pages A, B, C: A holds the size and points at B, B points at C, and C points at -1.
    int32_t pageNo = pageManager_.AllocatePageNo();
    for (int64_t i = 0; i < pageCount; ++i) {
        pages.Append(pageNo);
        int32_t next = i + 1 < pageCount ? pageManager_.AllocatePageNo() : -1;
        WriteChainPage(pageNo, next, owner, i == 0 ? size : -1);
        pageNo = next;
    }
    // The object's state changes only after all pages have been written.
    firstPageNo_ = pages[0];
    size_ = size;
    pageList_ = pages;
    return size;
}

void TQLMInternalLockedDBFile::OpenFile(int32_t firstPageNo) {
    // Pages 0-2 are the free-space maps, page 3 the system directory.
    if (firstPageNo < 4)
        throw EQLMException::CreateFmt(10697,
                                       "Error - cannot open internal file, type = %d, pageNo = %d",
                                       {pageType_, firstPageNo});
    int32_t capacity = Capacity();
    std::array<uint8_t, QLMPageHeaderSize> header{};
    std::vector<uint8_t> data(static_cast<size_t>(capacity));
    TQLMIntegerArray pages(0, 100);
    int64_t size = 0;
    int64_t expected = 0;
    // Each page's header is read for its type and next link. Only the first page's data area is
    // read, and from it come the size and the number of pages the chain must have.
    for (int32_t pageNo = firstPageNo; pageNo != -1;) {
        // A chain longer than its size needs loops or runs into other files.
        if (expected > 0 && pages.Count() >= expected)
            throw EQLMException::CreateFmt(
                10656, "Error - broken internal file chain, type = %d, first pageNo = %d",
                {pageType_, firstPageNo});
        pageManager_.ReadPageBuffer(header.data(), pageNo, QLMPageHeaderSize, -QLMPageHeaderSize);
        int16_t type = GetLE<int16_t>(&header[QLMPageTypeOffset]);
        if (type != pageType_)
            throw EQLMException::CreateFmt(
                10643, "Error - invalid page type = %d instead of %d, pageNo = %d",
                {type, pageType_, pageNo});
        // expected stays 0 until the first page has been read, which is why the length guard above
        // is skipped for that page.
        if (pages.Count() == 0) {
            pageManager_.ReadPageBuffer(data.data(), pageNo, capacity, 0);
            if (!HasInternalFileSignature(data.data()))
                throw EQLMException::CreateFmt(
                    10644, "Invalid signature = %s. Should be %s",
                    {std::string(reinterpret_cast<const char*>(data.data()), 4),
                     QLMInternalFileSignature});
            size = InternalFileSize(data.data());
            if (size <= 0)
                throw EQLMException::CreateFmt(10645, "Error - invalid file size = %d", {size});
            expected = InternalFilePageCount(size, capacity);
        }
        pages.Append(pageNo);
        pageNo = GetLE<int32_t>(&header[QLMPageNextOffset]);
    }
    // Here a chain that ends too early is rejected, while the guard in the loop catches one that
    // runs too long. For example, a size needing 3 pages whose second page links to -1 ends with 2
    // pages and throws 10657.
    if (pages.Count() != expected)
        throw EQLMException::CreateFmt(
            10657, "Error - broken internal file chain, type = %d, first pageNo = %d",
            {pageType_, firstPageNo});
    // Only a chain that passed every check replaces the object's state.
    firstPageNo_ = firstPageNo;
    size_ = size;
    pageList_ = pages;
}

void TQLMInternalLockedDBFile::DeleteFile() {
    if (!Opened())
        throw EQLMException::CreateFmt(
            10642, "Cannot perform this operation (%s) on closed internal file", {"DeleteFile"});
    // The pages are freed under the engine's own session, not a caller's.
    for (int32_t i = 0; i < pageList_.Count(); ++i)
        pageManager_.FreePageInSession(QLMInternalSessionID, pageList_[i]);
    pageList_.SetCount(0);
    firstPageNo_ = -1;
    size_ = 0;
}
