#pragma once

#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/TQLMFileLock.h"
#include "platform/rtl/InvariantChecks.h"

#include <algorithm>
#include <cstdint>
#include <thread>

// What a database file's page manager knows of the file between its reads of
// the header, and so when it may read on trust (the terms are those of the
// glossary in TQLMFileLock.h). It keeps no header bytes: the page manager
// tells it what happened to its header image and asks it what the image may
// be taken for. Every operation is an event that changes the state; the
// queries answer what may be trusted. The page manager's critical section
// serialises them.
//
// Rules (CheckRules; with the invariant checks on, every event checks them
// and raises std::logic_error, which ends the program where the page manager
// cannot raise, as a failed assertion would):
//   1. A header image ahead of the file is not known to be the file's.
//   2. A header image known for the lock's current epoch, with a lock
//      attached, is known only while the lock is held (shared, on trust or
//      exclusive): what was read under a lock let go may be old. No epoch
//      noted lies ahead of the lock's.
//   3. The same for the journal seen empty by the writer: in the lock's
//      current epoch only while the lock is held.
//   4. Quiet known for the lock's current writer hold only while this open
//      holds the writer byte. No writer hold noted lies ahead of the lock's.
//   5. The journal seen empty at a counter (the reader's note) only with the
//      header's place known.
//   6. Reads on trust under way are never fewer than none; while any runs,
//      its thread is named and the lock is held.
//   7. The pause of reads on trust stays within its longest: the run of
//      holds that settled between 0 and kLongestTrustPause, the reads to go
//      between 0 and 2^kLongestTrustPause - 1.
class TQLMTrustState {
public:
    // Holds on trust in a row that took the lock, and so the longest pause
    // (reads that take the lock before the next one tries) that follows.
    static constexpr int32_t kLongestTrustPause = 6;

    // `lock` (kept by the caller) is the file's lock, whose epoch and holds
    // date what was read under it.
    explicit TQLMTrustState(const TQLMFileLock& lock) noexcept : lock_(lock) {}

    // Whether a header transfer made now stays current: the lock's epoch,
    // and whether it is held (or no lock is attached).
    struct THeaderStamp {
        uint64_t Epoch = 0;
        bool Held = false;
    };

    // -- Queries
    // The header image mirrors the file: read or written while the lock was
    // held in its current epoch (or with no lock attached: no one else can
    // open the file).
    bool HeaderCurrent() const noexcept {
        return headerKnown_ && (!lock_.Attached() || (lock_.Level() != TQLMFileLock::lkNone &&
                                                      lock_.Epoch() == headerEpoch_));
    }
    // The header image is the file's without a look at it: read or written
    // under the lock in this open's current writer hold, during which no
    // other process commits.
    bool HeaderQuiet() const noexcept {
        return quietKnown_ && headerPlaced_ && !headerAhead_ && lock_.HoldsWriter() &&
               quietHold_ == lock_.WriterHold();
    }
    bool HeaderAhead() const noexcept { return headerAhead_; }
    bool HeaderPlaced() const noexcept { return headerPlaced_; }
    // The journal was seen empty under the lock while the header's counter
    // was `counter`.
    bool JournalClearAt(int32_t counter) const noexcept {
        return journalClear_ && journalClearAt_ == counter;
    }
    // A writer saw the journal empty in this hold of the lock.
    bool JournalSeenInHold() const noexcept {
        return journalSeenEmpty_ && journalSeenEpoch_ == lock_.Epoch();
    }
    // A hold may go on trust once the header in the file equals the image,
    // whose counter is `counter`.
    bool MayCompareHeader(int32_t counter) const noexcept {
        return headerPlaced_ && !headerAhead_ && JournalClearAt(counter);
    }
    // A hold may go on trust without a look at the file.
    bool MayTrustQuietly(int32_t counter) const noexcept {
        return HeaderQuiet() && JournalClearAt(counter);
    }
    // This thread's read on trust runs.
    bool InTrustedRead() const noexcept {
        return trustedReads_ > 0 && trustedThread_ == std::this_thread::get_id();
    }
    // This thread's reads on trust found the file changed since their hold
    // began.
    bool TrustedReadStale() const noexcept { return staleRead_ && InTrustedRead(); }

    // -- Events of the header image
    // Its place or reach may have changed: it is read again.
    void HeaderForgotten();
    // It is about to be read or written; the stamp goes to HeaderTransferred.
    THeaderStamp HeaderTransferBegins();
    // It was read from or written to the file.
    void HeaderTransferred(const THeaderStamp& stamp);
    // It was changed ahead of the file, which gets it next.
    void HeaderChangedAhead();
    // The open got past the header: its place is known.
    void HeaderPlacedNow();
    // The file's bytes changed behind the page cache (a journal was played
    // back): nothing read before may be taken for what the file holds.
    void FileChangedBehind();
    // The file was closed or is being opened: not even the header's place
    // is known.
    void FileUnplaced();

