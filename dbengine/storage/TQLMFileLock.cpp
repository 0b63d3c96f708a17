#include "dbengine/storage/TQLMFileLock.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/TQLMFileIO.h"
#include "platform/os/EOSError.h"
#include "platform/os/TClock.h"

#include <algorithm>

namespace {

// Below the bytes the platform keeps share modes in, far beyond any data.
constexpr int64_t kGate = 0x7FFFFFFFFFFFFE00LL;
constexpr int64_t kReaders = kGate + 1;
constexpr int64_t kWriter = kGate + 2;
constexpr int64_t kLongestPause = 16; // ms

} // namespace

void TQLMFileLock::TScope::Acquire() {
    if (held_)
        return;
    if (lock_.Level() >= level_) {
        lock_.Settle();
        return;
    }
    lock_.Acquire(level_);
    held_ = true;
}

void TQLMFileLock::TScope::Release() noexcept {
    if (!held_)
        return;
    held_ = false;
    lock_.Release(level_);
}

void TQLMFileLock::Attach(TQLMFileIO& io, const std::string& fileName, bool writable) {
    io_ = &io;
    fileName_ = fileName;
    writable_ = writable;
    ++epoch_;
    ++writerHold_;
    shared_ = 0;
    exclusive_ = 0;
    writers_ = 0;
    untaken_ = false;
}

void TQLMFileLock::Detach() noexcept {
    ++epoch_;
    ++writerHold_;
    io_ = nullptr;
    shared_ = 0;
    exclusive_ = 0;
    writers_ = 0;
    untaken_ = false;
}

void TQLMFileLock::SetRepair(std::function<bool()> needed, std::function<void()> repair) {
    repairNeeded_ = std::move(needed);
    repair_ = std::move(repair);
}

void TQLMFileLock::Acquire(TLevel level) {
    if (!io_ || level == lkNone)
        return;
    if (level == lkShared)
        AcquireShared();
    else
        AcquireExclusive();
}

void TQLMFileLock::Release(TLevel level) noexcept {
    if (!io_)
        return;
    if (level == lkExclusive && exclusive_ > 0 && --exclusive_ == 0)
        DropExclusive();
    if (level == lkShared && shared_ > 0 && --shared_ == 0 && exclusive_ == 0) {
        if (!untaken_) {
            DropShared();
            return;
        }
        untaken_ = false;
        ++epoch_;
    }
}

void TQLMFileLock::AcquireTrusted() {
    if (!io_)
        return;
    if (untaken_) {
        ++shared_;
        return;
    }
    if (Level() == lkNone && trustOwner_ &&
        (writers_ > 0 ? trustOwner_->TrustQuiet() : FreeToRead() && trustOwner_->TrustCheck())) {
        shared_ = 1;
        untaken_ = true;
        return;
    }
    AcquireShared();
}

void TQLMFileLock::Settle() {
    if (!untaken_)
        return;
    ++epoch_;
    TakeShared();
    untaken_ = false;
    try {
        if (repairNeeded_ && repairNeeded_())
            RepairFromShared();
    } catch (...) {
        DropShared();
        untaken_ = true;
        throw;
    }
    if (trustOwner_)
        trustOwner_->TrustSettled();
}

// The gate and the readers byte as a shared request would find them; a
// test the system refuses counts as a lock held.
bool TQLMFileLock::FreeToRead() noexcept {
    try {
        return io_->CanLock(kGate, 2, false);
    } catch (...) {
        return false;
    }
}

void TQLMFileLock::AcquireWriter() {
    if (!io_)
        return;
    if (writers_ == 0) {
        WaitFor([this] { return io_->TryLock(kWriter, 1, true); });
        ++writerHold_;
    }
    ++writers_;
}

void TQLMFileLock::ReleaseWriter() noexcept {
    if (!io_ || writers_ == 0 || --writers_ > 0)
        return;
    ++writerHold_;
    try {
        io_->Unlock(kWriter, 1);
    } catch (...) {
        // The lock goes with the file at the latest.
    }
}

void TQLMFileLock::AcquireShared() {
    if (Level() != lkNone) {
        Settle();
        ++shared_;
        return;
    }
    TakeShared();
    ++shared_;
    try {
        if (repairNeeded_ && repairNeeded_())
            RepairFromShared();
    } catch (...) {
        shared_ = 0;
        DropShared();
        throw;
    }
}

// The shared lock goes before the exclusive one is waited for: two openers
// that found the same journal would otherwise wait for each other.
void TQLMFileLock::RepairFromShared() {
    if (!writable_) {
        repair_();
        return;
    }
    DropShared();
    TakeExclusive();
    ++exclusive_;
    try {
        repair_();
    } catch (...) {
        --exclusive_;
        DropExclusive();
        throw;
    }
    --exclusive_;
    DropExclusive();
}

// Asked again when a shared lock becomes exclusive: the owner may have
// trusted the file for reading without looking at the journal, and nothing
// may be written over a file with a journal left behind.
void TQLMFileLock::AcquireExclusive() {
    if (exclusive_ > 0) {
        ++exclusive_;
        return;
    }
    Settle();
    TakeExclusive();
    ++exclusive_;
    try {
        if (repairNeeded_ && repairNeeded_())
            repair_();
    } catch (...) {
        Release(lkExclusive);
        throw;
    }
}

void TQLMFileLock::TakeShared() {
    // Gate and readers bytes in one request, then the gate is passed.
    WaitFor([this] { return io_->TryLock(kGate, 2, false); });
    io_->Unlock(kGate, 1);
}

// A failed wait leaves a shared lock this open held as it was.
void TQLMFileLock::TakeExclusive() {
    WaitFor([this] { return io_->TryLock(kGate, 1, true); });
    try {
        WaitFor([this] { return io_->TryLock(kReaders, 1, true); });
    } catch (...) {
        io_->Unlock(kGate, 1);
        throw;
    }
}

void TQLMFileLock::DropExclusive() noexcept {
    if (shared_ == 0)
        ++epoch_;
    try {
        if (shared_ > 0)
            io_->TryLock(kReaders, 1, false); // a downgrade is always granted
        else
            io_->Unlock(kReaders, 1);
        io_->Unlock(kGate, 1);
    } catch (...) {
        // The locks go with the file at the latest.
    }
}

void TQLMFileLock::DropShared() noexcept {
    ++epoch_;
    try {
        io_->Unlock(kReaders, 1);
    } catch (...) {
    }
}

bool TQLMFileLock::Try(const std::function<bool()>& attempt) {
    try {
        return attempt();
    } catch (const EOSError& e) {
        throw EQLMException::CreateFmt(11633, "Cannot lock database file %s - %s",
                                       {fileName_, e.Message()});
    }
}

void TQLMFileLock::WaitFor(const std::function<bool()>& attempt) {
    TClock& clock = TClock::Current();
    const int64_t deadline = clock.DeadlineIn(std::max<int64_t>(timeoutMs_, 0));
    int64_t pause = 1;
    while (!Try(attempt)) {
        const int64_t now = clock.Milliseconds();
        if (now >= deadline)
            throw EQLMException::CreateFmt(11632,
                                           "Database file %s is busy: another process is reading "
                                           "or committing it and did not let go within %d ms",
                                           {fileName_, timeoutMs_});
        clock.Sleep(std::min(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}
