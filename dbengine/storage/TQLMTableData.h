#pragma once

#include "dbengine/base/QLMThreadSafety.h"
#include "dbengine/base/TQLMCompressedBLOBDescriptor.h"
#include "dbengine/base/TQLMCursorPosition.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/base/TQLMSortRequest.h"
#include "dbengine/base/TQLMSortedRows.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMRecordBitmapTable.h"
#include "dbengine/storage/TQLMReentrantLock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct TQLMStoredBlob;
class TQLMBaseConstraintManager;
class TQLMBaseFieldManager;
class TQLMBaseIndexManager;
class TQLMBaseRecordManager;
class TQLMBaseSequenceManager;
class TQLMBaseSession;
class TQLMConstraintDefForeignKey;
class TQLMConstraintDefForeignKeyAction;
class TQLMConstraintDefs;
class TQLMCursor;
class TQLMDatabaseData;
class TQLMFieldDef;
class TQLMFieldDefs;
class TQLMIndexDef;
class TQLMIndexDefs;
class TQLMLocalBLOBStream;
class TQLMMetaObjectDefs;
class TQLMPartnerCursor;
class TQLMPlainRowAppender;
class TQLMRecordBitmap;
class TQLMScanExpression;
class TQLMScanSearchCondition;
class TQLMStream;
class TQLMVariant;

// One open table of a database, shared by every cursor that has it open and
// owned by its database's list of open tables. It owns the table's schema
// managers and its record manager, checks definitions, keeps the attached
// cursors and a shared record buffer that searches read rows into, and
// offers the operations through which cursors, the database and the SQL
// layer work on a table: definitions, indexes, BLOB values, constraints and
// foreign keys with their referential actions, search and navigation.
//
// The disk, temporary and memory tables derive from it; each provides its
// own storage (the pure virtual operations) and may wrap the others in its
// locking protocol.
//
// Every operation that reads or changes the table's state runs under the
// table's re-entrant critical section and first takes the session of the
// cursor it serves (-2, the engine itself, when there is none).
//
// Partner tables of foreign keys are reached through cursors of the session
// layer (QLMTableCursorOpener.h) of the same session.
class TQLMTableData : public TQLMIndexedTable, public TQLMRecordBitmapTable {
public:
    static constexpr int32_t EngineSessionID = -2;
    // The session whose pages the cursor's operations read and write.
    static int32_t SessionIDOf(const TQLMCursor& cursor);

    TQLMTableData(TQLMDatabaseData& database, std::string tableName);
    TQLMTableData(const TQLMTableData&) = delete;
    TQLMTableData& operator=(const TQLMTableData&) = delete;
    ~TQLMTableData() override;

    void Lock() QLM_ACQUIRE(lock_) { lock_.lock(); }
    void Unlock() QLM_RELEASE(lock_) { lock_.unlock(); }

    TQLMDatabaseData& Database() const noexcept { return database_; }
    const std::string& TableName() const noexcept { return tableName_; }
    void SetTableName(std::string tableName) { tableName_ = std::move(tableName); }

    TQLMBaseFieldManager* FieldManager() const noexcept { return fieldManager_.get(); }
    TQLMBaseConstraintManager* ConstraintManager() const noexcept {
        return constraintManager_.get();
    }
    TQLMBaseIndexManager* IndexManager() const noexcept { return indexManager_.get(); }
    TQLMBaseRecordManager* RecordManager() const noexcept { return recordManager_.get(); }
    TQLMBaseSequenceManager* SequenceManager() const noexcept { return sequenceManager_.get(); }
    // The session of the operation in progress.
    int32_t SessionID() const noexcept { return sessionID_; }
    bool HasBlobs() const noexcept { return hasBlobs_; }
    int32_t ReadNesting() const noexcept { return readNesting_; }
    // Counts the changes of the table's rows made through this object, and
    // the rollbacks that put rows back: what a cursor kept of a row it read
    // (TQLMRowBlobs) stands for the row while the count stays. Asked without
    // the critical section.
    const std::atomic<uint64_t>& RowChanges() const noexcept { return rowChanges_; }
    void CountRowChange() noexcept { rowChanges_.fetch_add(1, std::memory_order_relaxed); }

