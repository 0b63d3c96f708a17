// The disk table's record operations: reads under S (or a read bracket)
// with the page map read afresh, writes under RW (or the transaction's
// write lock) that commit the session's pages when no transaction runs,
// BLOB values read from their items, and autoincrement values.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCompressedBLOBStream.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/base/TQLMStoredBlob.h"
#include "dbengine/base/TQLMTemporaryStream.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMLockTypes.h"
#include "dbengine/storage/QLMTableLockErrors.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMDiskRecordManager.h"
#include "dbengine/storage/TQLMDiskTableData.h"
#include "dbengine/storage/TQLMIndex.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMPageWriteHold.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableDataLock.h"

#include <cstring>
#include <optional>
#include <utility>

namespace {

// A larger block goes with the read that needed it rather than staying
// with the table.
constexpr int32_t kKeptBlobItemBlock = 65536;

std::vector<int32_t> IndexRoots(const TQLMBaseIndexManager* indexes) {
    std::vector<int32_t> roots;
    if (!indexes)
        return roots;
    for (int32_t i = 0; i < indexes->IndexDefs().GetCount(); ++i)
        roots.push_back(indexes->IndexDefs().GetIndexDef(i)->RootPageNo);
    return roots;
}

// The index asked to find, while it removes the cursor's entry, where the
// cursor goes next; the watch ends with the object.
class TRemovalWatch {
public:
    explicit TRemovalWatch(TQLMIndex* index)
        : index_(index && index->WatchRemovalNeighbour() ? index : nullptr) {}
    ~TRemovalWatch() {
        if (index_)
            index_->TakeRemovalNeighbour();
    }
    TRemovalWatch(const TRemovalWatch&) = delete;
    TRemovalWatch& operator=(const TRemovalWatch&) = delete;

    bool Active() const { return index_ != nullptr; }
    std::optional<TQLMCursorPosition> Neighbour() {
        const std::optional<TQLMRecordID> found = index_->TakeRemovalNeighbour();
        if (!found)
            return std::nullopt;
        TQLMCursorPosition position;
        position.RecordID = *found;
        return position;
    }

private:
    TQLMIndex* index_;
};

} // namespace

// One write of the table. The outermost write reads the page map and the
// most-updated record (index roots, sequences) afresh (unless the table
// keeps them loaded): another process may have committed since the table
// was opened, and an index root kept from before would start a second tree.
// Writes nested in it, such as the cascades of referential actions on the
// same table, work on that state.
class TQLMDiskTableData::TWriteScope {
public:
    TWriteScope(TQLMDiskTableData& table, int32_t sessionID, bool sessionTransaction)
        : table_(table), sessionID_(sessionID), sessionTransaction_(sessionTransaction) {
        ++table_.writeDepth_;
        table_.readMap_.Valid = false;
        try {
            if (Outermost() && table_.ReloadsState()) {
                table_.LoadPageMap(sessionID);
                table_.ReadMostUpdatedRecord(sessionID);
            }
        } catch (...) {
            --table_.writeDepth_;
            throw;
        }
    }
    ~TWriteScope() { --table_.writeDepth_; }
    TWriteScope(const TWriteScope&) = delete;
    TWriteScope& operator=(const TWriteScope&) = delete;

    bool Outermost() const { return table_.writeDepth_ == 1; }

    // Outside a session's transaction a write commits its pages itself.
    void Commit() {
        if (!sessionTransaction_)
            table_.Commit(sessionID_);
    }

private:
    TQLMDiskTableData& table_;
    int32_t sessionID_;
    bool sessionTransaction_;
};

// One read of the table: S and the page map read afresh, unless the table
// keeps its state or a read or write of the table is in progress; while
// another session's transaction runs on the table, its uncommitted page
// map and index roots are set aside for the read. A search opens a read
// bracket instead of taking S: when it asks for one, always. With `trust`
// the file's read lock may be taken on trust (see RunSharedRead).
//
// With `holdPages` the read holds the page cache's critical section from
// when S is granted (or, inside a read bracket that holds its locks
// already, from its start) until its locks are given back: every page
// fetch, release and stamp inside then counts a nesting level instead of
// taking the lock. Taken after S, so that no wait for S keeps other
// sessions from the cache, and before the file's read lock, which takes it
// for its look at the file anyway; not for a read that runs the caller's
// own code (a cursor's record filter).
class TQLMDiskTableData::TSharedRead {
public:
    enum TKind { rkShared, rkBracketWhenNeeded, rkBracket };

