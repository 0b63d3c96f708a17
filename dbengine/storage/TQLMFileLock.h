#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TQLMFileIO;

// Glossary, in the usual terms of a database engine that shares one file
// between processes through a rollback journal, and the words this file,
// TQLMTrustState and TQLMDiskPageManager use for them:
//   change counter   the state counter in the database file's header. Every
//                    commit moves it on and writes it before any page, so a
//                    reader that sees the counter it read last knows that no
//                    commit came in between. TQLMPageManager's stamp pairs it
//                    with the in-memory ChangeCount (see PAGE-COPIES.md).
//   hot journal      a rollback journal with bytes in it while no committer
//                    holds the readers byte exclusively: its process died in
//                    the middle of a commit. It is played back ("repaired",
//                    SetRepair) before anything is read. The trust state
//                    notes a counter at which the journal was seen empty
//                    under the lock (`JournalClearAt`): while the header
//                    still shows it, a reader need not look for a hot
//                    journal again. The writer's own, narrower note is that
//                    the journal was seen empty in this hold of the lock
//                    (`JournalSeenInHold`, by the lock's epoch).
//   shared lock      lkShared, the readers byte held shared: the file is
//                    read between commits only.
//   reserved lock    the writer byte (AcquireWriter): one open at a time
//                    intends to change the file, and the others still read.
//   pending lock     the gate byte held exclusively by a committer waiting
//                    for the readers to leave; new readers wait at the gate.
//   exclusive lock   lkExclusive, the readers byte held exclusively by the
//                    committing open while its journal is written, the pages
//                    are written, and the journal is emptied again.
//   hold on trust    a shared lock that is only counted, not taken from the
//                    system (AcquireTrusted), because the owner has shown
//                    that the file is as it last read it under the lock: the
//                    header in the file equals the image of it (TrustCheck).
//   quiet            the same shown without looking at the file: within this
//                    open's own reserved (writer) hold no other process can
//                    commit, so a header read under the lock in that hold
//                    stays the file's (`TrustQuiet`; the trust state's
//                    `HeaderQuiet`).
//   settle           a hold on trust that must read the file after all takes
//                    the real shared lock first (`Settle`), looks for a hot
//                    journal as any shared Acquire does, and tells the owner
//                    (TrustSettled), who reads the header again: a counter
//                    that moved since the hold began makes the read raise
//                    EQLMStaleRead, and the read runs again.
//   header ahead     this open changed its header image (a new counter or
//                    page count) before writing it (`HeaderChangedAhead`),
//                    so the image is not the file's and no hold goes on
//                    trust against it until it is written.
//   trust state      TQLMTrustState: what the page manager knows of the file
//                    between its reads of the header (known, ahead, quiet,
//                    the journal notes, the reads on trust under way), with
//                    its rules written out and checked.
//   epoch            Epoch(): moves whenever this open lets go of the lock
//                    entirely; what was read under the lock holds while the
//                    lock is held and the epoch stays.
//
// Keeps processes that share a database file from seeing each other's
// commits half done. Two lock bytes far beyond any data of the file:
//   readers: held shared by every open while it reads, exclusively by the
//            open that commits, from before its rollback journal is written
//            until the journal is emptied again;
//   gate:    held exclusively by a committer from before it waits for the
//            readers until its commit ends; a reader passes it (shared) on
//            its way in, so a waiting committer is not starved by new ones.
//   writer:  held exclusively by the one open that changes the file, from
//            before it reads what it changes until its changes are
//            committed or dropped. Changes are made to pages read from the
//            file; two processes changing pages at once would each commit
//            their copy over the other's.
// A reader therefore sees the file between commits only, and a rollback
// journal with bytes in it seen while holding either lock was left by a
// process that is gone (a live committer would hold the readers byte
// exclusively): it is repaired before anything is read, holding the
// exclusive lock.
//
// Levels (requests are counted, so nested readers and a commit inside a
// read share one open's locks):
//   none -> shared        [Acquire(lkShared); repairs first when needed]
//   none -> exclusive     [Acquire(lkExclusive); repairs first when needed]
//   shared -> exclusive   [Acquire(lkExclusive); repairs first when needed]
//   exclusive -> shared   [Release(lkExclusive) while readers remain]
//   exclusive -> none     [Release(lkExclusive)]
//   shared -> none        [Release(lkShared) of the last reader] A wait longer
// than the time-out raises 11632, a lock the system cannot take 11633. The owner serialises the
// calls.
//
// A shared hold may also be taken on trust (AcquireTrusted): when no other
// open holds the gate or the readers byte exclusively (no commit runs or
// waits) and the owner's check says that the file is in the state it last
// read under the lock, the hold is only counted and no lock is taken. The
// first request that needs the lock itself (a shared one, an exclusive one,
// a scope) takes it for the hold, waiting and repairing as a shared Acquire
// does, and then tells the owner (settled), who finds out whether the file
// changed since its check. Level() counts a hold on trust as shared.
//
// While this open holds the writer byte no other process can commit or
// change the free-space maps: they all take it first. An owner that read the
// file under the lock since this open took the byte therefore knows the file
// without looking: its quiet check, asked instead of the lock test and the
// owner's check while the byte is held, lets a hold go on trust without a
// system call. Where it says no, the hold takes the lock, whose look at the
// file lets the holds after it go quietly.
class TQLMFileLock {
public:
    enum TLevel : uint8_t { lkNone, lkShared, lkExclusive };

