/*
 * Keeps a file of bytes in a chain of pages of one page type, each linked to the next by its next
 * page number, with -1 ending the chain. The first page starts with a header holding the file's
 * size. ReadFile copies the chain's bytes into buffer_, and WriteFile stores size_ bytes of
 * buffer_ back: it reuses the listed pages, frees those the data no longer needs and adds pages at
 * the end. pageList_ holds the chain's page numbers, and chainKnown_ says whether they match the
 * stored chain; WriteFile walks the chain first when they do not. Every walk throws after
 * ChainLimit pages, so a looping chain cannot run forever.
 */
#include "dbengine/storage/TQLMInternalDBFile.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/QLMInternalFileHeader.h"
#include "dbengine/storage/TQLMPageHold.h"

#include <algorithm>
#include <cstring>
#include <string>

TQLMInternalDBFile::TQLMInternalDBFile(TQLMPageManager& pageManager, uint8_t pageType,
                                       TQLMPageReloadCheck reloadCheck)
    : pageManager_(pageManager), pageType_(pageType), reloadCheck_(std::move(reloadCheck)) {}

void TQLMInternalDBFile::CheckOpened(const char* operation) const {
    if (!Opened())
        throw EQLMException::CreateFmt(
            30389, "Cannot perform this operation (%s) on closed internal file", {operation});
}

// The first page must hold the file header and at least one file byte, or a
// chain could never end.
int32_t TQLMInternalDBFile::Capacity() const {
    int32_t capacity = pageManager_.PageDataSize();
    if (capacity <= QLMInternalFileHeaderSize)
        throw EQLMException::CreateFmt(
            10661, "Error - page size = %d is too small for internal files, page type = %d",
            {pageManager_.PageSize(), pageType_});
    // Later pages use the whole capacity; only the first gives QLMInternalFileHeaderSize of it to
    // the header.
    return capacity;
}

int32_t TQLMInternalDBFile::ChainLimit() const {
    // A chain longer than the database's page count must loop or leave the database. The floor of
    // 1 still lets a walk read the first page when the count is 0.
    return std::max(pageManager_.GetPageCount(), 1);
}

// A page of another kind in the chain means a broken link: reading on would
// take foreign bytes for the file's.
void TQLMInternalDBFile::CheckChainPage(const TQLMPage& page, int32_t code) const {
    if (page.PageType() != pageType_)
        throw EQLMException::CreateFmt(code,
                                       "Error - invalid page type = %d instead of %d, pageNo = %d",
                                       {page.PageType(), pageType_, page.PageNo});
}

void TQLMInternalDBFile::CreateFile(int32_t sessionID, int32_t owner) {
    // Called only for its check: a page size too small for the header throws before any page is
    // added.
    Capacity();
    TQLMPageHold page(pageManager_, pageManager_.AddNewPage(sessionID));
    page->SetPageType(pageType_);
    page->SetOwner(owner);
    // With no next page and a header of size 0, the new page alone makes an empty file.
    page->SetNextPageNo(-1);
    WriteInternalFileHeader(page->GetData(), 0);
    int32_t pageNo = page->PageNo;
    page.Release();
    // OpenFile resets the list to this page and clears chainKnown_, which is why it is set again
    // after. keepLoaded_ keeps its earlier setting.
    OpenFile(pageNo, keepLoaded_);
    chainKnown_ = true;
}

void TQLMInternalDBFile::OpenFile(int32_t firstPageNo, bool keepLoaded) {
    // Pages 0-2 are the free-space maps.
    if (firstPageNo < 3)
        throw EQLMException::CreateFmt(10698,
                                       "Error - cannot open internal file, type = %d, pageNo = %d",
                                       {pageType_, firstPageNo});
    // Until a read or a walk, only the first page is listed. size_ 0 and loaded_ false make the
    // next ReadFile read the chain.
    firstPageNo_ = firstPageNo;
    pageList_.SetCount(0);
    pageList_.Append(firstPageNo);
    buffer_.Reset();
    size_ = 0;
    loaded_ = false;
    keepLoaded_ = keepLoaded;
    chainKnown_ = false;
}

void TQLMInternalDBFile::WalkChain(int32_t sessionID) {
    // The list is built in a local array and assigned only at the end, so a broken chain leaves
    // pageList_ as it was.
    TQLMIntegerArray pages;
    int32_t limit = ChainLimit();
    for (int32_t pageNo = firstPageNo_; pageNo != -1;) {
        // With a limit of 10, reaching an eleventh page means the chain loops or runs past the
        // database's pages.
        if (pages.Count() >= limit)
            throw EQLMException::CreateFmt(
                10670, "Error - broken internal file chain, type = %d, first pageNo = %d",
                {pageType_, firstPageNo_});
        TQLMPageHold page(pageManager_, pageManager_.GetPage(sessionID, pageNo, reloadCheck_));
        CheckChainPage(*page.Get(), 10671);
        pages.Append(pageNo);
        pageNo = page->NextPageNo();
        page.Release();
    }
    pageList_ = pages;
    chainKnown_ = true;
}