    TSharedRead(TQLMDiskTableData& table, int32_t sessionID, int32_t lockCode,
                TKind kind = rkShared, bool trust = false, bool holdPages = false)
        QLM_REQUIRES(table.TableLock())
        : table_(table), sessionID_(sessionID) {
        const bool outer = Outer(table_);
        ++table_.sharedReadDepth_;
        try {
            if (SetsTransactionAside(table_, sessionID, outer))
                SetTransactionAside();
            const bool needed = NeedsLocks(table_, outer);
            if (kind == rkBracket || (kind == rkBracketWhenNeeded && needed)) {
                if (holdPages && !(trust && outer))
                    step_ = table_.BeginStepRead(heldPages_);
                trusted_ = table_.BeginReadAs(sessionID, trust && outer, step_ != nullptr);
                bracket_ = true;
            } else if (kind == rkShared && needed) {
                if (!table_.LockSharedAs(trust, trusted_, holdPages ? &heldPages_ : nullptr))
                    throw TableLockFailed(lockCode, "S", table_.TableName());
                locked_ = true;
            }
            if (holdPages && !heldPages_)
                heldPages_ = table_.HoldPageCache();
            if (locked_) {
                int32_t counter;
                table_.LoadPageMapForRead(sessionID, counter);
            }
        } catch (...) {
            Undo();
            throw;
        }
    }
    ~TSharedRead() { Undo(); }
    TSharedRead(const TSharedRead&) = delete;
    TSharedRead& operator=(const TSharedRead&) = delete;

    // Whether a read is the table's outermost one; whether it sets a
    // transaction's state aside for the session; whether it needs its
    // locks (or bracket) to see the file as it is.
    static bool Outer(const TQLMDiskTableData& table) noexcept {
        return table.sharedReadDepth_ == 0 && table.writeDepth_ == 0;
    }
    static bool SetsTransactionAside(const TQLMDiskTableData& table, int32_t sessionID,
                                     bool outer) noexcept {
        return outer && table.inTransaction_ && sessionID != table.transactionSessionID_;
    }
    static bool NeedsLocks(const TQLMDiskTableData& table, bool outer) noexcept {
        return outer && table.ReloadsState() && table.ReadNesting() == 0;
    }

    // Ends the read, reporting a failed release with `unlockCode`. The page
    // cache's lock it gives back was taken by another function (see
    // HoldPageCache), which the analysis cannot follow.
    void Finish(int32_t unlockCode) QLM_NO_THREAD_SAFETY_ANALYSIS {
        const bool locked = locked_;
        locked_ = false;
        TQLMPageManager* const held = std::exchange(heldPages_, nullptr);
        Undo();
        bool unlocked = true;
        if (locked)
            unlocked = table_.UnlockSharedAs(trusted_);
        if (held)
            held->Unlock();
        if (!unlocked)
            throw TableUnlockFailed(unlockCode, "S", table_.TableName());
    }

private:
    void SetTransactionAside() {
        table_.SavePageMapState();
        saved_.emplace();
        table_.SaveMostUpdatedTo(*saved_);
        table_.LoadPageMap(sessionID_);
        table_.ReadMostUpdatedRecord(sessionID_);
    }

    // As Finish, the page cache's lock was taken elsewhere.
    void Undo() noexcept QLM_NO_THREAD_SAFETY_ANALYSIS {
        if (done_)
            return;
        done_ = true;
        if (trusted_ && table_.TrustedReadStale())
            table_.readWentStale_ = true;
        --table_.sharedReadDepth_;
        try {
            if (bracket_)
                table_.EndReadHeld(sessionID_);
        } catch (...) {
        }
        if (locked_)
            table_.UnlockSharedAs(trusted_);
        if (step_)
            EndStepRead(std::exchange(step_, nullptr));
        if (heldPages_)
            std::exchange(heldPages_, nullptr)->Unlock();
        try {
            if (saved_) {
                table_.RestorePageMapState();
                saved_->SetPosition(0);
                table_.LoadMostUpdatedFrom(*saved_);
            }
        } catch (...) {
        }
        table_.FreePageMapState();
    }

    TQLMDiskTableData& table_;
    int32_t sessionID_;
    bool locked_ = false;
    bool bracket_ = false;
    bool trusted_ = false;
    bool done_ = false;
    TQLMPageManager* heldPages_ = nullptr;
    const void* step_ = nullptr;
    std::optional<TQLMMemoryStream> saved_;
};

// A read of the kind TSharedRead makes where it would take no lock and set
// nothing aside, such as every step of a statement that holds a read
// bracket: it counts as a shared read and holds the page cache's critical
// section as that would, and does nothing else.
class TQLMDiskTableData::TPagesRead {
public:
    TPagesRead(TQLMDiskTableData& table, bool holdPages) : table_(table) {
        ++table_.sharedReadDepth_;
        if (holdPages)
            heldPages_ = table_.HoldPageCache();
    }
    ~TPagesRead() {
        --table_.sharedReadDepth_;
        if (heldPages_)
            heldPages_->Unlock();
        table_.FreePageMapState();
    }
    TPagesRead(const TPagesRead&) = delete;
    TPagesRead& operator=(const TPagesRead&) = delete;

    // Whether a TSharedRead of `kind` for the session would take no lock
    // and set nothing aside.
    static bool Suffices(const TQLMDiskTableData& table, int32_t sessionID,
                         TSharedRead::TKind kind) {
        const bool outer = TSharedRead::Outer(table);
        return kind == TSharedRead::rkShared &&
               !TSharedRead::SetsTransactionAside(table, sessionID, outer) &&
               !TSharedRead::NeedsLocks(table, outer);
    }

private:
    TQLMDiskTableData& table_;
    TQLMPageManager* heldPages_ = nullptr;
};

