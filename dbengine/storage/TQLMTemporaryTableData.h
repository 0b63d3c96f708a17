#pragma once

#include "dbengine/base/TQLMIndexDef.h"
#include "dbengine/base/TQLMPlainRowAppender.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMKeyTextCache.h"
#include "dbengine/storage/TQLMKeyTexts.h"
#include "dbengine/storage/TQLMOwnPagesTableData.h"
#include "dbengine/storage/TQLMTemporaryPageManager.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TQLMFileStream;
class TQLMTemporaryStream;
class TQLMTemporaryRecordManager;

// A table of the "TEMP" database: an append-only result table. Rows go to a
// TQLMTemporaryRecordManager (memory, then a spill file), BLOB values to a
// BLOB file of their own, index pages to the table's temporary page manager.
// The BLOB file is a temporary stream that stays in memory within the bytes
// the rows may keep in memory (their memory limit times the record size), so
// that a result which fits in memory is written and read without a system
// call per value; beyond that it moves into a "QLM" temporary file, which it
// reads and writes through windows of many values each.
// Rows are never changed or deleted one by one; the table goes, with its
// files, when its last cursor closes (unless that cursor keeps it).
//
// BLOB file: each stored value is appended as a 20-byte header (int32 block
// count, Int64 uncompressed size, Int64 length of the stored bytes) and the
// compressed BLOB stream's stored bytes; the row's BLOB column holds the
// Int64 offset of the header. Replaced values are not reclaimed.
//
// Saved form: the field definitions, the index state, the record manager's
// block, then the Int64 size of the BLOB file (0 without one) and its bytes.
//
// Its indexes order MEMO and WIDEMEMO columns by their texts, which their
// keys find in the BLOB file (and keep, see TQLMKeyTextCache).
//
// Creating one without fields raises 10132, with a foreign key 11426.
class TQLMTemporaryTableData : public TQLMOwnPagesTableData,
                               public TQLMPlainRowAppender,
                               public TQLMKeyTexts {
public:
    static constexpr int32_t kWriteBufferRecords = 10;
    static constexpr int32_t kGrowthStep = 1000;

    // What a result table keeps in memory by default: of its rows, and of
    // the pages of an index built over rows a sort stored in its order
    // (SortRows). Past them the rows and pages go to nameless temporary
    // files.
    static constexpr size_t kRowMemoryBytes = size_t{32} << 20;
    static constexpr size_t kIndexMemoryBytes = size_t{16} << 20;

    // A negative record memory limit keeps kRowMemoryBytes of rows in
    // memory, or a tenth of the available memory where that is less; the
    // BLOB file then keeps up to a tenth of the available memory.
    // The texts its keys were compared by are kept up to `keyTextBytes`; a
    // sort of its rows or keys holds up to `sortBytes` (0:
    // TQLMSortRequest::kBudgetBytes) unless asked for another budget.
    TQLMTemporaryTableData(TQLMDatabaseData& database, std::string tableName,
                           int32_t recordMemoryLimit = -1,
                           size_t keyTextBytes = TQLMKeyTextCache::kMostBytes,
                           size_t sortBytes = 0);
    ~TQLMTemporaryTableData() override;

    TQLMPageManager* GetPageManager() override { return pages_.get(); }
    // A result table's index pages go with the table.
    bool BuildsIndexesInKeyOrder() const override { return true; }
    // No file keeps the order of its keys either.
    TQLMKeyTexts* KeyTexts() override { return this; }
    std::string_view KeyText(int32_t fieldNo, const uint8_t* slot) override;
    std::string_view KeyTextOnce(int32_t fieldNo, const uint8_t* slot) override;
    void KeyTextPair(int32_t fieldNo, const uint8_t* slotA, const uint8_t* slotB,
                     std::string_view& a, std::string_view& b) override;
    size_t SortBudgetBytes() const noexcept override {
        return sortBytes_ > 0 ? sortBytes_ : TQLMSortRequest::kBudgetBytes;
    }
    void NoteSortRuns(size_t runs) noexcept override { sortRuns_ += runs; }
    TQLMPlainRowAppender* PlainRows() noexcept override { return this; }
    // A table without rows, indexes or constraints takes its rows through
    // a sort; their plain BLOB values go with them (TQLMSortedRowIntake).
    std::unique_ptr<TQLMSortedRows> SortRows(TQLMCursor& cursor, const TQLMIndexDef& index,
                                             const TQLMSortRequest& request,
                                             const TQLMSortedRows::TKept& kept) override;
    std::optional<TQLMRowsInKeyOrder> TakeRowsInKeyOrder(const TQLMIndexDef& index) override;
    TQLMRecordID RecordIDOfPlace(uint32_t place) override;
    void SettleIndexPages(int32_t sessionID) override { CommitPages(sessionID); }
    TQLMBaseRecordManager* CreateRecordManager(int32_t mapFileID) override;
    void EmptyTable(TQLMCursor& cursor) override;
    // Takes a new name "TEMPORARY_TABLE_" and a number, and replaces the
    // whole table by the saved one; nothing changes when the stream is
    // refused.
    void LoadFromStream(TQLMStream& stream) override;
    // Leaves the stream at the end of what it wrote.
    void SaveToStream(TQLMStream& stream, uint8_t algorithm, int32_t value, uint8_t mode) override;
    // The last cursor to go deletes the table unless it keeps it.
    void DetachCursor(TQLMCursor& cursor) override;
    int64_t RecordIDToRowID(const TQLMRecordID& recordID) override;
    void RowIDToRecordID(TQLMRecordID& recordID, int64_t rowID) override;
    int CompareRecordIDs(const TQLMRecordID& a, const TQLMRecordID& b) override;
    std::unique_ptr<TQLMLocalBLOBStream> OpenBLOBStream(TQLMCursor& cursor, uint8_t openMode,
                                                        int32_t fieldNo) override;
    void SaveBLOBStream(TQLMCursor& cursor, int32_t fieldNo, TQLMLocalBLOBStream& stream) override;
    bool ReadPlainBLOB(TQLMCursor& cursor, int32_t fieldNo, std::string& bytes) override;
    bool ReadStoredBLOB(TQLMCursor& cursor, int32_t fieldNo, TQLMStoredBlob& value) override;
    bool WritePlainBLOB(TQLMCursor& cursor, int32_t fieldNo, const std::string& bytes) override;
    void FreeBLOBValue(void* /*recordBuffer*/, int32_t /*fieldNo*/) override {}
    bool InsertRecord(TQLMCursor& cursor) override;
    // Plain for a table without indexes or constraints and a cursor whose
    // record bitmap, if any, takes every row. The caller has stored the
    // row's BLOB values (AppendPlainBlob).
    TPlainAppend AppendPlainRow(TQLMCursor& cursor, void* record) override;
    bool AppendPlainBlob(TQLMCursor& cursor, void* record, int32_t fieldNo,
                         const std::string& bytes) override;
    // Appended at the end of the BLOB file as a value stored through its
    // stream is.
    bool AppendStoredBlob(TQLMCursor& cursor, void* record, int32_t fieldNo,
                          const TQLMStoredBlob& value) override;
    bool DeleteRecord(TQLMCursor& /*cursor*/) override { return false; }
    bool UpdateRecord(TQLMCursor& /*cursor*/) override { return false; }
    // 11301: rows are not deleted.
    int64_t DeleteAllRecords(TQLMCursor& cursor) override;
    void SetPhysicalRecNo(TQLMCursor& cursor, int64_t recNo) override;
    int64_t GetPhysicalRecNo(TQLMCursor& cursor) override;
    int64_t GetPhysicalRecordCount() override;
    // A cursor that sees every row in storage order steps straight through
    // the rows, under one hold of the table's lock; any other move is the
    // general one.
    uint8_t GetRecord(TQLMCursor& cursor, uint8_t mode) override;

    // How many texts its keys were compared by were read from the BLOB
    // file, since the table was made.
    uint64_t KeyTextReads() const noexcept { return keyTextReads_; }
    // How many sorted runs the sorts of its keys by their texts took them
    // in, since the table was made.
    uint64_t SortRuns() const noexcept { return sortRuns_; }

    // Null before the table is created or loaded.
    TQLMTemporaryRecordManager* Rows() const;
    // The file of the BLOB values; nullptr while the table has none or keeps
    // them in memory.
    const TQLMFileStream* BlobFile() const noexcept;

protected:
    void CommitPages(int32_t sessionID) final;
    void CheckConstraintsSupported(const TQLMConstraintDefs& constraintDefs) override;
    void CreateBlobStorage() override;

private:
    // A stored value's header in the BLOB file.
    struct TStoredBlob {
        int32_t BlockCount;
        int64_t UncompressedSize;
        int64_t Length; // of the stored bytes behind the header
    };
    // The header of the value at `offset`, checked against the file (10141,
    // 10142), which is left at the value's stored bytes.
    TStoredBlob FindStoredBlob(int64_t offset);
    // The stored bytes of the value at `offset`, in a stream of their own,
    // and its sizes in `descriptor`.
    std::unique_ptr<TQLMTemporaryStream> StoredValue(int64_t offset,
                                                     TQLMCompressedBLOBDescriptor& descriptor);
    // The value of the field at `offset`, decompressed.
    void ReadValueAt(const TQLMFieldDef& field, int64_t offset, std::string& bytes);
    // The plain value at `offset` (10081 when its stored bytes are fewer).
    void ReadPlainAt(int64_t offset, std::string& bytes);
    // The plain value at `offset` where the BLOB file holds its header and
    // bytes in memory, each in one block, read in place; false, reading
    // nothing, where it is to be read as a stream (also for every fault,
    // which the stream's read reports).
    bool ReadInPlace(int64_t offset, std::string& bytes);
    // A new plain value appended in place at the end of the BLOB file, as
    // AppendBlobHeader and the write of its bytes would; returns its header's
    // offset, or -1, writing nothing, where it is to be written as a stream.
    int64_t AppendInPlace(std::string_view bytes);
    // Appends the header of a new value at the end of the BLOB file, where
    // the value's bytes go next; returns the header's offset (10422).
    int64_t AppendBlobHeader(const TStoredBlob& stored);
    // Makes the appended value at `offset` the value of the field of
    // `record` (laid out as a record buffer).
    static void PointSlotAt(void* record, int32_t fieldNo, const TQLMFieldDef& field,
                            int64_t offset);
    // A plain value appended at the end of the BLOB file; returns its
    // header's offset.
    int64_t AppendPlainValue(std::string_view bytes);
    class TSortedRowStorage;
    // WritePlainBLOB into `record`.
    bool WritePlainBLOBInto(TQLMCursor& cursor, void* record, int32_t fieldNo,
                            const std::string& bytes);
    std::unique_ptr<TQLMTemporaryRecordManager> MakeRecordManager(int32_t recordSize) const;
    // An empty BLOB file that keeps in memory what `rows` may where the
    // table was given their memory limit, else a tenth of the available
    // memory: the values of a sorted result are read in its order, which
    // a file would serve a read each.
    std::unique_ptr<TQLMTemporaryStream> NewBlobFile(const TQLMTemporaryRecordManager& rows) const;

    // A new BLOB file (or none) in place of the one before, whose key texts
    // go with it.
    void UseBlobFile(std::unique_ptr<TQLMTemporaryStream> file);

    // The text of the value at the place `slot`: kept in the cache, or read
    // into `read`.
    // With `keep` false a text read is not kept.
    std::string_view KeyTextAt(const TQLMFieldDef& field, const uint8_t* slot, std::string& read,
                               bool keep = true);

    std::unique_ptr<TQLMTemporaryStream> blobFile_;
    TQLMKeyTextCache keyTexts_;
    // Texts read for KeyText and KeyTextPair where the cache keeps none.
    std::string keyTextA_;
    std::string keyTextB_;
    uint64_t keyTextReads_ = 0;
    size_t sortBytes_;
    uint64_t sortRuns_ = 0;
    // The rows a sort stored, in the order of the index of their keys (for
    // its build).
    std::optional<std::pair<std::vector<TQLMIndexColumn>, TQLMRowsInKeyOrder>> sortedRows_;
    int32_t recordMemoryLimit_;
    std::unique_ptr<TQLMTemporaryPageManager> pages_;
};