    // Takes the cursor's session for the operation; its ID. A caller that
    // runs a table lock operation (LockShared and the like, which act for
    // the session of the operation) for a cursor takes its session first,
    // holding the table's critical section across both.
    int32_t TakeSession(const TQLMCursor& cursor);

    const std::vector<TQLMCursor*>& Cursors() const noexcept { return cursors_; }
    bool HasCursorOfSession(const TQLMBaseSession& session) const;
    // The record buffer a search reads its candidate rows into: the one the
    // table keeps while cursors are attached (made on first use otherwise),
    // or `own`, made for the purpose, while an enclosing search holds that
    // one. A search nests when a condition it tests runs a statement over
    // the same table (a subquery); the enclosing search still tests its row
    // in its buffer afterwards. A search that was given the shared one
    // gives it back with ReleaseSearchBuffer.
    void* ClaimSearchBuffer(TQLMMemoryBlock& own);
    void ReleaseSearchBuffer() noexcept;

    // ---- what indexes and record bitmaps ask of the table
    TQLMBaseFieldManager* GetFieldManager() override { return fieldManager_.get(); }
    // The end of the last column's value; 10131 without columns.
    int32_t GetRecordBufferSize() override;
    // The record manager's move in storage order (10015 without one).
    void NavigateRecords(TQLMNavigationRequest& request) override;
    void ReadsSoon(const TQLMRecordID& recordID) override;
    int32_t NextObjectID() override;
    bool IsMemoryTable() const override { return memoryTable_; }
    bool IsTemporaryTable() const override { return temporaryTable_; }

    // ---- definitions
    // Every definition of the list gets a new object ID of the database.
    void AssignNewObjectIDs(TQLMMetaObjectDefs& definitions);
    // A new field manager with copies of the columns, laid out; 10421 for a
    // BLOB column with block size 0 (the old manager stays then).
    void SetFieldDefs(const TQLMFieldDefs& fieldDefs);
    // A new constraint manager with copies of the constraints, their
    // columns resolved and the unnamed ones named; 30040 for an unknown kind.
    void SetConstraintDefs(const TQLMConstraintDefs& constraintDefs);
    // A new sequence manager (the field manager keeps its columns).
    void CreateSequenceManager();
    void CreateAutoincSequences();
    void LoadSequences(TQLMStream& stream);
    void SaveSequences(TQLMStream& stream);
    // The checks a table kind runs before it creates a table.
    void CheckFieldDefs(const TQLMFieldDefs& fieldDefs) const;
    void CheckIndexDefs(const TQLMIndexDefs& indexDefs) const;
    void CheckConstraintDefs(const TQLMConstraintDefs& constraintDefs) const;
    // The name of an index that fits the columns, or empty; 11384 for an
    // index ID without definition.
    std::string FindIndexNameForFields(TQLMCursor& cursor,
                                       const std::vector<std::string>* fieldNames,
                                       const std::vector<std::string>* directions,
                                       const std::vector<std::string>* caseOptions);

