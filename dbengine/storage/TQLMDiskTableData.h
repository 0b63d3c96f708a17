#pragma once

#include "dbengine/base/TQLMCallRef.h"
#include "dbengine/base/TQLMCursorPosition.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/QLMLockRetry.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"
#include "dbengine/storage/TQLMTableData.h"
#include "dbengine/storage/TQLMTableListEntry.h"
#include "dbengine/storage/TQLMTableLocksManager.h"
#include "dbengine/storage/TQLMTablePFSMapState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class TQLMDiskDatabaseData;
class TQLMDiskRecordManager;
class TQLMIndex;
struct TQLMItemHeader;
class TQLMStream;
class TQLMTableMetadataFile;
class TQLMTableMostUpdatedFile;
class TQLMTransaction;

// A table stored in a database file. Its definitions live in the table's
// internal files: the metadata file (columns and constraints), the
// most-updated file (sequences and index definitions with their root pages,
// rewritten whenever one of them changes) and the PFS map file (the page
// map). They are loaded when the first cursor attaches and dropped when the
// last one leaves (or kept for the next cursor while the file is unchanged,
// see TParkedState); while the table is open exclusively or inside a
// transaction they stay loaded, otherwise every operation reads the page
// map afresh, as other processes may have changed the file.
//
// Locks: a cursor holds IS (X when exclusive) from attach to detach; reads
// take S for the operation (or for a read bracket, which also fixes the
// record count); writes take RW for the operation, or inside a transaction
// the transaction's IRW, kept until it ends. Outside a transaction every
// write commits the session's pages itself. A failed write outside a
// transaction drops the session's uncommitted pages and reloads the table's
// state, so the table goes on from its last committed state.
//
// Structural operations (create, delete, empty, rename) need the table
// unloaded: neither this object nor another object of the same table in the
// database may have cursors attached.
class TQLMDiskTableData : public TQLMTableData, public TQLMDiskRecordTable {
public:
    TQLMDiskTableData(TQLMDiskDatabaseData& database, const std::string& tableName);
    ~TQLMDiskTableData() override;

    // ---- what the rows and indexes ask of the table
    std::string GetTableName() const override { return TableName(); }
    int32_t GetTableID() override { return entry_.TableID(); }
    // The database's page manager; none while its file is closed.
    TQLMPageManager* GetPageManager() override;
    // False while the table is exclusive, and for pages read since the
    // transaction started; inside a read bracket only pages older than the
    // bracket; else true.
    bool NeedsPageReload(int32_t stateCounter) override;
    bool IsExclusive() const override { return exclusive_; }
    int32_t GetRandomSearchRetryCount() const override;
    const TQLMFieldDefs& GetFieldDefs() const override;
    void RowsChange() noexcept override { CountRowChange(); }

    // ---- table operations
    TQLMBaseRecordManager* CreateRecordManager(int32_t mapFileID) override;
    void CreateTable(TQLMCursor& cursor, const TQLMFieldDefs& fieldDefs,
                     const TQLMConstraintDefs& constraintDefs,
                     const TQLMIndexDefs& indexDefs) override;
    void DeleteTable(TQLMBaseSession* session, bool ignoreForeignKeys, bool force) override;
    void EmptyTable(TQLMCursor& cursor) override;
    void RenameTable(TQLMCursor& cursor, const std::string& newName) override;
    void AddForeignKey(TQLMCursor& cursor, const TQLMConstraintDefForeignKey& foreignKey) override;
    void DeleteConstraint(TQLMCursor& cursor, const std::string& name, bool fromPartner,
                          bool cascade) override;
    void RenameReferencedTable(TQLMCursor& cursor, const std::string& oldName,
                               const std::string& newName) override;
    void AttachCursor(TQLMCursor& cursor) override;
    void DetachCursor(TQLMCursor& cursor) override;
    void RenameField(TQLMCursor& cursor, const std::string& oldName,
                     const std::string& newName) override;
    void AddIndex(const TQLMIndexDef& indexDef, TQLMCursor& cursor) override;
    void DeleteIndex(int32_t indexID, TQLMCursor* cursor) override;
    void DeleteAllIndexes(TQLMCursor& cursor) override;
    // Writes the metadata file, commits the session's pages and flushes.
    void SaveMetadata(int32_t sessionID) override;
    int64_t GetRowIDLimit() override;
    int64_t RecordIDToRowID(const TQLMRecordID& recordID) override;
    void RowIDToRecordID(TQLMRecordID& recordID, int64_t rowID) override;

