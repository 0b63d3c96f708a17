#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/TQLMBaseRecordManager.h"
#include "dbengine/storage/TQLMRecordChunks.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class TQLMFileStream;
class TQLMTemporaryFile;

// The rows of a temporary table: append-only, numbered from 0 in the order
// they came. Rows below the memory limit L live in memory, whose capacity
// grows up to L: from a few rows, doubling, by at most the growth step at a
// time, each full step in a chunk of its own so that no row moves once the
// table is past its first step (TQLMRecordChunks); row n >= L lies in a spill file at
// (n - L) x record size. Spilled rows gather in a write buffer (at least
// 256 KB of rows, taken at the first) and reach the file when it is full,
// before any read of the file and before the rows are saved. Spilled rows read one after another
// are read a window of many rows at a time (a row read alone otherwise).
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
    static constexpr uint64_t kNumberMask = (uint64_t{1} << 48) - 1;

    // Record size 0 raises 10124; a write buffer of 0 records holds one; a
    // negative memory limit takes a tenth of the available memory.
    TQLMTemporaryRecordManager(int32_t recordSize, int32_t writeBufferRecords, int32_t growthStep,
                               int32_t memoryLimit = -1);
    ~TQLMTemporaryRecordManager() override;

    static uint64_t RecordNumber(const TQLMRecordID& recordID) noexcept {
        return (uint64_t{recordID.PageItemNo} << 32) | static_cast<uint32_t>(recordID.PageNo);
    }
    static TQLMRecordID RecordIDOf(uint64_t recordNumber) noexcept {
        recordNumber &= kNumberMask;
        return {static_cast<int32_t>(static_cast<uint32_t>(recordNumber)),
                static_cast<uint16_t>(recordNumber >> 32)};
    }

    void EmptyTable(int32_t sessionID) override;
    // Raises what refused the row (memory, the spill file and the system's
    // reason), having stored nothing: a statement reports that, not only
    // that a row could not be added.
    bool InsertRecord(void* recordBuffer, TQLMRecordID& recordID, int32_t sessionID) override;
    bool RecordExists(const TQLMRecordID& recordID, int32_t sessionID) override;
    void Navigate(TQLMNavigationRequest& request) override;
    int64_t GetRecNo(const TQLMRecordID& recordID, int32_t sessionID) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) override;

    // Set by an owner that makes every call under a lock of its own: the
    // steps a row takes (insert, navigate) then skip this manager's lock.
    void SetOwnerSerialises(bool serialises) noexcept { ownerSerialises_ = serialises; }

    // For an owner that serialises every call: the row after `recordNumber`
    // (the first row when `fromStart`) read into `buffer` while it lies in
    // the memory block, its number in `next`. False, with nothing done,
    // where the row is beyond the last one or in the spill file: the
    // general Navigate answers there.
    bool ReadNextInMemory(uint64_t recordNumber, bool fromStart, void* buffer,
                          uint64_t& next) const noexcept {
        next = fromStart ? 0 : recordNumber + 1;
        if (!ownerSerialises_ || next >= static_cast<uint64_t>(RecordCount) ||
            next >= static_cast<uint64_t>(recordsInMemory_))
            return false;
        std::memcpy(buffer, memory_.Row(static_cast<int64_t>(next)),
                    static_cast<size_t>(RecordBufferSize));
        return true;
    }
    // For an owner that serialises every call: `record` appended where the
    // memory block has room for it as it stands, its ID in `recordID`.
    // False, with nothing done, where the block must grow or the row goes
    // to the spill file: InsertRecord takes it then.
    bool AppendInMemory(const void* record, TQLMRecordID& recordID) noexcept {
        if (!ownerSerialises_ || recordsInMemory_ >= memory_.Capacity() ||
            RecordCount != recordsInMemory_)
            return false;
        std::memcpy(memory_.Row(recordsInMemory_), record, static_cast<size_t>(RecordBufferSize));
        ++recordsInMemory_;
        recordID = RecordIDOf(static_cast<uint64_t>(RecordCount));
        ++RecordCount;
        return true;
    }

    int32_t MemoryLimit() const noexcept { return memoryLimit_; }
    int32_t RecordsInMemory() const noexcept { return recordsInMemory_; }
    int32_t MemoryCapacity() const noexcept { return memory_.Capacity(); }
    // The file of the rows beyond the memory limit; nullptr until the first.
    const TQLMFileStream* SpillFile() const noexcept;

private:
    void ReadRecord(int64_t recordNumber, void* buffer);
    // The spilled row from the window, read anew from the row on where the
    // window does not hold it and the row follows the last one read.
    void ReadSpilledRecord(int64_t recordNumber, void* buffer);
    void FlushWriteBuffer();
    int32_t GatheredRecords() const noexcept;
    void GrowMemory();
    TQLMTemporaryFile& EnsureSpillFile();

    int32_t writeBufferRecords_;
    int32_t writeBufferBytes_;
    int32_t recordsInMemory_ = 0;
    TQLMRecordChunks memory_;
    TQLMMemoryBlock writeBuffer_;
    int32_t waiting_ = 0;
    std::unique_ptr<TQLMTemporaryFile> spill_;
    // Spilled rows read together: rows windowFirst_ on, windowRows_ of them.
    std::vector<uint8_t> window_;
    int64_t windowFirst_ = 0;
    int64_t windowRows_ = 0;
    int64_t lastSpilledRead_ = -2;
    int32_t memoryLimit_;
    int32_t growthStep_;
    bool ownerSerialises_ = false;
};
