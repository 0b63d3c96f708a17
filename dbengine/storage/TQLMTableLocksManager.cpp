/*
 * Grants and gives back table and record locks in memory. Every public call takes lock_, checks
 * the lock type and finds the table item, either by name or through a caller's TEntryHint, then
 * hands the work to a *In or *Held helper inside the same critical section. Items are heap blocks
 * owned by items_, so their addresses hold until DeleteItem, which also draws a new epoch and so
 * makes every hint stale. Grants test other sessions through RefusingTypes. Every RW or X also
 * passes CountShutOut, the handshake with BeginStepRead, which runs without lock_.
 */
#include "dbengine/storage/TQLMTableLocksManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/storage/TQLMLockGuard.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

using TLocksGuard = TQLMLockGuard<TQLMLightMutex>;

constexpr std::array<TQLMLockTypes, 5> kLockTypes = {ltIS, ltS, ltIRW, ltRW, ltX};
// The order in which UnlockTable gives locks back.
constexpr std::array<TQLMLockTypes, 5> kUnlockOrder = {ltS, ltIRW, ltRW, ltIS, ltX};

// The public calls test this first, so a bad type raises its code before any item changes.
bool IsTableLockType(int lockType) {
    switch (lockType) {
    case ltIS:
    case ltS:
    case ltIRW:
    case ltRW:
    case ltX:
        return true;
    default:
        return false;
    }
}

constexpr uint8_t Bit(TQLMLockTypes type) {
    return static_cast<uint8_t>(1u << type);
}

// The held types (a bit 1 << type each) of another session that refuse a
// request: the table in the class comment.
constexpr uint8_t RefusingTypes(TQLMLockTypes requested) {
    // The default arm serves ltX: every type refuses X, so in kCoveringTypes only X covers X.
    switch (requested) {
    case ltIS:
        return Bit(ltX);
    case ltS:
        return Bit(ltX) | Bit(ltRW);
    case ltIRW:
        return Bit(ltX) | Bit(ltIRW) | Bit(ltRW);
    case ltRW:
        return Bit(ltX) | Bit(ltS) | Bit(ltIRW) | Bit(ltRW);
    default:
        return Bit(ltIS) | Bit(ltS) | Bit(ltIRW) | Bit(ltRW) | Bit(ltX);
    }
}

// The held types of the requesting session that make a request safe to
// grant without a look at the others: every type that refuses the request
// refuses the held one too, and no other session holds a type that
// refuses one held (it would not have been granted). Indexed by type.
constexpr std::array<uint8_t, ltX + 1> kCoveringTypes = [] {
    // A held type h covers a requested r when every type that refuses r refuses h too. Example: X
    // and RW refuse S, and X, IRW and RW refuse IRW, a superset, so IRW covers S; only X refuses
    // IS, so IS does not cover S.
    std::array<uint8_t, ltX + 1> covering{};
    for (TQLMLockTypes requested : kLockTypes)
        for (TQLMLockTypes held : kLockTypes)
            if ((RefusingTypes(requested) & ~RefusingTypes(held)) == 0)
                covering[requested] |= Bit(held);
    return covering;
}();

static_assert(kCoveringTypes[ltS] == (Bit(ltS) | Bit(ltIRW) | Bit(ltRW) | Bit(ltX)));
static_assert(kCoveringTypes[ltX] == Bit(ltX));

// The set of types whose count is above 0; the record lock is not part of it.
uint8_t HeldTypes(const TQLMTableLockCounters& counters) {
    return static_cast<uint8_t>(
        (counters.ISCount > 0 ? Bit(ltIS) : 0) | (counters.SCount > 0 ? Bit(ltS) : 0) |
        (counters.IRWCount > 0 ? Bit(ltIRW) : 0) | (counters.RWCount > 0 ? Bit(ltRW) : 0) |
        (counters.XCount > 0 ? Bit(ltX) : 0));
}