// A step of a cursor on a file opened exclusively, the table's outermost
// read that needs S and sets nothing aside: the step read stands as S (see
// BeginStepRead) and the page cache stays held from its start to its end,
// as TSharedRead would hold them, with none of TSharedRead's other work.
class TQLMDiskTableData::TStepRead {
public:
    TStepRead(TQLMDiskTableData& table, const void* step, TQLMPageManager* heldPages)
        : table_(table), step_(step), heldPages_(heldPages) {
        ++table_.sharedReadDepth_;
    }
    ~TStepRead() QLM_NO_THREAD_SAFETY_ANALYSIS {
        --table_.sharedReadDepth_;
        EndStepRead(step_);
        if (heldPages_)
            heldPages_->Unlock();
        table_.FreePageMapState();
    }
    TStepRead(const TStepRead&) = delete;
    TStepRead& operator=(const TStepRead&) = delete;

    // Whether a TSharedRead of `kind` for the session would be such a step.
    static bool Fits(const TQLMDiskTableData& table, TSharedRead::TKind kind, bool holdPages) {
        return kind == TSharedRead::rkShared && holdPages &&
               TSharedRead::NeedsLocks(table, TSharedRead::Outer(table));
    }

private:
    TQLMDiskTableData& table_;
    const void* step_;
    TQLMPageManager* heldPages_;
};

// Most reads find the file as the last one left it: a read on trust then
// costs no lock and no system call beyond a look at the lock and the
// header. A read that went stale ends before it returns anything and runs
// again holding the lock, so a caller sees what a locked read would show.
template <class Read>
auto TQLMDiskTableData::RunSharedRead(TQLMCursor& cursor, int32_t sessionID, int32_t lockCode,
                                      int32_t unlockCode, int kind, Read&& read) {
    const auto readKind = static_cast<TSharedRead::TKind>(kind);
    const bool holdPages = !cursor.RecordFilter;
    if (TStepRead::Fits(*this, readKind, holdPages)) {
        TQLMPageManager* heldPages = nullptr;
        if (const void* step = BeginStepRead(heldPages)) {
            TStepRead stepRead(*this, step, heldPages);
            int32_t counter;
            LoadPageMapForStep(sessionID, counter);
            return read();
        }
    }
    // A read that takes no lock (within a read bracket, or while the table
    // keeps its state) cannot go stale: it keeps nothing for a second run.
    const bool locks = readKind == TSharedRead::rkBracket || (ReloadsState() && ReadNesting() == 0);
    if (locks && MayReadOnTrust(cursor) && sharedReadDepth_ == 0 && writeDepth_ == 0) {
        const TQLMCursorPosition position = cursor.SavePositionRecord();
        const auto* buffer = static_cast<const uint8_t*>(cursor.RecordBuffer);
        trustedBuffer_.assign(buffer, buffer + GetRecordBufferSize());
        readWentStale_ = false;
        try {
            TSharedRead shared(*this, sessionID, lockCode, readKind, true, holdPages);
            auto result = read();
            shared.Finish(unlockCode);
            if (!readWentStale_)
                return result;
        } catch (...) {
            if (!readWentStale_)
                throw;
        }
        TakeSession(sessionID);
        cursor.RestorePositionRecord(position);
        std::memcpy(cursor.RecordBuffer, trustedBuffer_.data(), trustedBuffer_.size());
    } else if (TPagesRead::Suffices(*this, sessionID, readKind)) {
        TPagesRead pages(*this, holdPages);
        return read();
    }
    TSharedRead shared(*this, sessionID, lockCode, readKind, false, holdPages);
    auto result = read();
    shared.Finish(unlockCode);
    return result;
}

// ---- reading

bool TQLMDiskTableData::SearchRecords(TQLMCursor& cursor, TQLMScanExpression* expression,
                                      const TQLMScanSearchCondition* extraCondition,
                                      bool fromStartOrEnd, bool forward, TQLMRecordID* foundID,
                                      TQLMRecordBitmap* bitmap, bool readBracket, bool firstOnly) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    auto search = [&] {
        return TQLMTableData::SearchRecords(cursor, expression, extraCondition, fromStartOrEnd,
                                            forward, foundID, bitmap, readBracket, firstOnly);
    };
    const int kind = readBracket ? TSharedRead::rkBracket : TSharedRead::rkBracketWhenNeeded;
    // A search by key alone leaves nothing but the cursor's place behind; one
    // that fills a bitmap or evaluates an expression may run only once.
    if (!bitmap && !expression && !(extraCondition && extraCondition->Expression))
        return RunSharedRead(cursor, sessionID, 0, 0, kind, search);
    TSharedRead read(*this, sessionID, 0, static_cast<TSharedRead::TKind>(kind), false,
                     !cursor.RecordFilter);
    const bool found = search();
    read.Finish(0);
    return found;
}

// The search leaves nothing but the cursor's place and buffer behind, like
// a search by key alone.
uint8_t TQLMDiskTableData::SeekKey(TQLMCursor& cursor, uint8_t kind, bool read) {
    TQLMTableDataLock guard(*this);
    const auto seek = [&]() QLM_REQUIRES(TableLock()) { return SeekKeyHeld(cursor, kind, read); };
    return RunSharedRead(cursor, TakeSession(cursor), 0, 0, TSharedRead::rkBracket, seek);
}

