/*
 * Wraps each file opened through the inner file system in a TFaultyFile that reports every call to
 * the owning object before passing it on. A write or size change first goes through Strike, which
 * counts calls of its kind and applies FailNth and the space limit, then through Admit, which
 * counts changes and applies the FailAfter, CutAfter or PowerCutAfter limit; a flush goes through
 * Sync. Counters, modes and the power loss log live in that object, so all its files share them.
 */
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include "platform/os/EOSError.h"

#include <algorithm>
#include <cerrno>

namespace {

using TCall = TQLMFaultyFileSystem::TCall;

class TFaultyFile : public TQLMFileIO {
public:
    TFaultyFile(TQLMFaultyFileSystem& fileSystem, std::unique_ptr<TQLMFileIO> inner,
                std::string fileName)
        : fileSystem_(fileSystem), inner_(std::move(inner)), fileName_(std::move(fileName)),
          stored_(inner_->Size()) {}

    int64_t ReadAt(void* buffer, int64_t position, int64_t count) override {
        fileSystem_.CountRead();
        const int64_t done = inner_->ReadAt(buffer, position, count);
        fileSystem_.AfterRead(position);
        return done;
    }
    void WriteAt(const void* buffer, int64_t position, int64_t count) override {
        // Only bytes past stored_ take room: stored_ 1000 and 200 bytes at 900 give growth 100;
        // with 60 bytes left, 40 are roomless, 160 bytes are written, stored_ becomes 1060 and
        // ENOSPC is raised.
        const int64_t growth = std::max<int64_t>(0, position + count - stored_);
        const int64_t roomless = growth - fileSystem_.Strike(TCall::Write, growth, false);
        if (roomless > 0) {
            // A full disk takes the bytes that fit.
            if (count > roomless) {
                inner_->WriteAt(buffer, position, count - roomless);
                stored_ = std::max(stored_, position + count - roomless);
            }
            fileSystem_.RefuseRest();
        }
        stored_ = std::max(stored_, position + count);
        // Failures raised above come before this, so they leave Writes() unchanged.
        int64_t allowed = fileSystem_.Admit(count);
        if (fileSystem_.LogsChanges()) {
            // The cut write may reach the disk in part: LosePower decides.
            fileSystem_.Unsynced().Write(fileName_, position, buffer, count);
            // In power mode the cut write does not reach the inner file at all and is held only in
            // the log.
            if (allowed < count)
                allowed = 0;
        }
        // In cut mode the bytes Admit allowed, at least one fewer than count, reach the file
        // before the error.
        if (allowed > 0)
            inner_->WriteAt(buffer, position, allowed);
        if (allowed < count)
            throw EOSError("Simulated power loss during a write", EIO);
    }
    int64_t Size() override { return inner_->Size(); }
    void SetSize(int64_t size) override {
        // Growth leaves a hole, which takes room only once written; a cut
        // gives back the room of what was written past it.
        fileSystem_.Strike(TCall::Resize, std::min<int64_t>(0, size - stored_), true);
        stored_ = std::min(stored_, size);
        // A size change happens whole or not at all.
        const bool admitted = fileSystem_.Admit(1) == 1;
        if (fileSystem_.LogsChanges())
            fileSystem_.Unsynced().Resize(fileName_, size);
        if (!admitted)
            throw EOSError("Simulated power loss during a size change", EIO);
        inner_->SetSize(size);
    }
    void Flush() override {
        // Sync raises after a cut or a failed sync, so the inner file is then not flushed.
        fileSystem_.Sync(fileName_);
        // With a power loss to come, the log stands for the medium.
        if (!fileSystem_.LogsChanges() && !fileSystem_.SkipsFlushes())
            inner_->Flush();
    }
    void Close() override {
        // Closing after the machine is gone loses nothing that was written.
        if (fileSystem_.SkipsFlushes())
            inner_.reset(); // closed unflushed
        else
            inner_->Close();
    }
    bool TryLock(int64_t position, int64_t length, bool exclusive) override {
        fileSystem_.CountLockTake();
        return inner_->TryLock(position, length, exclusive);
    }
    void Unlock(int64_t position, int64_t length) override { inner_->Unlock(position, length); }
    bool CanLock(int64_t position, int64_t length, bool exclusive) override {
        fileSystem_.CountLockTest();
        return inner_->CanLock(position, length, exclusive);
    }

private:
    TQLMFaultyFileSystem& fileSystem_;
    std::unique_ptr<TQLMFileIO> inner_;
    std::string fileName_;
    // The end of what was written to the file (or found in it): the room it
    // takes on a full disk.
    int64_t stored_;
};

} // namespace

TQLMFaultyFileSystem::TQLMFaultyFileSystem(TQLMFileSystem& inner) : inner_(inner) {}

void TQLMFaultyFileSystem::FailAfter(int64_t writes) {
    mode_ = TMode::Fail;
    // The limit counts from the changes so far: with 10 made, FailAfter(3) admits changes 11 to 13
    // and fails the 14th.
    limit_ = writes_ + writes;
    tripped_ = false;
}

