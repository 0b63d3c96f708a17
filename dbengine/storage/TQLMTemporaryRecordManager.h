#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/TQLMBaseRecordManager.h"

#include <cstdint>
#include <memory>
#include <string>

class TQLMTemporaryFile;

// The rows of a temporary table: append-only, numbered from 0 in the order
// they came. Rows below the memory limit L live in one memory block (row n
// at n x record size), which grows up to L: from a few rows, doubling, by at
// most the growth step at a time; row n >= L lies in a spill file at
// (n - L) x record size. Spilled rows gather in a small write buffer and
// reach the file when it is full, before any read of the file and before
// the rows are saved.
//
// The record ID of row n is n as a 48-bit number in the ID's 6 bytes, low
// byte first (so the page number holds the low 32 bits).
//
// Stream form: int32 record size, Int64 record count, int32 write-buffer
// records, int32 write-buffer bytes, int32 records in memory, int32 memory
// capacity, int32 memory limit, int32 growth step, the rows in memory (only
// when the capacity is above 0), Int64 spill-file size and the spill file.
class TQLMTemporaryRecordManager : public TQLMBaseRecordManager {
public:
    // Record size 0 raises 10124; a write buffer of 0 records holds one; a
    // negative memory limit takes a tenth of the available memory.
    TQLMTemporaryRecordManager(int32_t recordSize, int32_t writeBufferRecords, int32_t growthStep,
                               int32_t memoryLimit = -1);
    ~TQLMTemporaryRecordManager() override;

    static uint64_t RecordNumber(const TQLMRecordID& recordID);
    static TQLMRecordID RecordIDOf(uint64_t recordNumber);

    void EmptyTable(int32_t sessionID) override;
    // False when the row could not be stored.
    bool InsertRecord(void* recordBuffer, TQLMRecordID& recordID, int32_t sessionID) override;
    bool RecordExists(const TQLMRecordID& recordID, int32_t sessionID) override;
    void Navigate(TQLMNavigationRequest& request) override;
    int64_t GetRecNo(const TQLMRecordID& recordID, int32_t sessionID) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) override;

    // Set by an owner that makes every call under a lock of its own: the
    // steps a row takes (insert, navigate) then skip this manager's lock.
    void SetOwnerSerialises(bool serialises) noexcept { ownerSerialises_ = serialises; }

    int32_t MemoryLimit() const noexcept { return memoryLimit_; }
    int32_t RecordsInMemory() const noexcept { return recordsInMemory_; }
    int32_t MemoryCapacity() const noexcept { return capacity_; }
    // Empty until the first row beyond the memory limit.
    std::string SpillFileName() const;

private:
    void ReadRecord(int64_t recordNumber, void* buffer);
    void FlushWriteBuffer();
    void GrowMemory();
    TQLMTemporaryFile& SpillFile();

    int32_t writeBufferRecords_;
    int32_t writeBufferBytes_;
    int32_t recordsInMemory_ = 0;
    TQLMMemoryBlock memory_;
    int32_t capacity_ = 0;
    TQLMMemoryBlock writeBuffer_;
    int32_t waiting_ = 0;
    std::unique_ptr<TQLMTemporaryFile> spill_;
    int32_t memoryLimit_;
    int32_t growthStep_;
    bool ownerSerialises_ = false;
};