    // ---- search and navigation (TQLMTableDataSearch.cpp,
    // TQLMTableDataNavigation.cpp)
    // The first record that passes the cursor and the expression, in the
    // cursor's order; false and the cursor where it was when none does.
    // 11375 for a nil expression.
    bool LocateFirst(TQLMCursor& cursor, TQLMScanExpression* expression);
    // The first record whose key in the cursor's index compares with the
    // cursor's seek key as `kind` asks (a TQLMScanSearchCondition kind); the
    // cursor takes its ID (the caller reads it), or stays where it was.
    bool FindKey(TQLMCursor& cursor, uint8_t kind);
    // FindKey that also reads the record found into the cursor's buffer, in
    // the same read of the table: nrEOF, the cursor where it was, when no key
    // compares so; else what GetRecord(nmCurrent) gives.
    uint8_t FindKeyRecord(TQLMCursor& cursor, uint8_t kind);
    // The cursor's record bitmap: every record that passes the cursor.
    void BuildFilterBitmap(TQLMCursor& cursor);
    // A move of the cursor through the table (a restricted cursor searches
    // for the next passing record); a TQLMNavigationResult.
    uint8_t NavigateCursor(TQLMCursor& cursor, uint8_t mode);
    // The same move for a cursor that is not restricted (one that is needs
    // the values to decide), finding the record reached without reading it
    // into the cursor's buffer.
    uint8_t MoveCursorPosition(TQLMCursor& cursor, uint8_t mode);
    // A move in the request's index order, or in storage order; 10380 for a
    // request without record buffer.
    void NavigateTable(int32_t sessionID, TQLMNavigationRequest& request);
    // NavigateTable again and again, each move from where the one before
    // ended, while a record is found and `visit` (which changes no row) asks
    // for the next one.
    void NavigateTableRun(int32_t sessionID, TQLMNavigationRequest& request,
                          const std::function<bool()>& visit);
    // Whether the record in the cursor's buffer lies in its range and passes
    // its filters.
    bool RecordPassesCursor(TQLMCursor& cursor);
    // Two record buffers compared by an index over `columnCount` columns
    // (0: all); 11497 for an ID of no index.
    int CompareRecordKeys(int32_t indexID, const void* a, const void* b, int32_t columnCount);
    // Reads the record into the buffer; false when it is not there.
    // `forDelete`: see TQLMNavigationRequest::ForDelete.
    bool ReadRecord(int32_t sessionID, const TQLMRecordID& recordID, void* recordBuffer,
                    const std::vector<uint8_t>* unread = nullptr, bool forDelete = false);
    // Keep an active bitmap of the cursor current after it posted a record.
    void RepositionAfterInsert(TQLMCursor& cursor, const TQLMCursorPosition& saved);
    void RepositionAfterUpdate(TQLMCursor& cursor);
    void InsertIntoBitmapInOrder(TQLMCursor& cursor);

    // ---- constraints and foreign keys (TQLMTableDataForeignKeys.cpp)
    // Whether the new key of the record would repeat a key of the index.
    bool IsDuplicateKey(TQLMBaseSession* session, int32_t indexID, const TQLMRecordID& recordID,
                        bool insert, const void* oldBuffer, const void* newBuffer);
    // Whether the record in the cursor's buffer has no parent row although
    // the foreign key asks for one.
    bool IsForeignKeyViolated(TQLMCursor& cursor, const TQLMConstraintDefForeignKey& foreignKey);
    // The foreign key fits the primary key of the referenced table.
    void ValidateForeignKey(const TQLMConstraintDefForeignKey& foreignKey, TQLMCursor& referenced);
    // Every record of the table has its parent; the cursor's position and
    // buffer are kept.
    void ValidateExistingRows(TQLMCursor& cursor, const TQLMConstraintDefForeignKey& foreignKey);
    // After a table with foreign keys was created: the referenced tables
    // learn of them.
    void CreateForeignKeyActions(TQLMCursor& cursor);
    void RenameTableInPartners(TQLMCursor& cursor, const std::string& oldName,
                               const std::string& newName);
    // The referential actions of other tables' foreign keys for the changed
    // row in the cursor (its old values in the cursor's old buffer).
    void ProcessReferentialActions(TQLMCursor& cursor, bool isUpdate);

    // ---- BLOB values in record buffers (TQLMTableDataBlobs.cpp)
    void FreeAllBlobValues(void* recordBuffer);
    void FreeOwnedBlobValues(void* recordBuffer);
    void MarkBlobsOwned(TQLMCursor& cursor, bool owned);