void TQLMFaultyFileSystem::CutAfter(int64_t writes, int64_t keepBytes) {
    mode_ = TMode::Cut;
    limit_ = writes_ + writes;
    keepBytes_ = keepBytes;
    tripped_ = false;
}

void TQLMFaultyFileSystem::PowerCutAfter(int64_t writes, uint32_t pattern) {
    mode_ = TMode::Power;
    limit_ = writes_ + writes;
    pattern_ = pattern;
    tripped_ = false;
}

void TQLMFaultyFileSystem::LosePower() {
    unsynced_.LosePower(pattern_);
}

void TQLMFaultyFileSystem::Heal() {
    // Counters, the log, the drop pattern and the flush options stay; limit_ stays but mode None
    // ignores it.
    mode_ = TMode::None;
    tripped_ = false;
    gone_ = false;
    failAt_ = 0;
    failing_ = false;
    spaceLeft_ = -1;
}

void TQLMFaultyFileSystem::FailNth(TCall call, int64_t nth, int error, bool sticky, int64_t times) {
    failCall_ = call;
    // n is compared after its increment, so nth counts from 1: with 4 syncs so far, nth 2 and
    // times 3 fail syncs 6, 7 and 8.
    failAt_ = Calls(call) + nth;
    failError_ = error;
    sticky_ = sticky;
    failTimes_ = std::max<int64_t>(times, 1);
    writesAtFailure_ = -1;
    failing_ = false;
    tripped_ = false;
}

void TQLMFaultyFileSystem::LimitSpace(int64_t bytes) {
    spaceLeft_ = bytes;
    tripped_ = false;
}

int64_t TQLMFaultyFileSystem::Strike(TCall call, int64_t growth, bool whole) {
    const int64_t n = ++calls_[static_cast<int>(call)];
    // failing_ is set only by a sticky failure, and then every kind of call fails, not just
    // failCall_.
    if (failing_ ||
        (failAt_ > 0 && call == failCall_ && n >= failAt_ && n < failAt_ + failTimes_)) {
        failing_ = sticky_;
        tripped_ = true;
        if (writesAtFailure_ < 0)
            writesAtFailure_ = writes_;
        throw EOSError(failError_ == ENOSPC ? "Simulated full disk" : "Simulated I/O error",
                       failError_);
    }
    // A negative growth passes here too, and subtracting it below returns the freed room to
    // spaceLeft_.
    if (spaceLeft_ < 0 || growth == 0)
        return growth;
    const int64_t allowed = std::min(growth, spaceLeft_);
    // An all-or-nothing call raises before spaceLeft_ changes; a write takes what fits and its
    // caller raises for the rest.
    if (allowed < growth && whole) {
        tripped_ = true;
        RefuseRest();
    }
    spaceLeft_ -= allowed;
    return allowed;
}

void TQLMFaultyFileSystem::RefuseRest() {
    tripped_ = true;
    throw EOSError("Simulated full disk", ENOSPC);
}

void TQLMFaultyFileSystem::CheckAlive() const {
    if (gone_)
        throw EOSError("Simulated power loss: the device is gone", EIO);
}

void TQLMFaultyFileSystem::Sync(const std::string& fileName) {
    try {
        Strike(TCall::Sync, 0, true);
    } catch (...) {
        if (loseFailedSyncs_ && LogsChanges()) {
            unsynced_.SyncFailed(fileName);
            if (evictFailedSyncs_)
                unsynced_.Evict(fileName);
        }
        throw;
    }
    // A flush after a cut was still counted by Strike; syncs_ counts only syncs that got through.
    CheckAlive();
    ++syncs_;
    // The flush that follows puts the file on the medium.
    unsynced_.Synced(fileName);
}

int64_t TQLMFaultyFileSystem::Admit(int64_t count) {
    CheckAlive();
    ++writes_;
    if (mode_ == TMode::None || writes_ <= limit_)
        return count;
    if (mode_ == TMode::Fail) {
        tripped_ = true;
        throw EOSError("Simulated write failure", EIO);
    }
    tripped_ = true;
    gone_ = true;
    // Negative keepBytes_ keeps half, and the min with count - 1 always loses a byte: 4096 bytes
    // keep 2048, one byte keeps none.
    int64_t keep = keepBytes_ < 0 ? count / 2 : keepBytes_;
    return std::min(keep, count - 1);
}

std::unique_ptr<TQLMFileIO> TQLMFaultyFileSystem::CreateFile(const std::string& fileName) {
    CheckAlive();
    auto file = std::make_unique<TFaultyFile>(*this, inner_.CreateFile(fileName), fileName);
    // A new file is on the medium with its folder entry, and empty.
    unsynced_.Synced(fileName);
    return file;
}

std::unique_ptr<TQLMFileIO> TQLMFaultyFileSystem::OpenFile(const std::string& fileName, bool write,
                                                           bool shared) {
    return std::make_unique<TFaultyFile>(*this, inner_.OpenFile(fileName, write, shared), fileName);
}

bool TQLMFaultyFileSystem::FileExists(const std::string& fileName) {
    return inner_.FileExists(fileName);
}

bool TQLMFaultyFileSystem::IsReadOnly(const std::string& fileName) {
    return inner_.IsReadOnly(fileName);
}