    // Takes and drops level-scoped locks around one piece of work when the
    // lock does not hold the level already.
    class TScope {
    public:
        TScope(TQLMFileLock& lock, TLevel level) : lock_(lock), level_(level) { Acquire(); }
        ~TScope() { Release(); }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

        void Acquire();
        void Release() noexcept;

    private:
        TQLMFileLock& lock_;
        TLevel level_;
        bool held_ = false;
    };

    // Locks on `io` (kept by the caller) of the file `fileName`. A writable
    // open can repair the file and commit; a read-only one only reads.
    void Attach(TQLMFileIO& io, const std::string& fileName, bool writable);
    // The file closed: its locks went with it.
    void Detach() noexcept;
    bool Attached() const noexcept { return io_ != nullptr; }
    void SetTimeout(int64_t milliseconds) noexcept { timeoutMs_ = milliseconds; }
    // Asked right after a lock was taken from none and right after a shared
    // one became exclusive: whether the file needs repair, and the repair
    // (run holding the exclusive lock; on a read-only open holding the
    // shared one, where it can only refuse).
    void SetRepair(std::function<bool()> needed, std::function<void()> repair);
    // The owner's side of a hold on trust, asked on every read that may go
    // on trust: called directly, not through function objects.
    class TTrustOwner {
    public:
        // The owner's check, asked with no lock held and no commit running
        // or waiting.
        virtual bool TrustCheck() = 0;
        // Asked instead of the lock test and TrustCheck while this open
        // holds the writer byte.
        virtual bool TrustQuiet() = 0;
        // A hold on trust took the lock after all.
        virtual void TrustSettled() noexcept = 0;

    protected:
        ~TTrustOwner() = default;
    };
    // `owner` (kept by the caller; null: no hold goes on trust).
    void SetTrust(TTrustOwner* owner) noexcept { trustOwner_ = owner; }

    // Without an attached file these do nothing.
    void Acquire(TLevel level);
    void Release(TLevel level) noexcept;
    TLevel Level() const noexcept {
        if (exclusive_ > 0)
            return lkExclusive;
        return shared_ > 0 ? lkShared : lkNone;
    }
    // A shared hold, taken on trust where it can be (see the class).
    void AcquireTrusted();
    // Whether the shared hold is on trust, without the lock.
    bool Trusted() const noexcept { return untaken_; }
    // A hold on trust takes the lock (nothing otherwise). A failed wait
    // leaves it on trust; what it read before counts as read without the
    // lock.
    void Settle();
    // The writer byte, counted like the levels and independent of them; a
    // wait longer than the time-out raises 11632. Best taken with no level
    // held: an open that waits for it while holding the readers byte keeps
    // the holder's commit waiting until one of the two times out.
    void AcquireWriter();
    void ReleaseWriter() noexcept;
    bool HoldsWriter() const noexcept { return writers_ > 0; }
    // Moves on whenever this open takes or lets go of the writer byte: what
    // was read under the lock while the byte was held with this number stays
    // true until the number moves.
    uint64_t WriterHold() const noexcept { return writerHold_; }
    // Moves on whenever this open lets go of the lock entirely. What was read
    // from the file while the lock was held stays true for as long as the
    // lock is held and this number has not moved: no other process can
    // commit meanwhile.
    uint64_t Epoch() const noexcept { return epoch_; }

private:
    void AcquireShared();
    void AcquireExclusive();
    void RepairFromShared();
    void TakeShared();
    void TakeExclusive();
    // Exclusive back to shared while readers remain, else to none.
    void DropExclusive() noexcept;
    void DropShared() noexcept;
    // No other open holds or waits for the lock exclusively.
    bool FreeToRead() noexcept;
    // The attempt's system errors as the engine's (11633).
    bool Try(const std::function<bool()>& attempt);
    void WaitFor(const std::function<bool()>& attempt);

    TQLMFileIO* io_ = nullptr;
    std::string fileName_;
    bool writable_ = false;
    int64_t timeoutMs_ = 5000;
    int32_t shared_ = 0;
    int32_t exclusive_ = 0;
    int32_t writers_ = 0;
    uint64_t epoch_ = 0;
    uint64_t writerHold_ = 0;
    std::function<bool()> repairNeeded_;
    std::function<void()> repair_;
    // The shared hold (shared_ > 0) is on trust: no lock is taken.
    bool untaken_ = false;
    TTrustOwner* trustOwner_ = nullptr;
};