    // ---- the operations of every table kind
    virtual TQLMPageManager* GetPageManager() override = 0;
    virtual int32_t GetTableID() { return -1; }
    // Replaces the record manager; returns it.
    virtual TQLMBaseRecordManager* CreateRecordManager(int32_t mapFileID) = 0;
    virtual void SetIndexDefs(const TQLMIndexDefs& indexDefs);
    // Lays out the cursor's record as the table does; the record size.
    virtual int32_t GetRecordSizes(TQLMCursor& cursor);
    virtual void CreateTable(TQLMCursor& cursor, const TQLMFieldDefs& fieldDefs,
                             const TQLMConstraintDefs& constraintDefs,
                             const TQLMIndexDefs& indexDefs) = 0;
    virtual void DeleteTable(TQLMBaseSession* session, bool ignoreForeignKeys, bool force);
    virtual void EmptyTable(TQLMCursor& cursor);
    virtual void RenameTable(TQLMCursor& cursor, const std::string& newName);
    virtual void AddForeignKey(TQLMCursor& cursor, const TQLMConstraintDefForeignKey& foreignKey);
    virtual void DeleteConstraint(TQLMCursor& cursor, const std::string& name, bool fromPartner,
                                  bool cascade);
    virtual void RenameReferencedTable(TQLMCursor& cursor, const std::string& oldName,
                                       const std::string& newName);
    // The base only refuses while cursors are attached (10152, 10153); the
    // memory and temporary tables stream their contents.
    virtual void LoadFromStream(TQLMStream& stream);
    virtual void SaveToStream(TQLMStream& stream, uint8_t algorithm, int32_t value, uint8_t mode);
    virtual void AttachCursor(TQLMCursor& cursor);
    virtual void DetachCursor(TQLMCursor& cursor);
    virtual void RenameField(TQLMCursor& cursor, const std::string& oldName,
                             const std::string& newName);
    virtual void AddIndex(const TQLMIndexDef& indexDef, TQLMCursor& cursor);
    virtual void DeleteIndex(int32_t indexID, TQLMCursor* cursor);
    virtual void ClearIndex(int32_t sessionID, int32_t indexID);
    virtual void DeleteAllIndexes(TQLMCursor& cursor);
    virtual void ClearAllIndexes(int32_t sessionID);
    virtual void SaveMetadata(int32_t /*sessionID*/) {}
    virtual int64_t GetRowIDLimit() { return GetPhysicalRecordCount(); }
    virtual int64_t RecordIDToRowID(const TQLMRecordID& recordID) = 0;
    virtual void RowIDToRecordID(TQLMRecordID& recordID, int64_t rowID) = 0;
    // The central search. True when a record was found (its ID in
    // `foundID`); with a bitmap every match is added to it and the result is
    // false. Forward scans from the start (or from the cursor's record when
    // `fromStartOrEnd` is off), backward from the end. First-only asks for
    // the first match in the chosen index's order instead of the match
    // nearest in the cursor's order. The read bracket is the disk table's.
    virtual bool SearchRecords(TQLMCursor& cursor, TQLMScanExpression* expression,
                               const TQLMScanSearchCondition* extraCondition, bool fromStartOrEnd,
                               bool forward, TQLMRecordID* foundID, TQLMRecordBitmap* bitmap,
                               bool readBracket, bool firstOnly);
    virtual bool CurrentRecordExists(TQLMCursor& cursor);
    // The work of FindKey (and of FindKeyRecord, with `read`); the disk table
    // runs it as one read of the file.
    virtual uint8_t SeekKey(TQLMCursor& cursor, uint8_t kind, bool read);
    // -1, 0 or 1 in the table's storage order.
    virtual int CompareRecordIDs(const TQLMRecordID& a, const TQLMRecordID& b) = 0;
    // Reads the current, next or prior record (a TQLMGetRecordMode) into the
    // cursor's buffer; a TQLMNavigationResult.
    virtual uint8_t GetRecord(TQLMCursor& cursor, uint8_t mode);
    // 0 write a new value, 1 read, 2 read and write.
    virtual std::unique_ptr<TQLMLocalBLOBStream> OpenBLOBStream(TQLMCursor& cursor,
                                                                uint8_t openMode, int32_t fieldNo);
    virtual void SaveBLOBStream(TQLMCursor& cursor, int32_t fieldNo, TQLMLocalBLOBStream& stream);
    // A value kept uncompressed, read or written whole without a stream: the
    // bytes and errors its stream would give, or store once written with
    // `bytes` and closed. False, having done nothing, for a value to be
    // moved through its stream (compressed or null ones).
    virtual bool ReadPlainBLOB(TQLMCursor& cursor, int32_t fieldNo, std::string& bytes);
    virtual bool WritePlainBLOB(TQLMCursor& cursor, int32_t fieldNo, const std::string& bytes);
    // The stored form of a value that is not null (TQLMStoredBlob); false,
    // having done nothing, where the table gives none.
    virtual bool ReadStoredBLOB(TQLMCursor& cursor, int32_t fieldNo, TQLMStoredBlob& value);
    virtual void FreeBLOBValue(void* recordBuffer, int32_t fieldNo);
    virtual void CheckConstraints(TQLMCursor& cursor, TQLMBaseSession* session,
                                  bool skipForeignKeys, const TQLMRecordID& recordID, bool insert,
                                  const void* oldBuffer, const void* newBuffer);
    virtual void ApplyDefaults(TQLMCursor& cursor, void* recordBuffer, bool newRecord);
    virtual bool InsertRecord(TQLMCursor& cursor) = 0;
    // A result table's plain appends and sorts of the rows it takes
    // (TQLMCursor::PlainRows, TQLMCursor::SortRows); none by default.
    virtual TQLMPlainRowAppender* PlainRows() noexcept { return nullptr; }
    virtual std::unique_ptr<TQLMSortedRows> SortRows(TQLMCursor& /*cursor*/,
                                                     const TQLMIndexDef& /*index*/,
                                                     const TQLMSortRequest& /*request*/,
                                                     const TQLMSortedRows::TKept& /*kept*/) {
        return nullptr;
    }
    virtual bool DeleteRecord(TQLMCursor& cursor) = 0;
    virtual bool UpdateRecord(TQLMCursor& cursor) = 0;
    virtual void LockRecord(TQLMCursor& /*cursor*/) {}
    virtual void UnlockRecord(TQLMCursor& cursor, bool keepLock);
    // The records the cursor sees, one by one; the number deleted.
    virtual int64_t DeleteAllRecords(TQLMCursor& cursor);
    // The named columns of the records the cursor sees take the values; the
    // number updated.
    virtual int64_t UpdateAllRecords(TQLMCursor& cursor, const std::vector<std::string>& fieldNames,
                                     bool skipForeignKeys,
                                     const std::vector<const TQLMVariant*>& values);
    virtual int64_t GetRecordCount(TQLMCursor& cursor);
    // From 1; past the end means the last record.
    virtual void SetRecNo(TQLMCursor& cursor, int64_t recNo);
    // From 1; -1 when the cursor has no current record.
    virtual int64_t GetRecNo(TQLMCursor& cursor);
    virtual void SetPhysicalRecNo(TQLMCursor& cursor, int64_t recNo) = 0;
    virtual int64_t GetPhysicalRecNo(TQLMCursor& cursor) = 0;
    int64_t GetPhysicalRecordCount() override = 0;
    // GetPhysicalRecordCount for a caller that holds the table's critical
    // section already.
    virtual int64_t PhysicalRecordCountHeld() QLM_REQUIRES(lock_) {
        return GetPhysicalRecordCount();
    }
    virtual int64_t GetLastAutoincValue(int32_t /*fieldNo*/, TQLMBaseSession* /*session*/) {
        return 0;
    }
    virtual void SetLastAutoincValue(int32_t /*fieldNo*/, TQLMCursor& /*cursor*/,
                                     int64_t /*value*/) {}
    virtual void BeginRead(int32_t sessionID);
    virtual void EndRead(int32_t sessionID);
    // The base grants every table lock.
    virtual bool LockShared() { return true; }
    virtual bool UnlockShared() { return true; }
    virtual bool LockIntentRW() { return true; }
    virtual bool UnlockIntentRW() { return true; }
    virtual bool LockRW() { return true; }
    virtual bool UnlockRW() { return true; }
    virtual bool LockExclusive() { return true; }
    virtual bool UnlockExclusive() { return true; }
    virtual bool LockIntentShared() { return true; }
    virtual bool UnlockIntentShared() { return true; }
    // A transaction of the session starts, commits or rolls back on this
    // table (the disk table keeps its page map and change counter with it).
    virtual void BeginTransaction(int32_t /*sessionID*/) {}
    virtual void CommitTransaction(int32_t /*sessionID*/) {}
    // The session's transaction ends without its changes, at a rollback or
    // after its commit failed (the storage is back at its last committed
    // state then): whatever the table knows of the storage from that
    // transaction, also a part it committed already, is forgotten and read
    // again, and the table leaves the transaction. Another session's
    // transaction is left alone.
    virtual void RollbackTransaction(int32_t /*sessionID*/) {}
    // Whether a cached page read at that state counter must be read again.
    bool NeedsPageReload(int32_t /*stateCounter*/) override { return false; }
    // The database file closes: what the table's indexes keep for the
    // session goes (the base keeps nothing).
    virtual void ReleaseSessionIndexResources(int32_t /*sessionID*/) {}

protected:
    // The cursor takes where a move ended.
    static void TakeMove(TQLMCursor& cursor, const TQLMNavigationRequest& request);