bool TQLMDiskTableData::CurrentRecordExists(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    return RunSharedRead(cursor, TakeSession(cursor), 11281, 11282, TSharedRead::rkShared,
                         [&] { return TQLMTableData::CurrentRecordExists(cursor); });
}

uint8_t TQLMDiskTableData::GetRecord(TQLMCursor& cursor, uint8_t mode) {
    TQLMTableDataLock guard(*this);
    return RunSharedRead(cursor, TakeSession(cursor), 10812, 10813, TSharedRead::rkShared,
                         [&]() QLM_REQUIRES(TableLock()) { return GetRecordHeld(cursor, mode); });
}

int64_t TQLMDiskTableData::GetRecordCount(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    return RunSharedRead(cursor, TakeSession(cursor), 10589, 10590, TSharedRead::rkShared,
                         [&] { return TQLMTableData::GetRecordCount(cursor); });
}

void TQLMDiskTableData::SetRecNo(TQLMCursor& cursor, int64_t recNo) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (cursor.IsRestricted()) {
        TQLMTableData::SetRecNo(cursor, recNo);
        return;
    }
    RunSharedRead(cursor, sessionID, 10591, 10592, TSharedRead::rkShared, [&] {
        TQLMTableData::SetRecNo(cursor, recNo);
        return true;
    });
}

int64_t TQLMDiskTableData::GetRecNo(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (cursor.IsRestricted())
        return TQLMTableData::GetRecNo(cursor);
    return RunSharedRead(cursor, sessionID, 10593, 10594, TSharedRead::rkShared,
                         [&] { return TQLMTableData::GetRecNo(cursor); });
}

void TQLMDiskTableData::SetPhysicalRecNo(TQLMCursor& cursor, int64_t recNo) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!RecordManager())
        throw EQLMException(10566, "Nil pointer occured");
    TQLMRecordID id;
    Rows().LocateRecordNumber(sessionID, id, recNo);
    if (id.PageNo == -1)
        throw EQLMException::CreateFmt(10580, "Error - cannot set RecNo = %d, TableName = '%s'",
                                       {recNo, TableName()});
    cursor.CurrentRecordID = id;
}

int64_t TQLMDiskTableData::GetPhysicalRecNo(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!RecordManager())
        throw EQLMException(10567, "Nil pointer occured");
    return Rows().GetRecordNumber(cursor.CurrentRecordID, sessionID);
}

int64_t TQLMDiskTableData::GetPhysicalRecordCount() {
    TQLMTableDataLock guard(*this);
    return PhysicalRecordCountHeld();
}

int64_t TQLMDiskTableData::PhysicalRecordCountHeld() {
    if (!RecordManager())
        throw EQLMException(10560, "Nil pointer occured");
    if (ReadNesting() > 0)
        return RecordCountSnapshot;
    // A read that found the page map as the read before it left it finds
    // the count that read found: every change of the loaded map (a load, a
    // write) marks the read map out of date first.
    const bool mapKnown = sharedReadDepth_ > 0 && writeDepth_ == 0 && readMap_.Valid;
    if (mapKnown && readMap_.RecordCount >= 0)
        return readMap_.RecordCount;
    const int64_t count = RecordManager()->GetRecordCount();
    if (mapKnown)
        readMap_.RecordCount = count;
    return count;
}

// A value the buffer owns is served by the base; a stored one is read
// from its item.
std::unique_ptr<TQLMLocalBLOBStream>
TQLMDiskTableData::OpenBLOBStream(TQLMCursor& cursor, uint8_t openMode, int32_t fieldNo) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    const TQLMFieldDef& field = *GetFieldDefs().GetFieldDef(fieldNo);
    const bool empty = BLOBStreamStartsEmpty(cursor, openMode, fieldNo);
    const uint8_t* slot = static_cast<const uint8_t*>(cursor.RecordBuffer) + field.BufferOffset;
    if (empty || !BlobSlotHoldsReference(slot))
        return TQLMTableData::OpenBLOBStream(cursor, openMode, fieldNo);
    TQLMCompressedBLOBDescriptor descriptor = BLOBDescriptorOf(field, 10628);
    std::unique_ptr<TQLMLocalBLOBStream> result;
    ReadBLOBItem(
        sessionID, slot, [&](const uint8_t* data, int64_t dataSize, const TQLMItemHeader& header) {
            auto stored = std::make_unique<TQLMTemporaryStream>();
            int64_t written = 0;
            while (written < dataSize) {
                const auto chunk =
                    static_cast<int32_t>(std::min<int64_t>(dataSize - written, 1 << 20));
                stored->Write(data + written, chunk);
                written += chunk;
            }
            stored->SetPosition(0);
            descriptor.BlockCount = header.Tag;
            descriptor.UncompressedSize = header.FullLength;
            result =
                MakeBLOBStream(cursor, std::move(stored), descriptor, false, fieldNo, openMode);
        });
    return result;
}

