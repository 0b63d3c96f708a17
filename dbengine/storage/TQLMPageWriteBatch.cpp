/*
 * Add copies each page image into one byte buffer and records its page number and offset. WriteTo
 * sorts those records by page, keeps only the last copy of a repeated page, and hands each stretch
 * of consecutive pages to WriteRun. WriteRun writes a stretch with one WriteBuffer call at
 * pagesStart plus the first page times the page size.
 */
#include "dbengine/storage/TQLMPageWriteBatch.h"

#include "dbengine/storage/TQLMDatabaseFile.h"

#include <algorithm>
#include <cstring>

TQLMPageWriteBatch::TQLMPageWriteBatch(int32_t pageSize, size_t limitBytes)
    : pageSize_(static_cast<size_t>(pageSize)), limitBytes_(limitBytes) {}

void TQLMPageWriteBatch::Add(int32_t pageNo, const uint8_t* image) {
    // Reserved once, so bytes_ does not reallocate until the limit plus one page is passed;
    // records keep offsets rather than pointers, which stay valid either way.
    if (bytes_.empty())
        bytes_.reserve(limitBytes_ + pageSize_);
    const size_t offset = bytes_.size();
    bytes_.insert(bytes_.end(), image, image + pageSize_);
    pages_.push_back({pageNo, offset});
}

void TQLMPageWriteBatch::Clear() noexcept {
    pages_.clear();
    bytes_.clear();
}

void TQLMPageWriteBatch::WriteTo(TQLMDatabaseFile& file, int64_t pagesStart, int32_t nativeError) {
    // Empties the batch when WriteTo leaves, also when WriteBuffer throws.
    struct TEmptied {
        TQLMPageWriteBatch& Batch;
        ~TEmptied() { Batch.Clear(); }
    } emptied{*this};
    // Stable: of a page gathered twice the later image comes last.
    std::stable_sort(pages_.begin(), pages_.end(),
                     [](const TPage& a, const TPage& b) { return a.PageNo < b.PageNo; });
    std::vector<const TPage*> run;
    for (size_t i = 0; i < pages_.size(); ++i) {
        // After the stable sort the last of equal page numbers is the image gathered last, so the
        // earlier copies are skipped.
        if (i + 1 < pages_.size() && pages_[i + 1].PageNo == pages_[i].PageNo)
            continue;
        // A gap ends the run: pages 4, 5 and 7 give one write for 4..5 and one for 7.
        if (!run.empty() && run.back()->PageNo + 1 != pages_[i].PageNo) {
            WriteRun(file, pagesStart, nativeError, run);
            run.clear();
        }
        run.push_back(&pages_[i]);
    }
    if (!run.empty())
        WriteRun(file, pagesStart, nativeError, run);
}

void TQLMPageWriteBatch::WriteRun(TQLMDatabaseFile& file, int64_t pagesStart, int32_t nativeError,
                                  const std::vector<const TPage*>& run) {
    const int64_t position =
        pagesStart + int64_t{run.front()->PageNo} * static_cast<int64_t>(pageSize_);
    if (run.size() == 1) {
        file.WriteBuffer(bytes_.data() + run.front()->Offset, nativeError, position,
                         static_cast<int64_t>(pageSize_));
        return;
    }
    // The images of consecutive pages need not lie side by side in bytes_, so they are copied in
    // order into run_, which is reused from run to run.
    run_.resize(run.size() * pageSize_);
    for (size_t i = 0; i < run.size(); ++i)
        std::memcpy(run_.data() + i * pageSize_, bytes_.data() + run[i]->Offset, pageSize_);
    file.WriteBuffer(run_.data(), nativeError, position, static_cast<int64_t>(run_.size()));
}
