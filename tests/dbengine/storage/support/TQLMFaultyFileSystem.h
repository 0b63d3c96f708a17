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
// Reads always work; they are counted too. Heal() ends the failure.
class TQLMFaultyFileSystem : public TQLMFileSystem {
public:
    explicit TQLMFaultyFileSystem(TQLMFileSystem& inner = TQLMFileSystem::OS());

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

    // Changes made or attempted so far.
    int64_t Writes() const noexcept { return writes_; }
    // Flushes of any file to the medium so far.
    int64_t Syncs() const noexcept { return syncs_; }
    // Reads of any file it opened so far.
    int64_t Reads() const noexcept { return reads_; }
    // Whether the failure has struck.
    bool Tripped() const noexcept { return tripped_; }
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
    // Raises after a cut.
    void CheckAlive() const;
    // Called by the files it opened before a flush; raises after a cut.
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
    bool skipFlushes_ = false;
    int64_t lockTests_ = 0;
    int64_t lockTakes_ = 0;
    std::function<void(int64_t)> readHook_;
    uint32_t pattern_ = 0;
    TPowerLossLog unsynced_;
};