bool TQLMDiskTableData::ReadPlainBLOB(TQLMCursor& cursor, int32_t fieldNo, std::string& bytes) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    const TQLMFieldDef& field = *GetFieldDefs().GetFieldDef(fieldNo);
    const uint8_t* slot = static_cast<const uint8_t*>(cursor.RecordBuffer) + field.BufferOffset;
    if (BLOBStreamStartsEmpty(cursor, TQLMLocalBLOBStream::omRead, fieldNo) ||
        !BlobSlotHoldsReference(slot))
        return TQLMTableData::ReadPlainBLOB(cursor, fieldNo, bytes);
    if (field.BLOBCompressionAlgorithm != 0)
        return false;
    BLOBDescriptorOf(field, 10628);
    ReadBLOBItem(sessionID, slot,
                 [&](const uint8_t* data, int64_t dataSize, const TQLMItemHeader& header) {
                     TakePlainBLOB(data, dataSize, header.FullLength, bytes);
                 });
    return true;
}

bool TQLMDiskTableData::ReadStoredBLOB(TQLMCursor& cursor, int32_t fieldNo, TQLMStoredBlob& value) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    const TQLMFieldDef& field = *GetFieldDefs().GetFieldDef(fieldNo);
    const uint8_t* slot = static_cast<const uint8_t*>(cursor.RecordBuffer) + field.BufferOffset;
    if (BLOBStreamStartsEmpty(cursor, TQLMLocalBLOBStream::omRead, fieldNo) ||
        !BlobSlotHoldsReference(slot))
        return TQLMTableData::ReadStoredBLOB(cursor, fieldNo, value);
    BLOBDescriptorOf(field, 10628);
    ReadBLOBItem(sessionID, slot,
                 [&](const uint8_t* data, int64_t dataSize, const TQLMItemHeader& header) {
                     value.BlockCount = header.Tag;
                     value.UncompressedSize = header.FullLength;
                     value.Bytes.assign(reinterpret_cast<const char*>(data),
                                        static_cast<size_t>(std::max<int64_t>(dataSize, 0)));
                 });
    return true;
}

// Inside a statement's read hold, a BLOB value is read as a row is
// (RunSharedRead): S is held already and nothing is set aside.
void TQLMDiskTableData::ReadBLOBItem(int32_t sessionID, const uint8_t* slot, const TItemUse& use) {
    if (ReadNesting() > 0 && QLMShortcuts::On(QLMShortcuts::TShortcut::HeldBlobReads) &&
        TPagesRead::Suffices(*this, sessionID, TSharedRead::rkShared)) {
        TPagesRead pages(*this, false);
        ReadBLOBItemHeld(sessionID, slot, use);
        return;
    }
    if (!LockShared())
        throw TableLockFailed(10629, "S", TableName());
    try {
        ReadBLOBItemHeld(sessionID, slot, use);
    } catch (...) {
        UnlockShared();
        throw;
    }
    if (!UnlockShared())
        throw TableUnlockFailed(10630, "S", TableName());
}

void TQLMDiskTableData::ReadBLOBItemHeld(int32_t sessionID, const uint8_t* slot,
                                         const TItemUse& use) {
    int64_t dataSize = 0;
    TQLMMemoryBlock data = std::move(blobItemBlock_);
    TQLMItemHeader header;
    // Only read, and used before the record manager reads anything else.
    const uint8_t* bytes =
        Rows().ReadItemBytes(sessionID, GetBlobSlotReference(slot), dataSize, data, header);
    if (dataSize <= 0 || !bytes)
        throw EQLMException(10631, "Nil pointer occured");
    use(bytes, dataSize, header);
    if (data && data.Size() <= kKeptBlobItemBlock)
        blobItemBlock_ = std::move(data);
}

// A stored reference is no value of the buffer's: only the null bit goes.
void TQLMDiskTableData::FreeBLOBValue(void* recordBuffer, int32_t fieldNo) {
    TQLMTableDataLock guard(*this);
    if (!HasBlobs() || !recordBuffer || IsNullBitSet(recordBuffer, fieldNo))
        return;
    const TQLMFieldDef& field = *GetFieldDefs().GetFieldDef(fieldNo);
    uint8_t* slot = static_cast<uint8_t*>(recordBuffer) + field.BufferOffset;
    if (BlobSlotHoldsValue(slot)) {
        void* value = GetBlobSlotValue(slot);
        if (value)
            MemoryManager().FreeAndNillMem(value);
        std::memset(slot, 0, 6);
    }
    SetNullBit(recordBuffer, fieldNo, true);
}

// ---- writing

void TQLMDiskTableData::RunWrite(TQLMCursor& cursor, int32_t sessionID,
                                 const TWriteBracket& bracket, const TWriteWork& work) {
    TQLMPageWriteHold writing(GetPageManager());
    const bool transaction = SessionInTransaction(cursor.Session);
    const bool transactionLock = transaction && !bracket.RWAlways;
    LockForWrite(cursor, transactionLock, bracket.LockCode);
    try {
        TWriteScope write(*this, sessionID, transaction);
        if (bracket.ReadBracket) {
            BeginRead(sessionID);
            try {
                work(write);
            } catch (...) {
                EndRead(sessionID);
                throw;
            }
            EndRead(sessionID);
        } else {
            work(write);
        }
    } catch (...) {
        if (!transaction)
            RecoverFromFailedWrite(sessionID);
        TakeSession(sessionID);
        if (!transactionLock)
            UnlockRW();
        throw;
    }
    TakeSession(sessionID);
    UnlockForWrite(transactionLock, bracket.UnlockCode);
}