// Shared by every manager and starting at 1, so a default TEntryHint, whose Epoch is 0, matches no
// manager.
uint64_t NextEpoch() {
    static std::atomic<uint64_t> epochs{0};
    return ++epochs;
}

} // namespace

TQLMTableLocksManager::TQLMTableLocksManager(std::string databaseFileName)
    : epoch_(NextEpoch()), databaseFileName_(std::move(databaseFileName)) {}

// The epoch changes even when nothing was left, and the items are cleared before the throw, so a
// raise still leaves the manager empty and every old hint stale.
void TQLMTableLocksManager::Destroy() {
    TLocksGuard guard(lock_);
    bool anyLeft = !items_.empty();
    items_.clear();
    epoch_ = NextEpoch();
    if (anyLeft)
        throw EQLMException::CreateFmt(10811,
                                       "Error - not all locks were removed from database file '%s'",
                                       {databaseFileName_});
}

TQLMTableLocksManager::TTableItem* TQLMTableLocksManager::FindItem(std::string_view tableName) {
    // Without a copy of the name: a record lock looks its table up several
    // times a row.
    for (const auto& item : items_)
        if (TQLMCollation::IsUpperCaseOf(item->TableName, tableName))
            return item.get();
    return nullptr;
}

// The name is compared byte for byte, not through the collation: the same table spelled in another
// case misses and goes to FindAndRemember, which then remembers the new spelling.
inline TQLMTableLocksManager::TTableItem*
TQLMTableLocksManager::HintedItem(TEntryHint& hint, std::string_view tableName) {
    // Items live in blocks of their own until they are removed: a pointer
    // found since the last removal still points at the item.
    if (hint.Epoch == epoch_.load(std::memory_order_relaxed) && hint.Item &&
        hint.Name.size() == tableName.size() &&
        std::memcmp(hint.Name.data(), tableName.data(), tableName.size()) == 0)
        return static_cast<TTableItem*>(const_cast<void*>(hint.Item));
    return FindAndRemember(hint, tableName);
}

// Apart from HintedItem, so that the check of a hint that holds stays small
// enough to be inlined into every hinted lock.
TQLMTableLocksManager::TTableItem*
TQLMTableLocksManager::FindAndRemember(TEntryHint& hint, std::string_view tableName) {
    TTableItem* item = FindItem(tableName);
    // A miss is remembered too: Remember clears hint.Item, so the next call searches again and
    // does not trust an old pointer.
    Remember(hint, item, tableName);
    return item;
}

// Tries the remembered slot first, then scans and moves the hint to where the record now stands;
// null when the session has no record in the item.
TQLMTableLocksManager::TSessionRecord*
TQLMTableLocksManager::HintedSession(TEntryHint& hint, TTableItem& item, int32_t sessionID) {
    // The slot is only a guess: records move as others come and go.
    if (hint.Slot < item.Sessions.size() && item.Sessions[hint.Slot].SessionID == sessionID)
        return &item.Sessions[hint.Slot];
    for (size_t slot = 0; slot < item.Sessions.size(); ++slot)
        if (item.Sessions[slot].SessionID == sessionID) {
            hint.Slot = static_cast<uint32_t>(slot);
            return &item.Sessions[slot];
        }
    return nullptr;
}

void TQLMTableLocksManager::Remember(TEntryHint& hint, const TTableItem* item,
                                     std::string_view tableName) const {
    // Name, Epoch and Slot stay as they were, but HintedItem rejects a hint whose Item is null.
    if (!item) {
        hint.Item = nullptr;
        return;
    }
    if (hint.Name != tableName)
        hint.Name.assign(tableName);
    hint.Item = item;
    // Valid until the next DeleteItem or Destroy draws a new epoch.
    hint.Epoch = epoch_.load(std::memory_order_relaxed);
}

const TQLMTableLocksManager::TTableItem*
TQLMTableLocksManager::FindItem(std::string_view tableName) const {
    return const_cast<TQLMTableLocksManager*>(this)->FindItem(tableName);
}

