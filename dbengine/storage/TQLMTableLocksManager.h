#pragma once

#include "dbengine/base/QLMThreadSafety.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/QLMLockTypes.h"
#include "dbengine/storage/TQLMLightMutex.h"
#include "dbengine/storage/TQLMTableLockCounters.h"
#include "dbengine/storage/TQLMTableLockItemForSession.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lock table of one open disk database: which session holds which table
// locks and which record lock, kept in memory for every session of the
// process. A request is granted or refused at once and never waits; callers
// retry with a delay (TryWithRetries). A session's own locks never block it.
//
// Refused when another session holds:  IS: X   S: X, RW   IRW: X, IRW, RW
//   RW: X, S, IRW, RW   X: any lock at all.
//
// A table item exists only while some session has a record in it, a session
// record only while one of its five counters is above 0. Every operation
// holds the manager's critical section for its whole run; it is not
// re-entrant, so operations call each other only through the *Held and *In
// helpers.
//
// A request that a lock the session holds already covers (see
// kCoveringTypes) is counted without looking at other sessions: no lock they
// hold can refuse it.
class TQLMTableLocksManager {
public:
    // `databaseFileName` names the database in messages.
    explicit TQLMTableLocksManager(std::string databaseFileName);
    TQLMTableLocksManager(const TQLMTableLocksManager&) = delete;
    TQLMTableLocksManager& operator=(const TQLMTableLocksManager&) = delete;
    // Drops whatever is left without complaint.
    ~TQLMTableLocksManager() = default;

    // Drops every lock; raises 10811 when there were any left.
    void Destroy();

    // A table's entry as a caller keeps it from one lock to the next (a
    // table takes and gives back S for every read): it spares the look-up by
    // name while no entry of the manager has been removed since it was
    // found. Only the manager reads or changes it, under its critical
    // section.
    struct TEntryHint {
        const void* Item = nullptr;
        uint64_t Epoch = 0;
        // Where the caller's session record stood in the entry last time.
        uint32_t Slot = 0;
        std::string Name;
    };

    // `item`, when given, counts the granted lock too.
    bool LockTable(std::string_view tableName, int32_t sessionID, int lockType,
                   TQLMTableLockItemForSession* item);
    // LockTable and UnlockTableType (one lock, no item) by way of a hint:
    // the ones every read of a table makes.
    bool LockTable(TEntryHint& hint, std::string_view tableName, int32_t sessionID, int lockType);
    bool UnlockTableType(TEntryHint& hint, std::string_view tableName, int32_t sessionID,
                         int lockType);
    // A step read: one cursor step of a session that holds a lock on the
    // table, made while the caller keeps every other step and write of the
    // table out (the table's own mutex). It counts as S for the requests of
    // other sessions, as the S that step would take and give back, without
    // the manager's critical section: an RW or X asked for meanwhile is
    // refused as S would refuse it. Null when the step takes S the plain way:
    // another session holds RW or X, another step read of the table runs,
    // or the hint is not current. Ended with EndStepRead.
    const void* BeginStepRead(const TEntryHint& hint, std::string_view tableName,
                              int32_t sessionID) noexcept;
    static void EndStepRead(const void* step) noexcept;

    // Gives back, type by type (S, IRW, RW, IS, X), the counts in `item`, or
    // without an item every lock of the session on the table. True.
    bool UnlockTable(std::string_view tableName, int32_t sessionID,
                     const TQLMTableLockItemForSession* item);
    // Gives back the item's count of one type (1 without an item), or with
    // `all` every lock of that type.
    bool UnlockTableType(std::string_view tableName, int32_t sessionID, bool all,
                         const TQLMTableLockItemForSession* item, int lockType);
    // A session needs a table lock first and holds at most one record lock
    // per table; false when another session has the record locked.
    bool LockRecord(std::string_view tableName, int32_t sessionID, const TQLMRecordID& recordID);
    // False when the session holds no record lock on the table.
    bool UnlockRecord(std::string_view tableName, int32_t sessionID, const TQLMRecordID& recordID);
    // LockRecord, UnlockRecord and whether the session holds a record lock,
    // by way of a hint: a statement locks and releases every row it writes.
    bool LockRecord(TEntryHint& hint, std::string_view tableName, int32_t sessionID,
                    const TQLMRecordID& recordID);
    bool UnlockRecord(TEntryHint& hint, std::string_view tableName, int32_t sessionID);
    bool HoldsRecordLock(TEntryHint& hint, std::string_view tableName, int32_t sessionID);
    // Gives back the session's record lock on the table if it holds one, in
    // one call; true but where the lock it held could not be given back.
    bool UnlockHeldRecord(TEntryHint& hint, std::string_view tableName, int32_t sessionID);
    // Whether any session has that record locked.
    bool IsRecordLocked(std::string_view tableName, int32_t sessionID,
                        const TQLMRecordID& recordID);
    // Appends one entry per table on which the session holds locks.
    void GetSessionLocks(int32_t sessionID, std::vector<TQLMTableLockItemForSession>& locks);
    // Gives back every table and record lock of the session.
    void RemoveSessionLocks(int32_t sessionID);