    // What a table keeps of its definition and rows. Table kinds that
    // replace all of it at once (loading a saved table) build a new set and
    // exchange it whole, so that a failed load leaves the table as it was.
    // The index manager is declared last so that it goes first.
    struct TManagers {
        std::unique_ptr<TQLMBaseSequenceManager> Sequences;
        std::unique_ptr<TQLMBaseFieldManager> Fields;
        std::unique_ptr<TQLMBaseConstraintManager> Constraints;
        std::unique_ptr<TQLMBaseRecordManager> Records;
        std::unique_ptr<TQLMBaseIndexManager> Indexes;
        bool HasBlobs = false;
    };
    // Installs the set; returns the one it replaces.
    TManagers ExchangeManagers(TManagers managers);

    void TakeSession(int32_t sessionID) noexcept { sessionID_ = sessionID; }
    // The work of GetRecord and SeekKey for a caller that holds the table's
    // critical section: a step takes it once, not again in every function
    // it passes through.
    uint8_t GetRecordHeld(TQLMCursor& cursor, uint8_t mode) QLM_REQUIRES(lock_);
    uint8_t SeekKeyHeld(TQLMCursor& cursor, uint8_t kind, bool read) QLM_REQUIRES(lock_);
    // BeginRead and EndRead under the critical section held.
    void EnterRead(int32_t sessionID) noexcept QLM_REQUIRES(lock_);
    void LeaveRead(int32_t sessionID) noexcept QLM_REQUIRES(lock_);
    // The critical section, for the annotations of a table kind's own
    // functions that run under it.
    TQLMReentrantLock& TableLock() noexcept QLM_RETURN_CAPABILITY(lock_) { return lock_; }
    void SetRecordManager(std::unique_ptr<TQLMBaseRecordManager> recordManager);
    void SetIndexManager(std::unique_ptr<TQLMBaseIndexManager> indexManager);
    // For a table kind that reads its definitions back from storage, where
    // they keep their object IDs.
    void SetFieldManager(std::unique_ptr<TQLMBaseFieldManager> fieldManager);
    void SetConstraintManager(std::unique_ptr<TQLMBaseConstraintManager> constraintManager);
    void SetHasBlobs(bool value) noexcept { hasBlobs_ = value; }
    void ResetReadNesting() noexcept { readNesting_ = 0; }
    // Frees the five managers (a disk table does when its last cursor goes).
    void FreeManagers();
    void SetMemoryTable(bool value) noexcept { memoryTable_ = value; }
    void SetTemporaryTable(bool value) noexcept { temporaryTable_ = value; }
    bool HasIndexes() const;

