// The whole synchroniser run on a card whose backup fails, with new job data
// on the stick: the card's job folders stay as they were, and the run ends by
// itself with the card unmounted.
#include "platform/app/TApplication.h"
#include "platform/os/FileSystem.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TFormMain.h"
#include "sync/TRelayboxRun.h"
#include "tests/sync/CardBackupTestSupport.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/sync/TFileFaults.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <strings.h>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using TKind = TFileFaults::TKind;
namespace fs = std::filesystem;

const char* const kJobFolders[] = {"Cust", "Job", "JobRaw", "Nav", "Poly", "Xref"};
const char* const kImageOnStick = "F/KestExchange/kestrix";

// Ends a run that has not ended by itself within the limit, so that the test
// fails instead of waiting.
class TWatchdog {
public:
    explicit TWatchdog(std::chrono::seconds limit)
        : app_(Application), thread_([this, limit] { Watch(limit); }) {}
    ~TWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool Fired() const { return fired_; }

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
            fired_ = true;
            app_->Post([app = app_] { app->Terminate(); });
        }
    }

    TApplication* app_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// A fault of the file layer: below `where` (a path below the sandbox root),
// while the step `during` runs, or for the whole run when it is null.
struct TFaultRow {
    const char* name;
    const char* where;
    TKind kind;
    const char* during;
    // The step the fault fails first.
    const char* failedStep;
    // The machine never ran the synchroniser: the card has no backup yet.
    bool firstRun = false;
};

const TFaultRow kRows[] = {
    // Only a backup database that cannot be made fails the group's own step.
    {"BackUpCurrentDataState", "D/KestCardBackup.adb", TKind::Unreadable, nullptr,
     "Back Up Current Data State", true},
    {"CopyCustomers", "D", TKind::Unreadable, "Copy Customers", "Copy Customers"},
    {"CopyJobRaw", "D", TKind::Unreadable, "Copy Job Raw Records", "Copy Job Raw Records"},
    {"CopyRawData", "D", TKind::Unreadable, "Copy Raw Data Records", "Copy Raw Data Records"},
    {"CopyPilotSettings", "D", TKind::Unreadable, "Copy Pilot Settings", "Copy Pilot Settings"},
    {"CopyNavPoints", "D", TKind::Unreadable, "Copy Navpoint Records", "Copy Navpoint Records"},
    {"CopyXref", "D", TKind::Unreadable, "Copy Xref Records", "Copy Xref Records"},
    {"CopyJobRecords", "D", TKind::Unreadable, "Copy Job Records", "Copy Job Records"},
    {"CopyPolygons", "D", TKind::Unreadable, "Copy Polygon Records", "Copy Polygon Records"},
    {"CompressAndBackup", "D", TKind::Unreadable, "Compress And Backup", "Compress And Backup"},
    // The backup database of an earlier run cannot be opened: every copy
    // fails, and with it the group's finalisation.
    {"BackupDatabaseUnopenable", "D/KestCardBackup.adb", TKind::Unreadable, nullptr,
     "Copy Customers"},
    {"WriteProtectedCard", "D", TKind::WriteProtected, nullptr, "Copy Customers"},
};

void PrintTo(const TFaultRow& row, std::ostream* os) {
    *os << row.name;
}

Strings Lines(const std::string& text) {
    Strings lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string LastLines(const Strings& lines, size_t count) {
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += lines[i] + "\n";
    }
    return text;
}

// The steps named by the failure lines of a run's standard error.
Strings FailedStepsOf(const Strings& errors) {
    const std::string prefix = "step \"";
    Strings steps;
    for (const std::string& line : errors) {
        if (line.rfind(prefix, 0) == 0) {
            steps.push_back(
                line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size()));
        }
    }
    return steps;
}

// A machine with a card of job tables and the navigation program on it; the
// synchroniser runs on it in this process, headless or with a pilot who
// presses Enter whenever it waits.
class UnbackedCardDataTest : public ::testing::Test {
protected:
    UnbackedCardDataTest() {
        machine_.MakeFile("C/temp/Unmount.bat", "echo unmounted >> unmount.log\n");
        synctest::MakeScript(machine_, "D/prog/skyrow32.exe",
                             "echo ran >> '" + machine_.Native("C/skyrow-runs.log") + "'");
        cardtest::StartEngine();
        cardtest::MakeCardWithRows(machine_);
    }

    // A run before the test's: the card has its backup, and a record of its
    // tables' files.
    void RunOnceBefore() {
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << ::testing::PrintToString(err_);
        out_.clear();
        err_.clear();
        for (const char* log : {"C/skyrow-runs.log", "C/temp/unmount.log"}) {
            fs::remove(machine_.Native(log));
        }
    }

    // New job data for the card on the stick.
    void PutNewJobDataOnTheStick() const {
        for (const char* folder : kJobFolders) {
            machine_.MakeFile(std::string(kImageOnStick) + "/" + folder + "/NEW.DB", "new");
        }
    }