    // All locks live in this lock table; none are taken in the lock files.
    bool InProcess() const noexcept { return true; }
    // The session's counters on the table; none when it holds no lock there.
    std::optional<TQLMTableLockCounters> SessionCounters(std::string_view tableName,
                                                         int32_t sessionID) const;
    size_t TableItemCount() const;

private:
    struct TSessionRecord {
        int32_t SessionID;
        TQLMTableLockCounters Counters;
    };
    static constexpr int32_t kNoStepReader = INT32_MIN;
    struct TTableItem {
        std::string TableName; // upper-cased
        std::vector<TSessionRecord> Sessions;
        // The RW and X locks of all sessions, and the session of the step
        // read under way. A request that refuses S counts itself before it
        // looks at the step, a step takes its place before it looks at the
        // count (both sequentially consistent), so that of two that meet at
        // least one sees the other.
        std::atomic<int32_t> ShutOutS{0};
        std::atomic<int32_t> StepReader{kNoStepReader};
    };

    TTableItem* FindItem(std::string_view tableName) QLM_REQUIRES(lock_);
    TTableItem* HintedItem(TEntryHint& hint, std::string_view tableName) QLM_REQUIRES(lock_);
    [[gnu::noinline]] TTableItem* FindAndRemember(TEntryHint& hint, std::string_view tableName)
        QLM_REQUIRES(lock_);
    static TSessionRecord* HintedSession(TEntryHint& hint, TTableItem& item, int32_t sessionID);
    bool UnlockTableHeld(std::string_view tableName, int32_t sessionID,
                         const TQLMTableLockItemForSession* lockItem) QLM_REQUIRES(lock_);
    void CollectSessionLocks(int32_t sessionID, std::vector<TQLMTableLockItemForSession>& locks)
        QLM_REQUIRES(lock_);
    void Remember(TEntryHint& hint, const TTableItem* item, std::string_view tableName) const
        QLM_REQUIRES(lock_);
    [[noreturn]] void RaiseNoItem(int32_t nativeError) const QLM_REQUIRES(lock_);
    // The lock on `item`, made when null; the item it ends up with.
    bool LockIn(TTableItem*& item, std::string_view tableName, int32_t sessionID,
                TQLMLockTypes type, TQLMTableLockItemForSession* lockItem) QLM_REQUIRES(lock_);
    bool UnlockIn(TTableItem& item, int32_t sessionID, bool all,
                  const TQLMTableLockItemForSession* lockItem, int lockType) QLM_REQUIRES(lock_);
    const TTableItem* FindItem(std::string_view tableName) const QLM_REQUIRES(lock_);
    static TSessionRecord* FindSession(TTableItem& item, int32_t sessionID);
    TTableItem& ItemOrRaise(std::string_view tableName, int32_t nativeError) QLM_REQUIRES(lock_);
    static TSessionRecord& SessionOrRaise(TTableItem& item, int32_t sessionID, int32_t nativeError);
    static bool Compatible(const TSessionRecord& other, TQLMLockTypes requested);
    // Counts a lock that refuses S before it is granted; false, counting
    // nothing, when another session's step read runs.
    static bool CountShutOut(TTableItem& item, int32_t sessionID, TQLMLockTypes type);
    static void UncountShutOut(TTableItem& item, int lockType, int32_t amount);
    static bool HoldsRecord(const TTableItem& item, const TQLMRecordID& recordID);
    static bool LockRecordIn(TTableItem& item, int32_t sessionID, const TQLMRecordID& recordID);
    static bool UnlockRecordIn(TTableItem& item, int32_t sessionID);
    void DeleteItem(const TTableItem* item) QLM_REQUIRES(lock_);

    // Taken and given back twice on every read of a table (S and its
    // release): a light one.
    mutable TQLMLightMutex lock_;
    // Changes whenever an entry goes; unique across all managers, so that a
    // hint never matches another manager that took this one's address.
    // Atomic: a step read compares it without the critical section.
    std::atomic<uint64_t> epoch_;
    std::string databaseFileName_;
    std::vector<std::unique_ptr<TTableItem>> items_ QLM_GUARDED_BY(lock_);
};
