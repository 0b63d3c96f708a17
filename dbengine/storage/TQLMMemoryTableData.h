#pragma once

#include "dbengine/storage/TQLMMemoryPageManager.h"
#include "dbengine/storage/TQLMOwnPagesTableData.h"

#include <cstdint>
#include <memory>
#include <string>

class TQLMMemoryRecordManager;
struct TQLMSavedTableHeader;

// A table of the "MEMORY" database: its rows live in a TQLMMemoryRecordManager,
// its BLOB values in memory blocks the rows own, its index pages in its own
// memory page manager. It works like any other table (definitions, indexes,
// constraints, foreign keys, cursors) and can be written whole into a
// stream and read back (the saved-table stream "ACS1"; see
// TQLMSavedTableHeader.h and SaveToStream).
//
// Every write commits the session's index pages at once: memory tables take
// part in no transaction, and all sessions of "MEMORY" see each change.
// Creating one without fields raises 10025; its foreign keys are checked
// against their tables.
class TQLMMemoryTableData : public TQLMOwnPagesTableData {
public:
    // `allocBy` is the number of rows by which the rows' block grows.
    TQLMMemoryTableData(TQLMDatabaseData& database, std::string tableName, int32_t allocBy);
    ~TQLMMemoryTableData() override;

    TQLMPageManager* GetPageManager() override { return pages_.get(); }
    TQLMBaseRecordManager* CreateRecordManager(int32_t mapFileID) override;
    // 11494 while a foreign key with a delete action references the table.
    void EmptyTable(TQLMCursor& cursor) override;
    // 11491 when another memory table has the name.
    void RenameTable(TQLMCursor& cursor, const std::string& newName) override;
    void DeleteConstraint(TQLMCursor& cursor, const std::string& name, bool fromPartner,
                          bool cascade) override;
    // Replaces the whole table by a saved one; nothing changes when the
    // stream is refused.
    void LoadFromStream(TQLMStream& stream) override;
    // `algorithm` compresses the data part (0: none) with `mode` (0 counts
    // as 1); without compression `value` goes into the header.
    void SaveToStream(TQLMStream& stream, uint8_t algorithm, int32_t value, uint8_t mode) override;
    int64_t GetRowIDLimit() override;
    int64_t RecordIDToRowID(const TQLMRecordID& recordID) override;
    void RowIDToRecordID(TQLMRecordID& recordID, int64_t rowID) override;
    int CompareRecordIDs(const TQLMRecordID& a, const TQLMRecordID& b) override;
    bool InsertRecord(TQLMCursor& cursor) override;
    bool DeleteRecord(TQLMCursor& cursor) override;
    bool UpdateRecord(TQLMCursor& cursor) override;
    int64_t DeleteAllRecords(TQLMCursor& cursor) override;
    int64_t UpdateAllRecords(TQLMCursor& cursor, const std::vector<std::string>& fieldNames,
                             bool skipForeignKeys,
                             const std::vector<const TQLMVariant*>& values) override;
    void SetPhysicalRecNo(TQLMCursor& cursor, int64_t recNo) override;
    int64_t GetPhysicalRecNo(TQLMCursor& cursor) override;
    int64_t GetPhysicalRecordCount() override;
    int64_t GetLastAutoincValue(int32_t fieldNo, TQLMBaseSession* session) override;
    void SetLastAutoincValue(int32_t fieldNo, TQLMCursor& cursor, int64_t value) override;

    // Null before the table is created or loaded.
    TQLMMemoryRecordManager* Rows() const;
    int32_t AllocBy() const noexcept { return allocBy_; }

protected:
    void CommitPages(int32_t sessionID) final;
    void LinkForeignKeys(TQLMCursor& cursor) override;

private:
    // Gives every BLOB value of the buffer that the buffer does not own a
    // copy of its own, so that no two rows share a value.
    void OwnBlobValues(void* recordBuffer);
    // The neighbour of the cursor's record in its order (the next, else the
    // prior one); false when there is none.
    bool FindNeighbour(TQLMCursor& cursor, TQLMRecordID& neighbour);
    // Marks the buffer's BLOB columns null without freeing anything: the
    // values they named went with a deleted row.
    void ForgetBlobValues(void* recordBuffer);
    void WriteHead(TQLMStream& stream, const TQLMSavedTableHeader& header);
    void WriteDataPart(TQLMStream& stream);
    void WriteRows(TQLMStream& stream);
    TManagers ReadDataPart(TQLMStream& stream, int64_t recordCount,
                           std::unique_ptr<TQLMMemoryPageManager>& pages);
    void ReadRows(TQLMStream& stream, TQLMMemoryRecordManager& rows, int64_t recordCount);

    int32_t allocBy_;
    std::unique_ptr<TQLMMemoryPageManager> pages_;
};
