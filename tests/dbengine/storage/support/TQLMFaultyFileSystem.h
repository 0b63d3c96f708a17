#pragma once

#include "dbengine/storage/TQLMFileSystem.h"
#include "tests/platform/os/support/TPowerLossLog.h"

#include <cstdint>
#include <functional>

// Stands in for the system's files (over another file system, the real one
// by default) and breaks them on purpose, for tests of how the engine
// survives a full disk or a power loss. Hand it to TQLMDiskPageManager.
//
// Every change of any file it opened counts as one write: each WriteAt and
// each SetSize. After `writes` of them:
//   FailAfter: every further change raises EOSError (EIO) and changes nothing;
//   CutAfter:  the next write stores only its first `keepBytes` bytes (half
//              when negative; a size change is not made), then the machine
//              is gone: every further change or flush raises EOSError and
//              changes nothing, while what was written stays in the files.
//   PowerCutAfter: the same cut, but of the machine's power: the next write
//              is not made, and once the engine's objects are gone
//              LosePower() puts the files as the power loss leaves them:
//              each change since the file's last flush (the cut write too)
//              kept, lost or kept in part, sector by sector, as the drop
//              pattern (TPowerLossLog) decides. Files are native paths.
// Besides, one kind of call can be made to fail, counted apart: writes
// (WriteAt), syncs (Flush) and size changes (SetSize), as a device that
// reports an error (EIO) or a full disk (ENOSPC):
//   FailNth:    the n-th call of the kind from now fails with the error and
//               changes nothing; once (or `times` calls of the kind in a
//               row), or sticky: from then on every write, sync and size
//               change fails alike, as on a device that keeps failing.
//   LimitSpace: the files it opened may take that many bytes more together,
//               as on a full disk: what a write stores past the end of what
//               was written to its file, less what a cut below that end gives
//               back (a size change that grows a file leaves a hole, which
//               takes no room until written); a write that would pass it
//               stores what fits and fails with ENOSPC.
// A sync that fails leaves what it should have written pending by default:
// a later sync that succeeds may still write it, and a power loss keep or
// lose it. LoseFailedSyncs() models instead a system that drops the pages a
// failed sync could not write and marks them clean: those changes never
// reach the medium and no later sync writes them, while the file as read
// still shows them. EvictFailedSyncs() models a system that also drops them
// from its cache (it needs the memory): from the failed sync on, the file
// reads there as the medium holds it. Both model the medium with the power
// loss log, so they need PowerCutAfter (with no cut, if none is wanted).
// Reads always work; they are counted too. Heal() ends the failure.
class TQLMFaultyFileSystem : public TQLMFileSystem {
public:
    enum class TCall { Write, Sync, Resize };

    explicit TQLMFaultyFileSystem(TQLMFileSystem& inner = TQLMFileSystem::OS());

    void FailNth(TCall call, int64_t nth, int error, bool sticky, int64_t times = 1);
    void LimitSpace(int64_t bytes);
    void FailAfter(int64_t writes);
    void CutAfter(int64_t writes, int64_t keepBytes = -1);
    void PowerCutAfter(int64_t writes, uint32_t pattern);
    // After a power cut, when every file is closed.
    void LosePower();
    void Heal();
    // Flushes are counted but not made, and files close unflushed: for runs
    // that no power loss is to test, which then need not wait for the
    // medium.
    void SkipFlushes() noexcept { skipFlushes_ = true; }
    bool SkipsFlushes() const noexcept { return skipFlushes_; }
    void LoseFailedSyncs() noexcept { loseFailedSyncs_ = true; }
    void EvictFailedSyncs() noexcept {
        loseFailedSyncs_ = true;
        evictFailedSyncs_ = true;
    }