    // ---- reading
    bool SearchRecords(TQLMCursor& cursor, TQLMScanExpression* expression,
                       const TQLMScanSearchCondition* extraCondition, bool fromStartOrEnd,
                       bool forward, TQLMRecordID* foundID, TQLMRecordBitmap* bitmap,
                       bool readBracket, bool firstOnly) override;
    bool CurrentRecordExists(TQLMCursor& cursor) override;
    // One read bracket for the search and the record read: one look at the
    // file instead of two.
    uint8_t SeekKey(TQLMCursor& cursor, uint8_t kind, bool read) override;
    int CompareRecordIDs(const TQLMRecordID& a, const TQLMRecordID& b) override;
    uint8_t GetRecord(TQLMCursor& cursor, uint8_t mode) override;
    std::unique_ptr<TQLMLocalBLOBStream> OpenBLOBStream(TQLMCursor& cursor, uint8_t openMode,
                                                        int32_t fieldNo) override;
    bool ReadPlainBLOB(TQLMCursor& cursor, int32_t fieldNo, std::string& bytes) override;
    bool ReadStoredBLOB(TQLMCursor& cursor, int32_t fieldNo, TQLMStoredBlob& value) override;
    void FreeBLOBValue(void* recordBuffer, int32_t fieldNo) override;
    int64_t GetRecordCount(TQLMCursor& cursor) override;
    void SetRecNo(TQLMCursor& cursor, int64_t recNo) override;
    int64_t GetRecNo(TQLMCursor& cursor) override;
    void SetPhysicalRecNo(TQLMCursor& cursor, int64_t recNo) override;
    int64_t GetPhysicalRecNo(TQLMCursor& cursor) override;
    // Inside a read bracket the count taken when it opened.
    int64_t GetPhysicalRecordCount() override;
    int64_t PhysicalRecordCountHeld() QLM_REQUIRES(TableLock()) override;

    // ---- writing
    void CheckConstraints(TQLMCursor& cursor, TQLMBaseSession* session, bool skipForeignKeys,
                          const TQLMRecordID& recordID, bool insert, const void* oldBuffer,
                          const void* newBuffer) override;
    void ApplyDefaults(TQLMCursor& cursor, void* recordBuffer, bool newRecord) override;
    bool InsertRecord(TQLMCursor& cursor) override;
    bool DeleteRecord(TQLMCursor& cursor) override;
    bool UpdateRecord(TQLMCursor& cursor) override;
    void LockRecord(TQLMCursor& cursor) override;
    void UnlockRecord(TQLMCursor& cursor, bool keepLock) override;
    int64_t DeleteAllRecords(TQLMCursor& cursor) override;
    int64_t UpdateAllRecords(TQLMCursor& cursor, const std::vector<std::string>& fieldNames,
                             bool skipForeignKeys,
                             const std::vector<const TQLMVariant*>& values) override;
    int64_t GetLastAutoincValue(int32_t fieldNo, TQLMBaseSession* session) override;
    void SetLastAutoincValue(int32_t fieldNo, TQLMCursor& cursor, int64_t value) override;

    // ---- read brackets, table locks, transactions
    // Takes S (a refusal is not an error); the outermost bracket loads the
    // page map and keeps the record count and the page cache's state.
    void BeginRead(int32_t sessionID) override;
    void EndRead(int32_t sessionID) override;
    // Each with the table's retries; for the session of the operation. S
    // also holds the database file's read lock, so that what is read under
    // it comes from one committed state when other processes share the file.
    bool LockShared() override;
    bool UnlockShared() override;
    bool LockIntentRW() override { return TakeTableLock(2); }
    bool UnlockIntentRW() override { return ReleaseTableLock(2); }
    bool LockRW() override { return TakeTableLock(3); }
    bool UnlockRW() override { return ReleaseTableLock(3); }
    bool LockExclusive() override { return TakeTableLock(5); }
    bool UnlockExclusive() override { return ReleaseTableLock(5); }
    bool LockIntentShared() override { return TakeTableLock(0); }
    bool UnlockIntentShared() override { return ReleaseTableLock(0); }
    void BeginTransaction(int32_t sessionID) override;
    void CommitTransaction(int32_t sessionID) override;
    // The definitions, changed only outside transactions, stay. Should the
    // file refuse the reads (a failed commit not undone), the state stays as
    // it is: the file then refuses every page until it is opened again.
    void RollbackTransaction(int32_t sessionID) override;