    // -- Events of the rollback journal
    // Seen empty under the lock, with the header's counter `counter`, which
    // is the file's where `headerKnown`.
    void JournalSeenEmpty(bool headerKnown, int32_t counter);

    // -- Events of reads on trust (every read on trust has them: inline,
    // below the class)
    // A read asks to go on trust (`trust`) or not; `nested` within this
    // thread's read on trust. Whether it tries; a read that asks while
    // reads pause counts one read of the pause.
    bool ReadAsked(bool trust, bool nested);
    // The lock gave it a hold on trust (or it joins this thread's).
    void TrustedReadBegins(bool nested);
    // `onTrust`: the hold is still on trust as the read ends. A hold that
    // settled outside a write hold lengthens the pause that follows.
    void TrustedReadEnds(bool onTrust);
    // The owner's check let a hold go on trust at the header image, whose
    // counter is `counter`; the header counts as read in the hold.
    void TrustedHoldBegins(int32_t counter);
    // The hold took the lock after all. True when the header image is the
    // file's without a read (quiet at the counter the hold began with): it
    // counts as read in this hold. Otherwise the owner reads it and tells
    // SettledAt, or SettleFailed when that failed.
    bool SettledQuietly(int32_t counter);
    void SettledAt(int32_t counter);
    void SettleFailed();

    // Raises std::logic_error naming the first rule above that does not
    // hold.
    void CheckRules() const { CheckRules(lock_.Level()); }

private:
    friend struct TQLMTrustStateTestHook; // tests break the rules through it
    // The rules, with the lock at `level`.
    void CheckRules(TQLMFileLock::TLevel level) const;
    // CheckRules with the invariant checks on.
    void Checked(TQLMFileLock::TLevel level) const {
        if (InvariantChecks::Enabled()) [[unlikely]]
            CheckRules(level);
    }
    void Checked() const {
        if (InvariantChecks::Enabled()) [[unlikely]]
            CheckRules(lock_.Level());
    }

    const TQLMFileLock& lock_;
    // The header image as the file holds it, for the lock epoch
    // headerEpoch_; headerAhead_: changed ahead of the file.
    bool headerKnown_ = false;
    bool headerAhead_ = false;
    uint64_t headerEpoch_ = 0;
    // The header image was read or written under the lock during the writer
    // hold quietHold_, and nothing read since said otherwise.
    bool quietKnown_ = false;
    uint64_t quietHold_ = 0;
    // The header's place in the file is known (the open got past it).
    bool headerPlaced_ = false;
    // The reader's note: a counter at which the journal was seen empty under
    // the lock. The writer's: the lock's epoch when it was last seen so.
    bool journalClear_ = false;
    int32_t journalClearAt_ = 0;
    bool journalSeenEmpty_ = false;
    uint64_t journalSeenEpoch_ = 0;
    // Reads on trust (of one thread) that have not ended, the counter the
    // header had when the hold began, and whether it moved since.
    int32_t trustedReads_ = 0;
    std::thread::id trustedThread_;
    int32_t trustedCounter_ = 0;
    bool staleRead_ = false;
    // Holds on trust in a row that took the lock, and reads to go before
    // the next one tries.
    int32_t settledRun_ = 0;
    int32_t trustPause_ = 0;
};

// Within a write hold the check costs nothing (the quiet one): a hold that
// settles costs what a locked read does, so no pause there.
inline bool TQLMTrustState::ReadAsked(bool trust, bool nested) {
    const bool pausing = trustPause_ > 0 && !lock_.HoldsWriter();
    const bool tries = nested || (trust && trustedReads_ == 0 && !pausing &&
                                  QLMShortcuts::On(QLMShortcuts::TShortcut::TrustedReads));
    if (trust && !nested && pausing) {
        --trustPause_;
        Checked();
    }
    return tries;
}

inline void TQLMTrustState::TrustedReadBegins(bool nested) {
    if (!nested)
        trustedThread_ = std::this_thread::get_id();
    ++trustedReads_;
    Checked();
}

// A hold on trust that had to take the lock cost more than a locked read
// (outside a write hold): after a run of them (pages that are not kept, such
// as lookups all over a large file) reads take the lock for a while, twice
// as long each time.
inline void TQLMTrustState::TrustedReadEnds(bool onTrust) {
    if (trustedReads_ <= 0 || --trustedReads_ > 0) {
        Checked();
        return;
    }
    if (onTrust) {
        settledRun_ = 0;
    } else if (!lock_.HoldsWriter()) {
        settledRun_ = std::min(settledRun_ + 1, kLongestTrustPause);
        trustPause_ = (1 << settledRun_) - 1;
    }
    Checked();
}

// Asked while the lock is about to grant the hold: it counts as shared the
// moment the owner's check answers.
inline void TQLMTrustState::TrustedHoldBegins(int32_t counter) {
    headerKnown_ = true;
    headerEpoch_ = lock_.Epoch();
    trustedCounter_ = counter;
    staleRead_ = false;
    Checked(TQLMFileLock::lkShared);
}