void TQLMInternalDBFile::ReadFile(int32_t sessionID) {
    CheckOpened("ReadFile");
    // With keepLoaded_, a file read once is not read again; otherwise every call reads the chain
    // anew.
    if (keepLoaded_ && loaded_)
        return;
    int32_t capacity = Capacity();
    // Cleared before reading, so a failed read leaves the file not loaded and its chain unknown.
    loaded_ = false;
    chainKnown_ = false;
    buffer_.Reset();
    size_ = 0;
    // The list is rewritten in place: most files are read again and again
    // over the same chain, and emptying the list would give its storage back
    // each time. It holds the pages read so far also when the read fails.
    int32_t listed = 0;
    auto list = [&](int32_t pageNo) {
        if (listed < pageList_.Count())
            pageList_[listed] = pageNo;
        else
            pageList_.Append(pageNo);
        ++listed;
    };
    try {
        ReadChain(sessionID, capacity, list);
    } catch (...) {
        // Cuts the list to the pages reached, so entries left over from a longer earlier chain do
        // not stay.
        pageList_.SetCount(listed);
        throw;
    }
    pageList_.SetCount(listed);
}

void TQLMInternalDBFile::ReadChain(int32_t sessionID, int32_t capacity,
                                   const std::function<void(int32_t)>& list) {
    // dataStart is the header size only on the first pass; the loop's step sets it to 0, and that
    // is how the first page is told apart.
    int32_t size = 0;
    int32_t bytesRead = 0;
    int32_t dataStart = QLMInternalFileHeaderSize;
    for (int32_t pageNo = firstPageNo_;; dataStart = 0) {
        TQLMPageHold page(pageManager_, pageManager_.GetPage(sessionID, pageNo, reloadCheck_));
        // The page is listed before its type is checked, so a page of the wrong type still appears
        // in the list after the throw.
        list(pageNo);
        CheckChainPage(*page.Get(), 10647);
        const uint8_t* data = page->GetData();
        if (dataStart != 0) {
            if (!HasInternalFileSignature(data))
                throw EQLMException::CreateFmt(10648, "Invalid signature = %s. Should be %s",
                                               {std::string(reinterpret_cast<const char*>(data), 4),
                                                QLMInternalFileSignature});
            size = InternalFileSize(data);
            // A size below 1 is an empty file: the loop ends with size and bytesRead both 0, which
            // pass the check below.
            if (size < 1)
                break;
            // A size no chain of this database could hold is a damaged header.
            if (int64_t{size} > int64_t{ChainLimit()} * capacity)
                throw EQLMException::CreateFmt(10646, "Cannot read file. Size = %d, BytesRead = %d",
                                               {size, 0});
            buffer_ = TQLMMemoryBlock(size);
        }
        // For example, with capacity 100, a 10-byte header and size 250, the pages give 90, 100
        // and then min(100, 60) = 60 bytes.
        int32_t count = std::min(capacity - dataStart, size - bytesRead);
        std::memcpy(buffer_.Bytes() + bytesRead, data + dataStart, static_cast<size_t>(count));
        bytesRead += count;
        int32_t next = page->NextPageNo();
        page.Release();
        // Pages past the size are neither read nor listed. A chain that ends early leaves
        // bytesRead short of size, which is caught below.
        if (bytesRead >= size || next == -1)
            break;
        pageNo = next;
    }
    // The chain was too short for its header's size, so the partial buffer is dropped.
    if (bytesRead != size) {
        buffer_.Reset();
        throw EQLMException::CreateFmt(10663, "Cannot read file. Size = %d, BytesRead = %d",
                                       {size, bytesRead});
    }
    size_ = size;
    loaded_ = true;
    chainKnown_ = true;
}

void TQLMInternalDBFile::SetSize(int32_t size) {
    // Earlier bytes are dropped, and the caller fills the new block before WriteFile. A size of 0
    // or less leaves no buffer, and WriteFile then empties the file.
    buffer_.Reset();
    size_ = size;
    if (size > 0)
        buffer_ = TQLMMemoryBlock(size);
}

// Copies the next bytes of the buffer into the page's data area; the count.
int32_t TQLMInternalDBFile::WriteChunk(TQLMPage& page, bool first, int32_t written) const {
    int32_t dataStart = 0;
    if (first) {
        // The header records the whole size_, not this page's chunk.
        WriteInternalFileHeader(page.GetData(), size_);
        dataStart = QLMInternalFileHeaderSize;
    }
    int32_t count = std::min(Capacity() - dataStart, size_ - written);
    std::memcpy(page.GetData() + dataStart, buffer_.Bytes() + written, static_cast<size_t>(count));
    return count;
}