TQLMTableLocksManager::TSessionRecord* TQLMTableLocksManager::FindSession(TTableItem& item,
                                                                          int32_t sessionID) {
    for (TSessionRecord& record : item.Sessions)
        if (record.SessionID == sessionID)
            return &record;
    return nullptr;
}

// Used by calls that need the table locked already; a missing item raises the caller's code.
TQLMTableLocksManager::TTableItem& TQLMTableLocksManager::ItemOrRaise(std::string_view tableName,
                                                                      int32_t nativeError) {
    TTableItem* item = FindItem(tableName);
    if (!item)
        RaiseNoItem(nativeError);
    return *item;
}

void TQLMTableLocksManager::RaiseNoItem(int32_t nativeError) const {
    throw EQLMException::CreateFmt(nativeError, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                   {-1, items_.size()});
}

TQLMTableLocksManager::TSessionRecord&
TQLMTableLocksManager::SessionOrRaise(TTableItem& item, int32_t sessionID, int32_t nativeError) {
    TSessionRecord* record = FindSession(item, sessionID);
    if (!record)
        throw EQLMException::CreateFmt(nativeError, "Cannot find session %d for locking table '%s'",
                                       {sessionID, item.TableName});
    return *record;
}

// Only RW and X refuse S, so IS, S and IRW return at once. The count rises before StepReader is
// read, the reverse of BeginStepRead's order, so a racing step read and this request cannot both
// miss each other. The caller's own step read lets it through. Another session's step read refuses
// it, and the increment is undone.
bool TQLMTableLocksManager::CountShutOut(TTableItem& item, int32_t sessionID, TQLMLockTypes type) {
    if ((RefusingTypes(ltS) & Bit(type)) == 0)
        return true;
    item.ShutOutS.fetch_add(1, std::memory_order_seq_cst);
    const int32_t reader = item.StepReader.load(std::memory_order_seq_cst);
    if (reader == kNoStepReader || reader == sessionID)
        return true;
    item.ShutOutS.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

// This uses the same type test as CountShutOut. An amount of 0, which an all-unlock of an empty
// counter passes, changes nothing.
void TQLMTableLocksManager::UncountShutOut(TTableItem& item, int lockType, int32_t amount) {
    if (amount > 0 && (lockType == ltRW || lockType == ltX))
        item.ShutOutS.fetch_sub(amount, std::memory_order_release);
}

// The caller holds a lock on the table, so that its item stays while the
// epoch says the hint is current; the table's mutex keeps the hint itself
// from changing.
const void* TQLMTableLocksManager::BeginStepRead(const TEntryHint& hint, std::string_view tableName,
                                                 int32_t sessionID) noexcept {
    // A stale hint gives null, never a pointer into a freed item; the epoch is read with acquire
    // because lock_ is not held.
    if (!hint.Item || hint.Epoch != epoch_.load(std::memory_order_acquire) ||
        hint.Name.size() != tableName.size() ||
        std::memcmp(hint.Name.data(), tableName.data(), tableName.size()) != 0)
        return nullptr;
    auto* item = static_cast<TTableItem*>(const_cast<void*>(hint.Item));
    int32_t none = kNoStepReader;
    // One step read per table at a time: the exchange fails while any session, the caller
    // included, has StepReader set.
    if (!item->StepReader.compare_exchange_strong(none, sessionID, std::memory_order_seq_cst))
        return nullptr;
    // ShutOutS counts the RW and X of every session, the caller's own too, so a session that holds
    // RW or X gets null here.
    if (item->ShutOutS.load(std::memory_order_seq_cst) == 0)
        return item;
    // Backs out so that RW and X requests are not refused by a step read that never ran.
    item->StepReader.store(kNoStepReader, std::memory_order_release);
    return nullptr;
}

void TQLMTableLocksManager::EndStepRead(const void* step) noexcept {
    auto* item = static_cast<TTableItem*>(const_cast<void*>(step));
    item->StepReader.store(kNoStepReader, std::memory_order_release);
}

// Example: the other session holds IS and S and the request is IRW, which X, IRW and RW refuse;
// the sets do not overlap, so the two are compatible.
bool TQLMTableLocksManager::Compatible(const TSessionRecord& other, TQLMLockTypes requested) {
    if (requested == ltX)
        return false; // any record of another session holds some lock
    return (HeldTypes(other.Counters) & RefusingTypes(requested)) == 0;
}

// The new epoch makes stale every hint that still points at the freed item; callers must not touch
// the item after this.
void TQLMTableLocksManager::DeleteItem(const TTableItem* item) {
    std::erase_if(items_, [item](const auto& candidate) { return candidate.get() == item; });
    epoch_ = NextEpoch();
}

bool TQLMTableLocksManager::LockTable(std::string_view tableName, int32_t sessionID, int lockType,
                                      TQLMTableLockItemForSession* lockItem) {
    TLocksGuard guard(lock_);
    if (!IsTableLockType(lockType))
        throw EQLMException::CreateFmt(10746, "Error - invalid lock type = %d", {lockType});
    TTableItem* item = FindItem(tableName);
    return LockIn(item, tableName, sessionID, static_cast<TQLMLockTypes>(lockType), lockItem);
}

bool TQLMTableLocksManager::LockTable(TEntryHint& hint, std::string_view tableName,
                                      int32_t sessionID, int lockType) {
    TLocksGuard guard(lock_);
    if (!IsTableLockType(lockType))
        throw EQLMException::CreateFmt(10746, "Error - invalid lock type = %d", {lockType});
    const auto type = static_cast<TQLMLockTypes>(lockType);
    TTableItem* item = HintedItem(hint, tableName);
    // No entry means no session holds the table, so LockIn makes the item and grants without any
    // compatibility check; the hint then points at the new item.
    if (!item) {
        const bool granted = LockIn(item, tableName, sessionID, type, nullptr);
        Remember(hint, item, tableName); // the entry made for the lock
        return granted;
    }
    TSessionRecord* own = HintedSession(hint, *item, sessionID);
    // A session that holds a lock covering the request (a read inside its
    // own read bracket or write) only counts one more.
    if (!own || (HeldTypes(own->Counters) & kCoveringTypes[type]) == 0) {
        // Example: a session holding RW asks for S, and RW is in kCoveringTypes[S], so the loop is
        // skipped. A session holding only IS must check every other record.
        for (const TSessionRecord& other : item->Sessions)
            if (&other != own && !Compatible(other, type))
                return false;
    }
    // Runs only after every check has passed, so a refused request leaves ShutOutS as it was.
    if (!CountShutOut(*item, sessionID, type))
        return false;
    if (!own) {
        // push_back may move the records, so own is taken after it and the hint's slot names the
        // new last place.
        item->Sessions.push_back({sessionID, {}});
        hint.Slot = static_cast<uint32_t>(item->Sessions.size() - 1);
        own = &item->Sessions.back();
    }
    ++own->Counters.Count(type, 10746);
    return true;
}

bool TQLMTableLocksManager::LockIn(TTableItem*& item, std::string_view tableName, int32_t sessionID,
                                   TQLMLockTypes type, TQLMTableLockItemForSession* lockItem) {
    if (!item) {
        auto made = std::make_unique<TTableItem>();
        made->TableName = TQLMCollation::UpperCase(tableName);
        items_.push_back(std::move(made));
        item = items_.back().get();
    } else {
        for (const TSessionRecord& other : item->Sessions)
            if (other.SessionID != sessionID && !Compatible(other, type))
                return false;
    }
    // No hint can point at an item made just above, so its StepReader is empty, this cannot
    // refuse, and no empty item is left.
    if (!CountShutOut(*item, sessionID, type))
        return false;
    TSessionRecord* record = FindSession(*item, sessionID);
    if (!record) {
        item->Sessions.push_back({sessionID, {}});
        record = &item->Sessions.back();
    }
    ++record->Counters.Count(type, 10746);
    // The caller's item counts only granted locks, so it holds exactly what UnlockTable with that
    // item must give back.
    if (lockItem)
        ++lockItem->Counters.Count(type, 10746);
    return true;
}

bool TQLMTableLocksManager::UnlockTableType(std::string_view tableName, int32_t sessionID, bool all,
                                            const TQLMTableLockItemForSession* lockItem,
                                            int lockType) {
    TLocksGuard guard(lock_);
    if (!IsTableLockType(lockType))
        throw EQLMException::CreateFmt(10775, "Error - invalid lock type = %d", {lockType});
    return UnlockIn(ItemOrRaise(tableName, 10754), sessionID, all, lockItem, lockType);
}

bool TQLMTableLocksManager::UnlockTableType(TEntryHint& hint, std::string_view tableName,
                                            int32_t sessionID, int lockType) {
    TLocksGuard guard(lock_);
    if (!IsTableLockType(lockType))
        throw EQLMException::CreateFmt(10775, "Error - invalid lock type = %d", {lockType});
    TTableItem* item = HintedItem(hint, tableName);
    if (!item)
        RaiseNoItem(10754);
    // The common case, a lock given back while others stay, without a
    // search for the session.
    if (TSessionRecord* own = HintedSession(hint, *item, sessionID)) {
        int32_t& count = own->Counters.Count(lockType, 10775);
        if (count > 0) {
            --count;
            if (!own->Counters.AllZero()) {
                UncountShutOut(*item, lockType, 1);
                return true;
            }
            ++count; // the last lock: the record and maybe the entry go below
        }
    }
    // Reached for the last lock, or for a count already at 0 (UnlockIn raises 10757), or for a
    // session with no record (UnlockIn raises 10755).
    return UnlockIn(*item, sessionID, false, nullptr, lockType);
}

bool TQLMTableLocksManager::UnlockIn(TTableItem& item, int32_t sessionID, bool all,
                                     const TQLMTableLockItemForSession* lockItem, int lockType) {
    TSessionRecord& record = SessionOrRaise(item, sessionID, 10755);
    int32_t& count = record.Counters.Count(lockType, 10775);
    // Example: a count of 3 and an item holding 2 leave 1. An item holding 4 raises 10757 unless
    // all is set, which clears the count whatever it was.
    int32_t amount = lockItem ? lockItem->Counters.Count(lockType, 10775) : 1;
    if (!all && count - amount < 0)
        throw EQLMException::CreateFmt(
            10757, "Error - invalid lock counter = %d, lock type = %d, table name = '%s'",
            {count, lockType, item.TableName});
    UncountShutOut(item, lockType, all ? count : amount);
    count = all ? 0 : count - amount;
    // AllZero ignores RecordLocked, so a record lock still held goes away with its record.
    if (record.Counters.AllZero()) {
        std::erase_if(item.Sessions,
                      [sessionID](const TSessionRecord& r) { return r.SessionID == sessionID; });
        // The item dangles after DeleteItem, so nothing reads it before the return.
        if (item.Sessions.empty())
            DeleteItem(&item);
    }
    return true;
}

bool TQLMTableLocksManager::UnlockTable(std::string_view tableName, int32_t sessionID,
                                        const TQLMTableLockItemForSession* lockItem) {
    TLocksGuard guard(lock_);
    return UnlockTableHeld(tableName, sessionID, lockItem);
}

bool TQLMTableLocksManager::UnlockTableHeld(std::string_view tableName, int32_t sessionID,
                                            const TQLMTableLockItemForSession* lockItem) {
    // Example without an item: the session holds S 2 and X 1. S goes to 0, then IRW, RW and IS are
    // set to 0 although they already were. X then goes to 0, which removes the record and, when it
    // was the last one, the item.
    for (TQLMLockTypes type : kUnlockOrder) {
        // Giving back the last lock removes the session's record and maybe
        // the table item: the types after it have nothing left to give.
        TTableItem* item = FindItem(tableName);
        if (!item || !FindSession(*item, sessionID))
            return true;
        if (lockItem && lockItem->Counters.Count(type, 10776) == 0)
            continue;
        // With an item, a count below the item's raises 10757, and the types before it stay given
        // back.
        UnlockIn(*item, sessionID, lockItem == nullptr, lockItem, type);
    }
    return true;
}

bool TQLMTableLocksManager::LockRecord(std::string_view tableName, int32_t sessionID,
                                       const TQLMRecordID& recordID) {
    TLocksGuard guard(lock_);
    return LockRecordIn(ItemOrRaise(tableName, 10765), sessionID, recordID);
}

bool TQLMTableLocksManager::LockRecord(TEntryHint& hint, std::string_view tableName,
                                       int32_t sessionID, const TQLMRecordID& recordID) {
    TLocksGuard guard(lock_);
    TTableItem* item = HintedItem(hint, tableName);
    if (!item)
        RaiseNoItem(10765);
    return LockRecordIn(*item, sessionID, recordID);
}

bool TQLMTableLocksManager::LockRecordIn(TTableItem& item, int32_t sessionID,
                                         const TQLMRecordID& recordID) {
    TSessionRecord& record = SessionOrRaise(item, sessionID, 10766);
    // A second record lock on the same table raises 10767, even for the same record.
    if (record.Counters.RecordLocked)
        throw EQLMException::CreateFmt(
            10767,
            "Canot lock record - already locked, tableName = '%s', pageNo = %d, pageItemNo = %d, "
            "SessionID = %d, locked pageNo = %d, locked pageItemNo = %d",
            {item.TableName, recordID.PageNo, recordID.PageItemNo, sessionID,
             record.Counters.LockedRecord.PageNo, record.Counters.LockedRecord.PageItemNo});
    // The caller's own RecordLocked is 0 here, so only another session's lock can make this false.
    if (HoldsRecord(item, recordID))
        return false;
    record.Counters.RecordLocked = 1;
    record.Counters.LockedRecord = recordID;
    return true;
}

bool TQLMTableLocksManager::UnlockRecord(std::string_view tableName, int32_t sessionID,
                                         const TQLMRecordID&) {
    TLocksGuard guard(lock_);
    return UnlockRecordIn(ItemOrRaise(tableName, 10768), sessionID);
}

bool TQLMTableLocksManager::UnlockRecord(TEntryHint& hint, std::string_view tableName,
                                         int32_t sessionID) {
    TLocksGuard guard(lock_);
    TTableItem* item = HintedItem(hint, tableName);
    if (!item)
        RaiseNoItem(10768);
    return UnlockRecordIn(*item, sessionID);
}

bool TQLMTableLocksManager::UnlockRecordIn(TTableItem& item, int32_t sessionID) {
    TSessionRecord& record = SessionOrRaise(item, sessionID, 10769);
    // LockedRecord keeps its old value, but every reader checks RecordLocked before it.
    if (!record.Counters.RecordLocked)
        return false;
    record.Counters.RecordLocked = 0;
    return true;
}

// A missing item or record is no error here, and both branches return true: UnlockRecordIn is
// reached only with RecordLocked set, which it clears and reports as true.
bool TQLMTableLocksManager::UnlockHeldRecord(TEntryHint& hint, std::string_view tableName,
                                             int32_t sessionID) {
    TLocksGuard guard(lock_);
    TTableItem* item = HintedItem(hint, tableName);
    TSessionRecord* record = item ? FindSession(*item, sessionID) : nullptr;
    if (record && record->Counters.RecordLocked)
        return UnlockRecordIn(*item, sessionID);
    return true;
}

bool TQLMTableLocksManager::HoldsRecordLock(TEntryHint& hint, std::string_view tableName,
                                            int32_t sessionID) {
    TLocksGuard guard(lock_);
    TTableItem* item = HintedItem(hint, tableName);
    const TSessionRecord* record = item ? FindSession(*item, sessionID) : nullptr;
    return record && record->Counters.RecordLocked;
}

// The session ID is unused, and unlike HoldsRecordLock a missing item raises 10770 rather than
// returning false.
bool TQLMTableLocksManager::IsRecordLocked(std::string_view tableName, int32_t,
                                           const TQLMRecordID& recordID) {
    TLocksGuard guard(lock_);
    return HoldsRecord(ItemOrRaise(tableName, 10770), recordID);
}

bool TQLMTableLocksManager::HoldsRecord(const TTableItem& item, const TQLMRecordID& recordID) {
    for (const TSessionRecord& record : item.Sessions)
        if (record.Counters.RecordLocked && record.Counters.LockedRecord == recordID)
            return true;
    return false;
}

void TQLMTableLocksManager::GetSessionLocks(int32_t sessionID,
                                            std::vector<TQLMTableLockItemForSession>& locks) {
    TLocksGuard guard(lock_);
    CollectSessionLocks(sessionID, locks);
}

// Appends without clearing; each entry holds the upper-cased name and the counters, the record
// lock included.
void TQLMTableLocksManager::CollectSessionLocks(int32_t sessionID,
                                                std::vector<TQLMTableLockItemForSession>& locks) {
    for (const auto& item : items_)
        if (const TSessionRecord* record = FindSession(*item, sessionID))
            locks.push_back({item->TableName, record->Counters});
}

void TQLMTableLocksManager::RemoveSessionLocks(int32_t sessionID) {
    TLocksGuard guard(lock_);
    std::vector<TQLMTableLockItemForSession> locks;
    // A snapshot first: unlocking erases records and items, which would break a walk over items_
    // itself.
    CollectSessionLocks(sessionID, locks);
    std::string log;
    // Each failure goes into the log instead of stopping, so one table's error leaves the
    // session's other tables still to be given back.
    auto guarded = [&](const std::string& tableName, auto&& call) QLM_REQUIRES(lock_) {
        try {
            if (!call())
                log += "Error unlocking table item for table " + tableName + QLMCrLf;
        } catch (const Exception& e) {
            log += e.Message() + QLMCrLf;
        }
    };
    for (const TQLMTableLockItemForSession& entry : locks) {
        // The record lock goes first, while the item surely exists; after UnlockTableHeld the item
        // may be gone and ItemOrRaise would raise 10768.
        if (entry.Counters.RecordLocked)
            guarded(entry.TableName, [&]() QLM_REQUIRES(lock_) {
                return UnlockRecordIn(ItemOrRaise(entry.TableName, 10768), sessionID);
            });
        guarded(entry.TableName, [&]() QLM_REQUIRES(lock_) {
            return UnlockTableHeld(entry.TableName, sessionID, nullptr);
        });
    }
    // A single 11570 error carries every message, and by then the locks that could be given back
    // are already gone.
    if (!log.empty())
        throw EQLMException::CreateFmt(
            11570, "Error removing all locks for session %d. Error log:\r\n%s", {sessionID, log});
}

// None both when no session holds the table and when only other sessions do; the counters come
// back as a copy.
std::optional<TQLMTableLockCounters>
TQLMTableLocksManager::SessionCounters(std::string_view tableName, int32_t sessionID) const {
    TLocksGuard guard(lock_);
    const TTableItem* item = FindItem(tableName);
    if (!item)
        return std::nullopt;
    const TSessionRecord* record = FindSession(const_cast<TTableItem&>(*item), sessionID);
    if (!record)
        return std::nullopt;
    return record->Counters;
}

size_t TQLMTableLocksManager::TableItemCount() const {
    TLocksGuard guard(lock_);
    return items_.size();
}