    // ---- what the table kinds share of BLOB values and saved tables
    static bool HasBLOBFields(const TQLMFieldDefs& fields);
    // Whether a stream opened in `openMode` starts without a value: a new
    // value is written, or the cursor has no record or a null value.
    static bool BLOBStreamStartsEmpty(const TQLMCursor& cursor, uint8_t openMode, int32_t fieldNo);
    // The compression settings of the column's values; a column without a
    // block size raises `noBlockSizeError`.
    static TQLMCompressedBLOBDescriptor BLOBDescriptorOf(const TQLMFieldDef& field,
                                                         int32_t noBlockSizeError);
    // The cursor's stream over a value's stored bytes, which it owns.
    static std::unique_ptr<TQLMLocalBLOBStream>
    MakeBLOBStream(TQLMCursor& cursor, std::unique_ptr<TQLMStream> stored,
                   const TQLMCompressedBLOBDescriptor& descriptor, bool empty, int32_t fieldNo,
                   uint8_t openMode);
    // A value's block count is stored in 32 bits (11604 above that).
    static void CheckBLOBBlockCount(const TQLMCompressedBLOBDescriptor& descriptor);
    // A plain value's size checked against its stored bytes as its stream
    // checks it: 10081 when fewer bytes are stored.
    static void CheckPlainBLOBSize(int64_t storedSize, int64_t size);
    // The plain value's bytes out of `stored` bytes, checked so.
    static void TakePlainBLOB(const uint8_t* stored, int64_t storedSize, int64_t size,
                              std::string& bytes);
    // Makes the index manager of a set being loaded, over a new page
    // manager that it takes as its own (`loadedPages`). It asks the table
    // for its page manager, so the new one stands in `pages` meanwhile.
    template <class TPages>
    std::unique_ptr<TQLMBaseIndexManager>
    MakeLoadedIndexManager(std::unique_ptr<TPages>& pages, std::unique_ptr<TPages>& loadedPages) {
        loadedPages = std::make_unique<TPages>();
        std::swap(pages, loadedPages);
        std::unique_ptr<TQLMBaseIndexManager> indexes;
        try {
            indexes = NewIndexManager();
        } catch (...) {
            std::swap(pages, loadedPages);
            throw;
        }
        std::swap(pages, loadedPages);
        return indexes;
    }
    // Installs a loaded set with its page manager. The replaced set goes,
    // the indexes first, before the pages they were kept in.
    template <class TPages>
    void InstallLoadedManagers(TManagers loaded, std::unique_ptr<TPages>& pages,
                               std::unique_ptr<TPages>& loadedPages) {
        {
            TManagers replaced = ExchangeManagers(std::move(loaded));
            std::swap(pages, loadedPages);
        }
        loadedPages.reset();
    }
    // The index definitions and pages; without an index manager none and
    // the page manager's (empty) state.
    void SaveIndexState(TQLMStream& stream, TQLMPageManager& pages);

