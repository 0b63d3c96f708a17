// The whole synchroniser run on a card whose backup fails, with new job data
// on the stick: the card's job folders stay as they were, and the run ends by
// itself with the card unmounted.
#include "platform/os/FileSystem.h"
#include "tests/sync/CardRunFixture.h"
#include "tests/sync/TFileFaults.h"

#include <ostream>
#include <string>
#include <tuple>

namespace {

using namespace cardrun;
using TKind = TFileFaults::TKind;

using UnbackedCardDataTest = CardRunFixture;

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
    // The job packs' index alone: the packed records are copied, the step
    // fails all the same.
    {"CopyJobRawIndex", "D/kestrix/JobRaw/JobRaw.db", TKind::Unreadable, "Copy Job Raw Records",
     "Copy Job Raw Records"},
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
    // Both records name the same failed steps, and a step that failed is no
    // crash to report.
    EXPECT_EQ(StepsLoggedFailed(), StepsToldFailed());
    EXPECT_FALSE(reportedACrash_);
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