    bool Loaded() const noexcept { return loaded_; }
    // Frees the state the last cursor left for the next one (see
    // TParkedState); needed before the database file closes, as that state
    // refers to the file's page manager.
    void DropParkedState() noexcept;
    bool InTransaction() const noexcept { return inTransaction_; }
    const TQLMTableListEntry& Entry() const noexcept { return entry_; }
    const TQLMLockParams& RetryParams() const noexcept { return retry_; }
    TQLMDiskDatabaseData& DiskDatabase() const noexcept { return diskDatabase_; }

private:
    class TWriteScope;
    class TSharedRead;
    class TPagesRead;
    class TStepRead;

    // What a read of a BLOB item does with its stored bytes, called where
    // it stands: the item's bytes, their count and its header. Values are
    // read one a row; a std::function would cost a call more for each.
    using TItemUse = TQLMCallRef<void(const uint8_t*, int64_t, const TQLMItemHeader&)>;
    // Hands the stored item of a BLOB slot's reference to `use`, under S.
    void ReadBLOBItem(int32_t sessionID, const uint8_t* slot, const TItemUse& use);
    // ReadBLOBItem's read, under S or a hold that stands for it.
    void ReadBLOBItemHeld(int32_t sessionID, const uint8_t* slot, const TItemUse& use);

    // ---- reads on trust (TQLMDiskTableDataLocks.cpp, TQLMDiskTableDataRecords.cpp)
    // S, with the file's read lock taken on trust where `trust` allows it
    // (see TQLMDiskPageManager::BeginFileRead); `trusted` tells which.
    // With `holdPages`, the page cache's critical section is taken once S
    // is granted, before the file's read lock (whose look at the file runs
    // under it in any case), and left in `*holdPages` for the caller to
    // give back, also when the file's read lock fails.
    bool LockSharedAs(bool trust, bool& trusted, TQLMPageManager** holdPages = nullptr);
    // The page manager with its critical section taken, for the caller to
    // give back; null where there is none.
    TQLMPageManager* HoldPageCache();
    bool UnlockSharedAs(bool trusted);
    // S for one step of a cursor on a file opened exclusively, with the page
    // cache held as LockSharedAs holds it: counted as a step read of the
    // lock table (see TQLMTableLocksManager::BeginStepRead), the file having
    // no read lock to take. Null, holding nothing, where the step takes S
    // the plain way. Runs under the table's critical section, as the step.
    const void* BeginStepRead(TQLMPageManager*& holdPages);
    static void EndStepRead(const void* step) noexcept;
    // A read bracket likewise; true when its file read went on trust. It
    // and EndReadHeld run under the table's critical section, which their
    // callers hold.
    // A bracket that `stepped` (BeginStepRead) holds no S of its own.
    bool BeginReadAs(int32_t sessionID, bool trust, bool stepped = false) QLM_REQUIRES(TableLock());
    void EndReadHeld(int32_t sessionID) QLM_REQUIRES(TableLock());
    // Whether this thread's reads on trust went stale.
    bool TrustedReadStale() const noexcept;
    // A read of the cursor that can run again from where the cursor stood:
    // it may go on trust when it leaves nothing behind but the cursor's
    // place and buffer (no bitmap to build, no record filter to call) and
    // the buffer holds no values of its own.
    bool MayReadOnTrust(const TQLMCursor& cursor) const noexcept;
    // Runs `read` in a TSharedRead of `kind`, on trust where the cursor
    // allows it; a read on trust that went stale runs again holding the
    // lock, with the cursor's place and buffer as they were before.
    template <class Read>
    auto RunSharedRead(TQLMCursor& cursor, int32_t sessionID, int32_t lockCode, int32_t unlockCode,
                       int kind, Read&& read) QLM_REQUIRES(TableLock());