    // Every file of the card's job folders with its bytes.
    std::map<std::string, std::string> JobFolders() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(machine_.Native("D/kestrix"))) {
            const std::string relative =
                fs::relative(entry.path(), machine_.Native("D/kestrix")).string();
            const std::string top = relative.substr(0, relative.find('/'));
            const bool job =
                std::any_of(std::begin(kJobFolders), std::end(kJobFolders),
                            [&](const char* name) { return strcasecmp(name, top.c_str()) == 0; });
            if (job && entry.is_regular_file()) {
                files[relative] = machine_.ReadFile("D/kestrix/" + relative);
            } else if (job) {
                files[relative] = "(folder)";
            }
        }
        return files;
    }

    // Runs the synchroniser to its end; its exit status. `onLine` sees every
    // line of its record as it comes.
    int Run(bool display, const std::function<void(const std::string&)>& onLine = {}) {
        synctest::TTestApplication app; // a run ends its application
        TDataModuleCardSync cardSync(nullptr);
        TFormMain form(nullptr);
        TRelayboxRun run(
            form, display,
            [&](const std::string& line) {
                out_.push_back(line);
                if (onLine) {
                    onLine(line);
                }
            },
            [&](const std::string& line) { err_.push_back(line); });
        // The pilot presses Enter once he sees the run waiting.
        run.OnWaitsForEnter = [&form] {
            Application->Post([&form] {
                if (form.RunWaits()) {
                    form.DispatchKeyPress('\r');
                }
            });
        };
        form.Show();
        TWatchdog watchdog(std::chrono::seconds(60));
        const int status = run.Run();
        endedByItself_ = !watchdog.Fired();
        return status;
    }

    int ProgramRuns() const {
        return synctest::Exists(machine_, "C/skyrow-runs.log")
                   ? static_cast<int>(Lines(machine_.ReadFile("C/skyrow-runs.log")).size())
                   : 0;
    }

    TSandboxMachine machine_{"CDEF"};
    Strings out_;
    Strings err_;
    bool endedByItself_ = false;
};

class UnbackedCardDataRows : public UnbackedCardDataTest,
                             public ::testing::WithParamInterface<std::tuple<TFaultRow, bool>> {};

} // namespace

TEST_P(UnbackedCardDataRows, TheCardKeepsItsJobFoldersAndTheRunEndsUnmounted) {
    // Named, not bound: a lambda below uses the row.
    const TFaultRow& row = std::get<0>(GetParam());
    const bool display = std::get<1>(GetParam());
    if (!row.firstRun) {
        RunOnceBefore();
    }
    PutNewJobDataOnTheStick();
    const auto before = JobFolders();
    ASSERT_FALSE(before.empty());
    TFileFaults faults;
    const std::string where = machine_.Native(row.where);
    if (row.during == nullptr) {
        faults.Arm(where, row.kind);
    }
    const int status = Run(display, [&](const std::string& line) {
        if (row.during == nullptr) {
            return;
        }
        // The step ends done, failed, or with an exception its work let out.
        if (line == std::string("step started: ") + row.during) {
            faults.Arm(where, row.kind);
        } else if (line == std::string("step done: ") + row.during ||
                   line == std::string("step failed: ") + row.during ||
                   line.rfind("error: ", 0) == 0) {
            faults.Disarm();
        }
    });
    faults.Disarm();

    EXPECT_TRUE(endedByItself_) << "the run did not end within 60 s; it ended with\n"
                                << LastLines(out_, 12);
    EXPECT_EQ(status, TRelayboxRun::kStepsFailed);
    EXPECT_GT(TFileFaults::Refused(), 0);
    EXPECT_EQ(JobFolders(), before);
    EXPECT_TRUE(synctest::Exists(machine_, std::string(kImageOnStick) + "/Cust/NEW.DB"));
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
    EXPECT_EQ(ProgramRuns(), 1);
    ASSERT_FALSE(err_.empty());
    const std::string last = err_.back();
    const Strings failed = FailedStepsOf(err_);
    EXPECT_NE(std::find(failed.begin(), failed.end(), row.failedStep), failed.end())
        << ::testing::PrintToString(err_);
    for (const std::string& step : failed) {
        EXPECT_NE(last.find("\"" + step + "\""), std::string::npos) << step << " not in " << last;
    }
    EXPECT_EQ(last.rfind("steps failed: ", 0), 0u) << last;
    for (const std::string& line : err_) {
        if (line.rfind("step \"Make a New Database Image\"", 0) == 0) {
            EXPECT_NE(line.find("card job folders kept because their backup"), std::string::npos)
                << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BackupSteps, UnbackedCardDataRows,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TFaultRow, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "WithADisplay" : "Headless");
                         });

// The same machine without a fault: the backup completes, and the card takes
// the stick's new job data over.
TEST_F(UnbackedCardDataTest, ACompleteBackupTakesTheNewJobDataOver) {
    RunOnceBefore();
    PutNewJobDataOnTheStick();
    const int status = Run(false);

    EXPECT_TRUE(endedByItself_);
    EXPECT_EQ(status, TRelayboxRun::kAllStepsDone) << ::testing::PrintToString(err_);
    EXPECT_TRUE(FileExists("d:\\Kestrix\\Cust\\NEW.DB"));
    EXPECT_FALSE(FileExists("d:\\Kestrix\\Cust\\Custs.db"));
    EXPECT_FALSE(synctest::Exists(machine_, kImageOnStick));
    EXPECT_EQ(ProgramRuns(), 1);
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
}
