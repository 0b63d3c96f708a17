#pragma once

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMSystemDirectory.h"
#include "platform/os/TClock.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The storage tests' name for what an action raises.
inline constexpr auto& NativeErrorOf = CodeOf;

// A database file with small pages (472 data bytes each) in a folder of its
// own, open in a disk page manager that can be closed and opened again.
class TQLMSmallDatabase {
public:
    static constexpr uint16_t kPageSize = 512;
    static constexpr int32_t kCapacity = kPageSize - 40;

    // With `directory` page 3 is taken by the system directory, as in every
    // database, so internal files start at page 4.
    explicit TQLMSmallDatabase(bool directory = true) : name_(folder_.File("small.adb")) {
        manager_ = std::make_unique<TQLMDiskPageManager>(TQLMLockParams{1, 0});
        manager_->CreateFile(name_, kPageSize, 4);
        if (!directory)
            return;
        TQLMSystemDirectory(*manager_).CreateDirectory();
        manager_->CommitSessionPages(QLMInternalSessionID);
    }
    ~TQLMSmallDatabase() {
        if (manager_)
            manager_->CloseFile();
    }

    TQLMDiskPageManager& Manager() { return *manager_; }
    const std::string& Name() const { return name_; }
    // Closes the file (what is not committed is lost) and opens it again in a
    // new manager, so that everything is read from the file.
    TQLMDiskPageManager& Reopen() {
        manager_.reset();
        manager_ = std::make_unique<TQLMDiskPageManager>(TQLMLockParams{1, 0});
        bool readOnly = false;
        manager_->OpenFile(name_, readOnly, true, false);
        return *manager_;
    }
    void Close() { manager_.reset(); }

private:
    TQLMTestFolder folder_;
    std::string name_;
    std::unique_ptr<TQLMDiskPageManager> manager_;
};

// A clock on which every sleep passes at once and is recorded.
class TRecordingClock : public TClock {
public:
    TRecordingClock() : previous_(TClock::SetCurrent(this)) {}
    ~TRecordingClock() override { TClock::SetCurrent(previous_); }
    int64_t Milliseconds() const override { return now_; }
    TDateTime Now() const override { return 0; }
    TDateTime NowUTC() const override { return 0; }
    bool WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, int64_t deadline,
                   const std::function<bool()>& ready) override {
        sleeps.push_back(deadline - now_);
        now_ = deadline;
        return ready();
    }
    std::vector<int64_t> sleeps;

private:
    int64_t now_ = 0;
    TClock* previous_;
};