void TQLMDiskTableData::CheckConstraints(TQLMCursor& cursor, TQLMBaseSession* session,
                                         bool skipForeignKeys, const TQLMRecordID& recordID,
                                         bool insert, const void* oldBuffer,
                                         const void* newBuffer) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    // The const side leaves the definitions' stamp as it is.
    if (!ConstraintManager() ||
        std::as_const(*ConstraintManager()).ConstraintDefs().GetCount() == 0)
        return;
    TSharedRead read(*this, sessionID, 10832);
    TQLMTableData::CheckConstraints(cursor, session, skipForeignKeys, recordID, insert, oldBuffer,
                                    newBuffer);
    read.Finish(10833);
}

// Sequence draws are stored before the RW lock goes, so that no other
// session or process draws the same value.
void TQLMDiskTableData::ApplyDefaults(TQLMCursor& cursor, void* recordBuffer, bool newRecord) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!newRecord || !SequenceManager() || SequenceManager()->SequenceDefs().GetCount() == 0) {
        TQLMTableData::ApplyDefaults(cursor, recordBuffer, newRecord);
        return;
    }
    RunWrite(cursor, sessionID, {.LockCode = 10550, .UnlockCode = 10551, .RWAlways = true},
             [&](TWriteScope& write) {
                 if (write.Outermost() && ReloadsState())
                     ReadMostUpdatedRecord(sessionID);
                 TQLMTableData::ApplyDefaults(cursor, recordBuffer, newRecord);
                 TakeSession(sessionID);
                 if (!inTransaction_)
                     WriteMostUpdatedRecord(sessionID);
                 if (!exclusive_)
                     write.Commit();
             });
}

bool TQLMDiskTableData::InsertRecord(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!RecordManager())
        throw EQLMException(10531, "Nil pointer occured");
    if (!cursor.RecordBuffer)
        throw EQLMException(10532, "Nil pointer occured");
    bool inserted = false;
    RunWrite(cursor, sessionID, {.LockCode = 10533, .UnlockCode = 10534}, [&](TWriteScope& write) {
        const bool wasEmpty = Rows().GetRecordCount() == 0;
        const TQLMCursorPosition saved = cursor.SavePositionRecord();
        TQLMRecordID id;
        inserted = Rows().InsertRecord(cursor.RecordBuffer, id, sessionID);
        if (!inserted)
            return;
        cursor.CurrentRecordID = id;
        if (!inTransaction_)
            SavePageMap(sessionID);
        if (HasIndexes()) {
            if (wasEmpty && write.Outermost() && ReloadsState())
                ReadMostUpdatedRecord(sessionID);
            // Roots that move are stored at once only outside a transaction.
            const bool storesRoots = !inTransaction_;
            const std::vector<int32_t> roots =
                storesRoots ? IndexRoots(IndexManager()) : std::vector<int32_t>();
            IndexManager()->InsertRecordKeys(cursor);
            TakeSession(sessionID);
            if (storesRoots && (wasEmpty || roots != IndexRoots(IndexManager())))
                WriteMostUpdatedRecord(sessionID);
        }
        write.Commit();
        cursor.BeforeFirst = false;
        cursor.AfterLast = false;
        RepositionAfterInsert(cursor, saved);
    });
    return inserted;
}

bool TQLMDiskTableData::UpdateRecord(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!RecordManager())
        throw EQLMException(10556, "Nil pointer occured");
    if (!cursor.RecordBuffer)
        throw EQLMException(10557, "Nil pointer occured");
    bool updated = false;
    RunWrite(cursor, sessionID, {.LockCode = 10558, .UnlockCode = 10559}, [&](TWriteScope& write) {
        if (ConstraintManager() &&
            std::as_const(*ConstraintManager()).ConstraintDefs().HasUpdateActions())
            ProcessReferentialActions(cursor, true);
        TakeSession(sessionID);
        // Roots that move are stored at once only outside a transaction.
        const bool storesRoots = !inTransaction_;
        const std::vector<int32_t> roots =
            storesRoots ? IndexRoots(IndexManager()) : std::vector<int32_t>();
        // Out-of-row columns the cursor's reads leave unloaded keep their
        // stored values.
        updated = Rows().UpdateRecordKeeping(cursor.RecordBuffer, cursor.CurrentRecordID, sessionID,
                                             cursor.UnreadColumns);
        if (!updated)
            return;
        // The keys come from the row as stored, as an insert's do: a new
        // BLOB or memo value's slot holds its address until the row's write
        // gives it the reference of its item, which the key must keep.
        if (HasIndexes()) {
            TakeSession(sessionID);
            IndexManager()->UpdateRecordKeys(cursor);
        }
        TakeSession(sessionID);
        if (!inTransaction_) {
            SavePageMap(sessionID);
            if (storesRoots && roots != IndexRoots(IndexManager()))
                WriteMostUpdatedRecord(sessionID);
        }
        write.Commit();
        if (!ReleaseHeldRecordLock())
            throw RecordLockFailed(10582, QLMCannotUnlockRecord, TableName(),
                                   cursor.CurrentRecordID);
        RepositionAfterUpdate(cursor);
    });
    return updated;
}