    // ---- writes (TQLMDiskTableDataRecords.cpp)
    // How one write operation brackets its work: the native errors of a
    // refused or unreleased lock; RW even inside a session's transaction
    // (else the transaction's write lock there); a read bracket around the
    // work.
    // The work of one write, called where it stands: a std::function
    // would copy a lambda that refers to more than two names onto the heap,
    // once for every row written.
    using TWriteWork = TQLMCallRef<void(TWriteScope&)>;
    struct TWriteBracket {
        int32_t LockCode = 0;
        int32_t UnlockCode = 0;
        bool RWAlways = false;
        bool ReadBracket = false;
    };
    // Runs `work` as one write of the session's: locked, in a write scope
    // (through which the work commits), inside a read bracket when asked
    // for. When the work fails outside a transaction, the session's
    // uncommitted pages go and the table's state is read again; the lock is
    // released either way, and the work's error is the one that stands.
    void RunWrite(TQLMCursor& cursor, int32_t sessionID, const TWriteBracket& bracket,
                  const TWriteWork& work);
    // The work of DeleteRecord once the record is locked; whether it went.
    bool DeleteLockedRecord(TQLMCursor& cursor, TWriteScope& write, int32_t sessionID,
                            const TQLMRecordID& id);
    // Where the cursor stands once its record went: the next record in its
    // order, else the prior one, else none.
    std::optional<TQLMCursorPosition> NeighbourOf(TQLMCursor& cursor, int32_t sessionID);
    // The cursor's index where it finds that neighbour while it removes the
    // record's key, else null.
    TQLMIndex* IndexPlacingAfterDelete(const TQLMCursor& cursor);

    TQLMDiskRecordManager& Rows() const;
    TQLMPageManager& Pages();
    void Commit(int32_t sessionID);
    // The flush after a commit; its failure is not the commit's.
    void Flush() noexcept;

    // ---- state (TQLMDiskTableData.cpp)
    void MakeFileObjects();
    void LoadTableState(int32_t sessionID);
    // The load of a cursor that attaches first: stamped under the file's
    // read lock, so that the stamp and the state come from one committed
    // state of the file.
    void LoadStampedTableState(bool exclusive, int32_t sessionID);
    // Takes over the state the last cursor left when nothing was committed
    // or rolled back since it was loaded; false when it loads anew.
    bool TakeParkedState(const TQLMCursor& cursor, int32_t sessionID);
    // When the last cursor leaves: keeps the state for the next cursor of
    // the session where that is safe, else drops it.
    void ParkOrUnloadTableState(int32_t sessionID);
    void UnloadTableState(int32_t sessionID);
    void ReadMetadata(int32_t sessionID);
    void WriteMetadata(int32_t sessionID);
    void ReadMostUpdatedRecord(int32_t sessionID);
    void WriteMostUpdatedRecord(int32_t sessionID);
    void SaveMostUpdatedTo(TQLMStream& stream);
    void LoadMostUpdatedFrom(TQLMStream& stream);
    void LoadPageMap(int32_t sessionID);
    // The reload of a read outside transactions: skipped while the map is
    // the one the last such reload took from the committed file and nothing
    // was committed, rolled back or written since. The change counter it
    // went by goes to `counter`; true when it read the map.
    bool LoadPageMapForRead(int32_t sessionID, int32_t& counter);
    // The same for a step read, which holds the page cache's lock.
    bool LoadPageMapForStep(int32_t sessionID, int32_t& counter);
    void SavePageMap(int32_t sessionID);
    void SavePageMapState();
    void RestorePageMapState();
    // Every read ends here, nearly always with no state set aside: the test
    // stays inline.
    void FreePageMapState() {
        if (pageMapState_)
            DropPageMapState();
    }
    void DropPageMapState();
    void DropTableStorage(TQLMBaseSession* session, bool ignoreForeignKeys, bool takeTablesLock);
    // Whether this object, or another object of the database for the same
    // table, has cursors attached.
    bool TableInUse() const;
    // Runs `work` holding the database's "Tables" lock.
    void WithTablesLock(int32_t lockCode, int32_t unlockCode, const std::function<void()>& work);
    // Runs `change` to the indexes and stores its outcome: the most-updated
    // record and the definitions, committed and flushed; a failed write is
    // undone.
    void WriteIndexChange(int32_t sessionID, const std::function<void()>& change);
    // After a write failed outside a transaction: the session's uncommitted
    // pages go and the table's state is read again from the file.
    void RecoverFromFailedWrite(int32_t sessionID) noexcept;
    // The most-updated record and the page map read again from the file,
    // whatever was kept of them (the table is loaded).
    void ReloadState(int32_t sessionID);