    uint32_t TransactionStartCounter = 0;
    uint32_t ReadStartCounter = 0;
    int64_t RecordCountSnapshot = 0;
    bool RepairRead = false;

private:
    std::unique_ptr<TQLMBaseIndexManager> NewIndexManager();
    // The first primary index, or none.
    const TQLMIndexDef* PrimaryIndexDef() const;
    TQLMTableData& TableOfCursor(TQLMCursor& cursor);
    // A cursor of the session on another table of the database; a table
    // that does not exist raises 11435 naming the foreign key.
    TQLMPartnerCursor OpenPartner(TQLMBaseSession* session, const std::string& tableName,
                                  bool exclusive, const std::string& foreignKeyName);
    bool FindReferencingRows(TQLMCursor& cursor, TQLMCursor& referencing,
                             const TQLMConstraintDefForeignKeyAction& action, bool isUpdate);
    void ApplyForeignKeyAction(TQLMCursor& referencing, TQLMCursor& cursor, uint8_t action,
                               const TQLMConstraintDefForeignKeyAction& definition);
    bool PrimaryKeyChanged(TQLMCursor& cursor);
    uint8_t ForeignKeyNullState(TQLMCursor& cursor, const TQLMConstraintDefForeignKey& foreignKey);
    // The IDs of the records the cursor sees: its bitmap's, else every
    // record in storage order.
    std::vector<TQLMRecordID> RecordsOfCursor(TQLMCursor& cursor);
    bool BitmapLimitsCursor(const TQLMCursor& cursor) const;
    int64_t DeleteRecordsOfCursor(TQLMCursor& cursor, const std::vector<TQLMRecordID>& ids,
                                  bool byBitmap);
    void DropPartnerConstraints(TQLMBaseSession& session);
    // Drops the other end of a foreign key in its table; a partner table or
    // constraint that is gone already leaves nothing to drop.
    void DropPartnerConstraint(TQLMBaseSession* session, const std::string& tableName,
                               const std::string& constraintName);
    void DeleteConstraintAt(TQLMCursor& cursor, const std::string& name, bool fromPartner,
                            bool cascade);
    void AllocateSharedRecordBuffer();
    TQLMMemoryBlock NewSearchBuffer();
    // The cursor's record bitmap, made when it has none.
    TQLMRecordBitmap& BitmapOf(TQLMCursor& cursor);
    // A restricted cursor's bitmap, built when it is not active; null when
    // the cursor is not restricted or its bitmap takes every record.
    TQLMRecordBitmap* ActiveBitmap(TQLMCursor& cursor);
    uint8_t NavigateBitmap(TQLMCursor& cursor, TQLMRecordBitmap& bitmap, uint8_t mode);
    // Reads a row of the cursor's bitmap into its buffer: false when the
    // read failed, with `gone` set when, during a `move`, that was because
    // the row is no longer there; the read's error for any other row it
    // could not read.
    bool ReadBitmapRow(TQLMCursor& cursor, const TQLMRecordID& id, bool move, bool& gone);
    // NavigateCursor and NavigateTable under the critical section held.
    uint8_t NavigateCursorHeld(TQLMCursor& cursor, uint8_t mode) QLM_REQUIRES(lock_);
    // NavigateCursorHeld for a cursor that skips no rows, of the session
    // taken already.
    uint8_t NavigateAllRows(TQLMCursor& cursor, uint8_t mode, int32_t sessionID)
        QLM_REQUIRES(lock_);
    void NavigateTableHeld(int32_t sessionID, TQLMNavigationRequest& request) QLM_REQUIRES(lock_);
    void MoveOffRemovedRecord(TQLMCursor& cursor, TQLMRecordBitmap& bitmap);
    void InsertIntoBitmap(TQLMCursor& cursor, TQLMRecordBitmap& bitmap);

    // Taken on every call of a cursor: one atomic operation when taken afresh.
    // Named in the scoped lock's annotation.
    friend class TQLMTableDataLock;

    TQLMReentrantLock lock_;
    int32_t sessionID_ = EngineSessionID;
    std::atomic<uint64_t> rowChanges_{0};
    TQLMDatabaseData& database_;
    std::string tableName_;
    std::unique_ptr<TQLMBaseSequenceManager> sequenceManager_;
    std::unique_ptr<TQLMBaseFieldManager> fieldManager_;
    std::unique_ptr<TQLMBaseConstraintManager> constraintManager_;
    std::unique_ptr<TQLMBaseIndexManager> indexManager_;
    std::unique_ptr<TQLMBaseRecordManager> recordManager_;
    std::vector<TQLMCursor*> cursors_; // attached, not owned
    bool hasBlobs_ = false;
    bool memoryTable_ = false;
    bool temporaryTable_ = false;
    int32_t readNesting_ = 0;
    TQLMMemoryBlock sharedRecordBuffer_;
    bool sharedRecordBufferClaimed_ = false;
};