// The record is locked under the write lock and released before it goes;
// a record the session locked for editing is already its own.
bool TQLMDiskTableData::DeleteRecord(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!RecordManager())
        throw EQLMException(10560, "Nil pointer occured");
    const TQLMRecordID id = cursor.CurrentRecordID;
    bool deleted = false;
    RunWrite(cursor, sessionID, {.LockCode = 10561, .UnlockCode = 10564}, [&](TWriteScope& write) {
        const bool ownLock = HoldsRecordLock();
        recordToLock_ = id;
        if (!ownLock && !TakeRecordLock())
            throw RecordLockFailed(10562, QLMCannotLockRecord, TableName(), id);
        try {
            deleted = DeleteLockedRecord(cursor, write, sessionID, id);
        } catch (...) {
            TakeSession(sessionID);
            recordToLock_ = id;
            ReleaseRecordLock();
            throw;
        }
        TakeSession(sessionID);
        recordToLock_ = id;
        if (!ReleaseRecordLock())
            throw RecordLockFailed(10563, QLMCannotUnlockRecord, TableName(), id);
    });
    return deleted;
}

bool TQLMDiskTableData::DeleteLockedRecord(TQLMCursor& cursor, TWriteScope& write,
                                           int32_t sessionID, const TQLMRecordID& id) {
    if (ConstraintManager() &&
        std::as_const(*ConstraintManager()).ConstraintDefs().HasDeleteActions())
        ProcessReferentialActions(cursor, false);
    TakeSession(sessionID);
    if (cursor.RecordBuffer)
        FreeOwnedBlobValues(cursor.RecordBuffer);
    // Looking for the neighbour is wasted when the caller places the cursor
    // itself.
    const bool placesCursor = cursor.RecordBuffer && !cursor.PlacedByCallerAfterDelete;
    TRemovalWatch watch(placesCursor ? IndexPlacingAfterDelete(cursor) : nullptr);
    std::optional<TQLMCursorPosition> neighbour;
    if (placesCursor && !watch.Active())
        neighbour = NeighbourOf(cursor, sessionID);
    const bool lastRecord = Rows().GetRecordCount() == 1;
    // The keys need no strings but their own; the others reach the buffer
    // from the item pages their delete changes.
    std::vector<uint8_t> unread = std::move(unreadSpare_);
    unread.clear();
    struct TSpare {
        std::vector<uint8_t>& Flags;
        std::vector<uint8_t>& Spare;
        ~TSpare() { Spare = std::move(Flags); }
    } spare{unread, unreadSpare_};
    if (HasIndexes()) {
        if (lastRecord && write.Outermost() && ReloadsState())
            ReadMostUpdatedRecord(sessionID);
        if (cursor.RecordBuffer && GetFieldDefs().HasBLOBOrStringFields)
            IndexManager()->TextColumnsOutsideKeys(GetFieldDefs(), unread);
        IndexManager()->DeleteRecordKeys(cursor, false, unread.empty() ? nullptr : &unread);
        if (watch.Active())
            neighbour = watch.Neighbour();
        TakeSession(sessionID);
        if (lastRecord && !inTransaction_)
            WriteMostUpdatedRecord(sessionID);
    }
    const bool deleted =
        unread.empty() ? Rows().DeleteRecord(id, sessionID)
                       : Rows().DeleteRecordLoading(id, sessionID, cursor.RecordBuffer, unread);
    if (!deleted)
        return false;
    if (!inTransaction_)
        SavePageMap(sessionID);
    if (cursor.RecordBitmap && cursor.RecordBitmap->Active() &&
        cursor.RecordBitmap->GetRecNo(id) > 0)
        cursor.RecordBitmap->RemoveRecordID(id);
    if (neighbour) {
        cursor.RestorePositionRecord(*neighbour);
        cursor.BeforeFirst = false;
        cursor.AfterLast = false;
    } else {
        cursor.SetToBegin();
    }
    write.Commit();
    return true;
}

// A restricted cursor reads each record to see whether it passes. Otherwise
// the neighbour need not be read where the keys' deletion reads the deleted
// row into the buffer afterwards: what the buffer holds once the record went
// stays the same. Without indexes the buffer keeps the neighbour read.
std::optional<TQLMCursorPosition> TQLMDiskTableData::NeighbourOf(TQLMCursor& cursor,
                                                                 int32_t sessionID) {
    const bool positionOnly = !cursor.IsRestricted() && HasIndexes();
    const TQLMCursorPosition here = cursor.SavePositionRecord();
    std::optional<TQLMCursorPosition> neighbour;
    for (const uint8_t mode : {grmNext, grmPrior}) {
        const uint8_t result =
            positionOnly ? MoveCursorPosition(cursor, mode) : GetRecord(cursor, mode);
        if (result == grrOK)
            neighbour = cursor.SavePositionRecord();
        cursor.RestorePositionRecord(here);
        if (neighbour)
            break;
    }
    TakeSession(sessionID);
    return neighbour;
}