    // ---- locks (TQLMDiskTableDataLocks.cpp)
    bool TakeTableLock(int lockType);
    bool ReleaseTableLock(int lockType);
    bool TakeTableLockAs(const std::string& tableName, int lockType);
    bool ReleaseTableLockAs(const std::string& tableName, int lockType);
    bool TakeRecordLock();
    bool ReleaseRecordLock();
    // Whether the session of the operation holds a record lock here.
    bool HoldsRecordLock();
    // Gives back the session's record lock here if it holds one; false
    // where one was held and could not be given back.
    bool ReleaseHeldRecordLock();
    // The transaction's write lock, or RW.
    void LockForWrite(TQLMCursor& cursor, bool inSessionTransaction, int32_t lockCode);
    void UnlockForWrite(bool inSessionTransaction, int32_t unlockCode);
    static bool SessionInTransaction(const TQLMBaseSession* session);
    static TQLMTransaction* TransactionOf(TQLMBaseSession* session, int32_t nativeError);
    // Every read of the table asks this: inline.
    bool ReloadsState() const noexcept { return !exclusive_ && !inTransaction_; }

    TQLMRecordID recordToLock_;
    TQLMLockParams retry_;
    bool loaded_ = false;
    TQLMTableListEntry entry_;
    bool exclusive_ = false;
    int32_t exclusiveSessionID_ = -1;
    bool inTransaction_ = false;
    int32_t transactionSessionID_ = -1;
    // The session whose transaction this table committed its part of last:
    // the commit of that session's pages may still fail and take it back.
    int32_t committedSessionID_ = -1;
    std::unique_ptr<TQLMTablePFSMapState> pageMapState_;
    TQLMDiskDatabaseData& diskDatabase_;
    TQLMPageManager* filesPageManager_ = nullptr; // the one the file objects work on
    std::unique_ptr<TQLMTableMetadataFile> metadataFile_;
    std::unique_ptr<TQLMTableMostUpdatedFile> mostUpdatedFile_;
    // Operations of this table in progress on the current thread: nested
    // reads and writes use the state the outermost one loaded.
    int32_t writeDepth_ = 0;
    struct TReadMap {
        bool Valid = false;
        int32_t SessionID = 0;
        int32_t Counter = 0;
        uint64_t Discards = 0;
        // The page cache's change count at which the map was last found
        // current (see LoadPageMapForStep).
        uint64_t Changes = 0;
        // The record count of that map, once a read has asked for it; -1
        // before.
        int64_t RecordCount = -1;
    };
    TReadMap readMap_;
    // This table's entry in the lock table, for the lock and release of
    // every read.
    TQLMTableLocksManager::TEntryHint lockEntry_;
    // Opening a table reads its definitions, index roots and page map from
    // several internal files: statements that open and close a table one
    // after another would read them all each time. A state loaded outside
    // transactions is therefore kept once the last cursor leaves, with the
    // change counter and discard count of the file before the load; a
    // cursor of the same session takes it over while both are unchanged
    // (nothing committed, by any process, nor rolled back since).
    //
    // Inside a transaction the last cursor's leaving writes the state into
    // the transaction's pages, as dropping it does, and keeps it for the
    // transaction's next cursor of the same session: no other writer can
    // change the file until the transaction ends, which drops the state.
    struct TParkedState {
        bool Valid = false;
        int32_t SessionID = 0;
        int32_t Counter = 0;
        uint64_t Discards = 0;
        bool InTransaction = false;
    };
    TParkedState loadStamp_; // of the state loaded now
    TParkedState parked_;    // of the state kept without cursors
    int32_t sharedReadDepth_ = 0;
    // Per open read bracket: whether its S lock was granted, and whether
    // its file read went on trust.
    enum TReadLock : uint8_t { rlNone, rlLocked, rlLockedOnTrust };
    std::vector<TReadLock> readLocks_;
    // The cursor's buffer before a read on trust, to go back to, and
    // whether the read went stale (set as it ends).
    std::vector<uint8_t> trustedBuffer_;
    bool readWentStale_ = false;
    // The block the last BLOB item was read into, kept for the next one so
    // that a walk reading every row's value allocates it once; a read taking
    // it leaves none here, so a nested read makes its own.
    TQLMMemoryBlock blobItemBlock_;
    // The flags of the text columns a row delete leaves to the delete of
    // their strings, kept for the next row so that a delete allocates none;
    // a delete taking it leaves none here, so a nested one makes its own.
    std::vector<uint8_t> unreadSpare_;
};