    // Changes made or attempted so far.
    int64_t Writes() const noexcept { return writes_; }
    // Calls of one kind made or attempted so far.
    int64_t Calls(TCall call) const noexcept { return calls_[static_cast<int>(call)]; }
    // Flushes of any file to the medium so far.
    int64_t Syncs() const noexcept { return syncs_; }
    // Reads of any file it opened so far.
    int64_t Reads() const noexcept { return reads_; }
    // Whether the failure has struck.
    bool Tripped() const noexcept { return tripped_; }
    // The changes made when FailNth's failure first struck (-1: not yet).
    int64_t WritesAtFailure() const noexcept { return writesAtFailure_; }
    // Tests of a lock (CanLock) of any file it opened so far.
    int64_t LockTests() const noexcept { return lockTests_; }
    // Attempts to take a lock (TryLock) of any file it opened so far.
    int64_t LockTakes() const noexcept { return lockTakes_; }
    // Runs after each read of any file it opened, with the read's position:
    // a test's way to make something happen between two steps of the
    // engine.
    void SetReadHook(std::function<void(int64_t position)> hook) { readHook_ = std::move(hook); }

    std::unique_ptr<TQLMFileIO> CreateFile(const std::string& fileName) override;
    std::unique_ptr<TQLMFileIO> OpenFile(const std::string& fileName, bool write,
                                         bool shared) override;
    bool FileExists(const std::string& fileName) override;
    bool IsReadOnly(const std::string& fileName) override;

    // Called by the files it opened: how many of `count` bytes a change may
    // store (all of them when it may go ahead); raises once nothing may.
    int64_t Admit(int64_t count);
    // Called by the files it opened before each call of a kind that grows
    // the file by `growth` bytes (0 for a sync, negative for a cut): how
    // many of them may go ahead; raises when the call is to fail whole.
    // `whole`: the call stores all or nothing.
    int64_t Strike(TCall call, int64_t growth, bool whole);
    // The error of a write that stored only what Strike allowed.
    [[noreturn]] void RefuseRest();
    bool LimitsSpace() const noexcept { return spaceLeft_ >= 0; }
    // Raises after a cut.
    void CheckAlive() const;
    // Called by the files it opened before a flush; raises after a cut, and
    // when the sync is to fail.
    void Sync(const std::string& fileName);
    // Whether the files' changes are logged for a power loss.
    bool LogsChanges() const noexcept { return mode_ == TMode::Power; }
    TPowerLossLog& Unsynced() noexcept { return unsynced_; }
    void CountRead() noexcept { ++reads_; }
    void CountLockTest() noexcept { ++lockTests_; }
    void CountLockTake() noexcept { ++lockTakes_; }
    void AfterRead(int64_t position) {
        if (readHook_)
            readHook_(position);
    }

private:
    enum class TMode { None, Fail, Cut, Power };

    TQLMFileSystem& inner_;
    TMode mode_ = TMode::None;
    int64_t limit_ = 0;
    int64_t keepBytes_ = -1;
    int64_t writes_ = 0;
    int64_t syncs_ = 0;
    int64_t reads_ = 0;
    bool tripped_ = false;
    // The cut struck: the machine is gone (a call failed by FailNth or a
    // full disk leaves it running).
    bool gone_ = false;
    bool skipFlushes_ = false;
    bool loseFailedSyncs_ = false;
    bool evictFailedSyncs_ = false;
    int64_t lockTests_ = 0;
    int64_t lockTakes_ = 0;
    std::function<void(int64_t)> readHook_;
    int64_t calls_[3] = {0, 0, 0};
    // FailNth: the kind and the count of it that fails (0: none), the
    // error, and whether every call fails from then on.
    TCall failCall_ = TCall::Write;
    int64_t failAt_ = 0;
    int failError_ = 0;
    bool sticky_ = false;
    int64_t failTimes_ = 1;
    int64_t writesAtFailure_ = -1;
    bool failing_ = false;
    // LimitSpace: bytes the files may still grow by (-1: no limit).
    int64_t spaceLeft_ = -1;
    uint32_t pattern_ = 0;
    TPowerLossLog unsynced_;
};