// In an unrestricted cursor's index, the move from the record that goes
// is the one its key's removal finds on the way, before the key goes.
TQLMIndex* TQLMDiskTableData::IndexPlacingAfterDelete(const TQLMCursor& cursor) {
    if (!HasIndexes() || cursor.IsRestricted() || !cursor.IsIndexActive() || cursor.BeforeFirst ||
        cursor.AfterLast)
        return nullptr;
    return &IndexManager()->GetIndex(cursor.IndexObjectID);
}

int64_t TQLMDiskTableData::DeleteAllRecords(TQLMCursor& cursor) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!RecordManager())
        throw EQLMException(11307, "Nil pointer occured");
    int64_t deleted = 0;
    const TWriteBracket bracket{.LockCode = 11308, .UnlockCode = 11309, .ReadBracket = true};
    RunWrite(cursor, sessionID, bracket, [&](TWriteScope& write) {
        // A restricted cursor knows its records once its bitmap is built.
        if (cursor.IsRestricted())
            TQLMTableData::GetRecordCount(cursor);
        TakeSession(sessionID);
        const bool limited = cursor.RecordBitmap && cursor.RecordBitmap->Active() &&
                             !cursor.RecordBitmap->CollectAll();
        const int64_t limit = RecordCountSnapshot;
        const int64_t count = limited ? cursor.RecordBitmap->GetRecordCount() : limit;
        if (count > limit)
            throw EQLMException::CreateFmt(11311, "Invalid record count = %d. Limit is %d",
                                           {count, limit});
        const bool deleteActions =
            ConstraintManager() &&
            std::as_const(*ConstraintManager()).ConstraintDefs().HasDeleteActions();
        if (limited || deleteActions) {
            deleted = TQLMTableData::DeleteAllRecords(cursor);
            TakeSession(sessionID);
        } else {
            Rows().EmptyTable(sessionID);
            ClearAllIndexes(sessionID);
            deleted = count;
            if (cursor.RecordBitmap)
                cursor.RecordBitmap->SetActive(false);
        }
        if (!inTransaction_)
            WriteMostUpdatedRecord(sessionID);
        cursor.SetToBegin();
        if (!inTransaction_)
            SavePageMap(sessionID);
        write.Commit();
    });
    return deleted;
}

int64_t TQLMDiskTableData::UpdateAllRecords(TQLMCursor& cursor,
                                            const std::vector<std::string>& fieldNames,
                                            bool skipForeignKeys,
                                            const std::vector<const TQLMVariant*>& values) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    if (!RecordManager())
        throw EQLMException(11451, "Nil pointer occured");
    int64_t updated = 0;
    const TWriteBracket bracket{.LockCode = 11452, .UnlockCode = 11453, .ReadBracket = true};
    RunWrite(cursor, sessionID, bracket, [&](TWriteScope& write) {
        updated = TQLMTableData::UpdateAllRecords(cursor, fieldNames, skipForeignKeys, values);
        TakeSession(sessionID);
        if (!inTransaction_) {
            SavePageMap(sessionID);
            WriteMostUpdatedRecord(sessionID);
        }
        write.Commit();
    });
    return updated;
}

// ---- autoincrement values

int64_t TQLMDiskTableData::GetLastAutoincValue(int32_t fieldNo, TQLMBaseSession* session) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = session ? session->SessionID : EngineSessionID;
    TakeSession(sessionID);
    const TQLMFieldDefs& fields = GetFieldDefs();
    if (fieldNo < 0 || fieldNo >= fields.GetCount())
        throw EQLMException::CreateFmt(10568, "Field #%d not found", {fieldNo});
    if (!LockShared())
        throw TableLockFailed(10569, "S", TableName());
    int64_t value = 0;
    try {
        if (ReloadsState() && writeDepth_ == 0)
            ReadMostUpdatedRecord(sessionID);
        value =
            SequenceManager()->GetLastValue(session, fields.GetFieldDef(fieldNo)->SequenceObjectID);
    } catch (...) {
        UnlockShared();
        throw;
    }
    if (!UnlockShared())
        throw TableUnlockFailed(10570, "S", TableName());
    return value;
}

void TQLMDiskTableData::SetLastAutoincValue(int32_t fieldNo, TQLMCursor& cursor, int64_t value) {
    TQLMTableDataLock guard(*this);
    const int32_t sessionID = TakeSession(cursor);
    const TQLMFieldDefs& fields = GetFieldDefs();
    if (fieldNo < 0 || fieldNo >= fields.GetCount())
        throw EQLMException::CreateFmt(10584, "Field #%d not found", {fieldNo});
    RunWrite(cursor, sessionID, {.LockCode = 10586, .UnlockCode = 10585, .RWAlways = true},
             [&](TWriteScope& write) {
                 if (write.Outermost() && ReloadsState())
                     ReadMostUpdatedRecord(sessionID);
                 SequenceManager()
                     ->GetSequenceDef(fields.GetFieldDef(fieldNo)->SequenceObjectID)
                     .CurrentValue = value;
                 if (!inTransaction_)
                     WriteMostUpdatedRecord(sessionID);
                 write.Commit();
             });
}
