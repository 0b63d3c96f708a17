#pragma once

#include "dbengine/base/TQLMBitsArray.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/TQLMPageManager.h"

#include <vector>

// Pages kept in memory, one buffer per page number; it backs the in-memory
// database. Pages borrow their slot's buffer, so a change is in storage at
// once: memory pages are not isolated per session the way disk pages are.
// Pages carry no header (data offset 0). Freed page numbers keep their
// buffer and its content and are handed out again first.
//
// Stream form: capacity C (int32), highest page number allocated (int32),
// growth step (int32), page size S (uint16), data offset (uint16), allocated
// page count (int32), the allocation bits (TQLMBitsArray), then C x S bytes:
// the buffers of page numbers 0 to C - 1, allocated or not.
class TQLMMemoryPageManager : public TQLMPageManager {
public:
    TQLMMemoryPageManager();
    ~TQLMMemoryPageManager() override;

    // Allocated pages left raise 20023.
    void Destroy() override;

    void AllocatePage(TQLMPage& page) override;
    void FreePage(int32_t pageNo) override;
    void ReadPage(TQLMPage& page) override;
    void WritePage(TQLMPage& page) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) override;
    const char* ClassName() const override { return "TQLMMemoryPageManager"; }

    bool IsAllocated(int32_t pageNo) const;
    int32_t Capacity() const noexcept { return capacity_; }

private:
    void CheckAllocated(int32_t pageNo, int32_t code) const;
    void GrowBuffers(int32_t pageNo);

    TQLMBitsArray bits_;
    int32_t capacity_ = 0;
    int32_t growthStep_ = 50;
    int32_t highestPageNo_ = 0;
    std::vector<TQLMMemoryBlock> buffers_;
};
