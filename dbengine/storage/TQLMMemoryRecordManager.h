#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/TQLMBaseRecordManager.h"
#include "dbengine/storage/TQLMRecordChunks.h"

#include <cstdint>
#include <vector>

class TQLMFieldDefs;

// The rows of a memory table: fixed-size slots of one memory block (slot s
// at s x record size), with a free-slot bitmap (bit s, lowest bit of each
// byte first, set while slot s holds no row; bits from the capacity on are
// set too). A new row takes the slot after the highest used one, so slots
// freed below it are not reused; the block grows by the growth step. While
// no row was ever deleted (the no-gaps flag) slot numbers and positions
// map directly.
//
// BLOB columns of a stored row hold the address of an in-memory value (see
// QLMBlobSlot.h) with the stored marker: the row owns it, and deleting,
// emptying or destroying the rows frees it.
//
// The record ID of slot s is page number s, item 0.
//
// Stream form: int32 capacity, byte no-gaps flag, int32 lowest used slot,
// int32 highest used slot, then the bitmap (ceil(capacity / 8) bytes, only
// when the capacity is above 0). The rows follow in the saved table, which
// hands them back one by one through AppendRawRecord.
class TQLMMemoryRecordManager : public TQLMBaseRecordManager {
public:
    struct TBlobField {
        int32_t FieldNo;
        int32_t Offset; // of the 8-byte slot in the row
    };
    static std::vector<TBlobField> BlobFieldsOf(const TQLMFieldDefs& fields);

    // Record size 0 raises 10011.
    TQLMMemoryRecordManager(int32_t recordSize, int32_t growthStep,
                            std::vector<TBlobField> blobFields);
    // Frees the rows' BLOB values.
    ~TQLMMemoryRecordManager() override;

    void EmptyTable(int32_t sessionID) override;
    // The three below answer false when they fail.
    bool InsertRecord(void* recordBuffer, TQLMRecordID& recordID, int32_t sessionID) override;
    // The buffer's new (in-memory) BLOB values replace the row's, which are
    // freed, and become the row's; a null value frees the row's; a value the
    // buffer does not own keeps the row's as it is stored. False for a slot
    // that holds no row.
    bool UpdateRecord(void* recordBuffer, const TQLMRecordID& recordID, int32_t sessionID) override;
    bool DeleteRecord(const TQLMRecordID& recordID, int32_t sessionID) override;
    bool RecordExists(const TQLMRecordID& recordID, int32_t sessionID) override;
    void Navigate(TQLMNavigationRequest& request) override;
    // An estimate, from the slot's place between the lowest and highest slot.
    int64_t GetRecNo(const TQLMRecordID& recordID, int32_t sessionID) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) override;
    // The next used slot of a loaded bitmap takes the row (recordID's page
    // number -1 before the first); raises 10454 or 10847 when none is left.
    void AppendRawRecord(const void* recordData, TQLMRecordID& recordID) override;

    // The slot of the 0-based position in slot order; -1 when there is none.
    int32_t SlotOfPosition(int64_t position);
    // The 1-based position of the slot; -1 for a slot beyond the capacity.
    int64_t PositionOfSlot(int32_t slot);
    // Takes a row out without freeing its BLOB values (an insert undone).
    void RemoveRecord(int32_t slot);

    // The first used slot after `slot`; -1 when none.
    int32_t NextUsedSlot(int64_t slot) const;
    bool IsSlotUsed(int64_t slot) const;
    const uint8_t* SlotData(int32_t slot) const;
    // Used slots in the bitmap up to the capacity.
    int64_t CountUsedSlots() const;
    int32_t Capacity() const noexcept { return capacity_; }
    int32_t LowestSlot() const noexcept { return lowest_; }
    int32_t HighestSlot() const noexcept { return highest_; }
    bool NoGaps() const noexcept { return noGaps_; }
    const std::vector<TBlobField>& BlobFields() const noexcept { return blobFields_; }

private:
    int32_t PriorUsedSlot(int64_t slot) const;
    uint8_t* Slot(int32_t slot) const;
    void SetSlotFree(int32_t slot, bool free);
    int32_t UsedBitsOfByte(int32_t byteIndex) const;
    void Grow();
    void FreeRowBlobs(int32_t slot);
    void FreeAllRows();
    bool Remove(int32_t slot, bool freeBlobs);

    int32_t growthStep_;
    int32_t capacity_ = 0;
    int32_t lowest_ = 0;
    int32_t highest_ = 0;
    bool noGaps_ = true;
    TQLMRecordChunks records_; // each growth a chunk of its own: no row moves
    TQLMMemoryBlock bitmap_;
    std::vector<TBlobField> blobFields_;
};
