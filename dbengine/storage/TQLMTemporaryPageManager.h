#pragma once

#include "dbengine/base/TQLMBitsArray.h"
#include "dbengine/storage/TQLMMemoryPageManager.h"

#include <algorithm>
#include <memory>

class TQLMFileStream;

// Pages of the temporary database and of tables' temporary work storage:
// page numbers below the memory limit M live in an inner memory page
// manager, page n >= M at offset n x page size of a temporary file without a
// name (CreateTemporaryFile), made on first need and gone with the manager.
// Pages carry no header.
//
// Stream form: the inner manager's stream form, the allocation bits, the
// number of page numbers handed out F (int32), M (int32), page size
// (uint16), data offset (uint16), allocated page count (int32), the
// temporary file's length L (Int64), then L bytes of the file.
class TQLMTemporaryPageManager : public TQLMPageManager {
public:
    // A negative memoryPageLimit takes a tenth of the available memory.
    explicit TQLMTemporaryPageManager(int32_t memoryPageLimit = -1);
    ~TQLMTemporaryPageManager() override;

    // Allocated pages left raise 20036.
    void Destroy() override;

    void AllocatePage(TQLMPage& page) override;
    void FreePage(int32_t pageNo) override;
    void ReadPage(TQLMPage& page) override;
    void WritePage(TQLMPage& page) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) override;
    const char* ClassName() const override { return "TQLMTemporaryPageManager"; }

    int32_t MemoryPageLimit() const noexcept { return memoryPageLimit_; }
    // Pages handed out from now on go to the file past `pages` more: the
    // limit falls to that, never below the page numbers handed out so far.
    void LimitMemoryPages(int32_t pages) noexcept {
        memoryPageLimit_ = std::min(memoryPageLimit_, std::max(handedOut_, handedOut_ + pages));
    }
    // nullptr until the first page beyond the memory limit.
    const TQLMFileStream* TemporaryFile() const noexcept { return file_.get(); }

private:
    bool IsAllocated(int32_t pageNo) const;
    void CheckAllocated(int32_t pageNo, int32_t code) const;
    TQLMFileStream& File();
    int64_t FilePosition(int32_t pageNo) const;

    TQLMBitsArray bits_;
    int32_t handedOut_ = 0;
    std::unique_ptr<TQLMFileStream> file_;
    int32_t memoryPageLimit_;
    std::unique_ptr<TQLMMemoryPageManager> inner_;
};