void TQLMInternalDBFile::WriteFile(int32_t sessionID) {
    CheckOpened("WriteFile");
    if (size_ <= 0) {
        EmptyFile(sessionID);
        return;
    }
    // Without it the pages of a longer old chain would be lost to the file.
    if (!chainKnown_)
        WalkChain(sessionID);
    // newList collects the pages that end up holding data.
    TQLMIntegerArray newList;
    int32_t written = 0;
    TQLMPage* added = nullptr;
    for (int32_t i = 0; i < pageList_.Count(); ++i) {
        int32_t pageNo = pageList_[i];
        // Listed pages left over once the data fits are freed; for example, a file shrunk from
        // three pages to one frees the last two.
        if (written >= size_) {
            pageManager_.FreePageInSession(sessionID, pageNo);
            continue;
        }
        TQLMPageHold page(pageManager_, pageManager_.GetPage(sessionID, pageNo, reloadCheck_));
        CheckChainPage(*page.Get(), 10653);
        page->Dirty = true;
        // Only i == 0 writes the header, since the first listed page is the file's first page.
        written += WriteChunk(*page.Get(), i == 0, written);
        newList.Append(pageNo);
        if (written >= size_) {
            page->SetNextPageNo(-1);
        } else if (i == pageList_.Count() - 1) {
            added = pageManager_.AddNewPage(sessionID);
            added->SetPageType(pageType_);
            page->SetNextPageNo(added->PageNo);
        }
        page.Release();
    }
    // Each added page is written in turn and links to one more while bytes remain; the last one
    // ends the chain with -1.
    while (added) {
        TQLMPageHold page(pageManager_, added);
        added = nullptr;
        written += WriteChunk(*page.Get(), newList.Count() == 0, written);
        newList.Append(page->PageNo);
        page->SetNextPageNo(-1);
        if (written < size_) {
            added = pageManager_.AddNewPage(sessionID);
            added->SetPageType(pageType_);
            page->SetNextPageNo(added->PageNo);
        }
        page.Release();
    }
    // On this throw, pageList_ and the flags keep their earlier values.
    if (written != size_)
        throw EQLMException::CreateFmt(10664, "Cannot write file. Size = %d, BytesWrite = %d",
                                       {size_, written});
    pageList_ = newList;
    loaded_ = true;
    chainKnown_ = true;
}

void TQLMInternalDBFile::EmptyFile(int32_t sessionID) {
    CheckOpened("EmptyFile");
    // The first page stays as the file's only page, with a size-0 header, and every later page of
    // the chain is freed.
    pageList_.SetCount(0);
    pageList_.Append(firstPageNo_);
    buffer_.Reset();
    size_ = 0;
    int32_t limit = ChainLimit();
    int32_t pageNo = firstPageNo_;
    // Bounded like WalkChain: a looping chain throws 10649 instead of freeing pages forever,
    // though pages freed before the throw stay freed.
    for (int32_t walked = 0; pageNo != -1; ++walked) {
        if (walked >= limit)
            throw EQLMException::CreateFmt(
                10649, "Error - broken internal file chain, type = %d, first pageNo = %d",
                {pageType_, firstPageNo_});
        TQLMPageHold page(pageManager_, pageManager_.GetPage(sessionID, pageNo, reloadCheck_));
        CheckChainPage(*page.Get(), 10651);
        // The next page number is read before the link is cut or the page freed, so the walk can
        // go on.
        int32_t next = page->NextPageNo();
        if (walked == 0) {
            page->SetNextPageNo(-1);
            WriteInternalFileHeader(page->GetData(), 0);
            page->Dirty = true;
        } else {
            pageManager_.FreePageInSession(sessionID, pageNo);
        }
        page.Release();
        pageNo = next;
    }
    // An empty file counts as loaded, so a ReadFile with keepLoaded_ set skips the read.
    loaded_ = true;
    chainKnown_ = true;
}

void TQLMInternalDBFile::DeleteFile(int32_t sessionID, int32_t firstPageNo) {
    // Frees every page from firstPageNo on, the first page included, whether or not it is the open
    // file's chain.
    int32_t limit = ChainLimit();
    int32_t pageNo = firstPageNo;
    for (int32_t walked = 0; pageNo != -1; ++walked) {
        if (walked >= limit)
            throw EQLMException::CreateFmt(
                10650, "Error - broken internal file chain, type = %d, first pageNo = %d",
                {pageType_, firstPageNo});
        TQLMPageHold page(pageManager_, pageManager_.GetPage(sessionID, pageNo, reloadCheck_));
        CheckChainPage(*page.Get(), 10652);
        int32_t next = page->NextPageNo();
        page.Release();
        pageManager_.FreePageInSession(sessionID, pageNo);
        pageNo = next;
    }
    // The file is left with no first page and no data.
    firstPageNo_ = -1;
    pageList_.SetCount(0);
    buffer_.Reset();
    size_ = 0;
    loaded_ = false;
}
