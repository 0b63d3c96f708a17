// The whole synchroniser run after a backup that completed but for what the
// pilot or the stick did to it: the card's job folders end all its own or all
// the stick's, and the run's status and last line tell what did not happen.
#include "tests/sync/CardRunFixture.h"
#include "tests/sync/TFileFaults.h"

#include <csignal>
#include <ostream>
#include <string>

namespace {

using namespace cardrun;
using TKind = TFileFaults::TKind;

struct TRunRow {
    const char* name;
    bool display;
    // The stick carries new job data for the card.
    bool newJobData;
    // Unreadable for the whole run (a path below the sandbox root), or null.
    const char* unreadable;
    // The pilot presses Enter while this step runs, or null. The step lets no
    // message through (a card table that opens slowly): the key is handled
    // as it ends.
    const char* enterDuring;
    // What the run's last line on standard error must hold.
    const char* lastLineHolds;
    // The failure line of "Make a New Database Image" holds this; null: the
    // step does not fail.
    const char* imageStepSays;
};

const TRunRow kRows[] = {
    // The stick's image cannot be read whole: the card keeps all six folders.
    {"UnreadableImageFolderHeadless", false, true, "F/KestExchange/kestrix/Nav", nullptr,
     "steps failed: \"Make a New Database Image\"",
     "card job folders not replaced from F:\\KestExchange\\kestrix: the file "
     "F:\\KestExchange\\kestrix\\Nav\\NEW.DB was not copied whole; the card keeps all six of "
     "its folders; the new job data stays on the stick"},
    {"UnreadableImageFolderWithADisplay", true, true, "F/KestExchange/kestrix/Nav", nullptr,
     "steps failed: \"Make a New Database Image\"", "the card keeps all six of its folders"},
    // Enter moves the run past the rest of the backup: those steps are not
    // done, the run says what it skipped, and the image is refused.
    {"EnterDuringCopyCustomers", true, false, nullptr, "Copy Customers",
     "steps skipped: \"Copy Job Raw Records\", \"Copy Raw Data Records\", \"Copy Pilot "
     "Settings\", \"Copy Navpoint Records\", \"Copy Xref Records\", \"Copy Job Records\", \"Copy "
     "Polygon Records\", \"Compress And Backup\"",
     nullptr},
    {"EnterDuringCopyCustomersWithNewJobData", true, true, nullptr, "Copy Customers",
     "steps failed: \"Make a New Database Image\"; steps skipped: \"Copy Job Raw Records\", "
     "\"Copy Raw Data Records\", \"Copy Pilot Settings\", \"Copy Navpoint Records\", \"Copy "
     "Xref Records\", \"Copy Job Records\", \"Copy Polygon Records\", \"Compress And Backup\"",
     "card job folders kept because their backup did not complete"},
};

void PrintTo(const TRunRow& row, std::ostream* os) {
    *os << row.name;
}

class RunOutcomeRows : public CardRunFixture, public ::testing::WithParamInterface<TRunRow> {};

} // namespace

TEST_P(RunOutcomeRows, TheCardHoldsOneWholeImageAndTheStatusTellsWhatDidNotHappen) {
    const TRunRow& row = GetParam();
    RunOnceBefore();
    if (row.newJobData) {
        PutNewJobDataOnTheStick();
    }
    const auto before = JobFolders();
    TFileFaults faults;
    if (row.unreadable != nullptr) {
        faults.Arm(machine_.Native(row.unreadable), TKind::Unreadable);
    }
    const int status = Run(row.display, [&](const std::string& line) {
        if (row.enterDuring != nullptr && line == std::string("step done: ") + row.enterDuring) {
            PressEnter();
        }
    });
    faults.Disarm();

    EXPECT_TRUE(endedByItself_) << LastLines(out_, 12);
    EXPECT_EQ(status, TRelayboxRun::kStepsFailed) << ::testing::PrintToString(err_);
    // All six folders the card's own; the stick keeps the new data for later.
    EXPECT_EQ(JobFolders(), before);
    EXPECT_FALSE(synctest::Exists(machine_, "D/kestrix/Nav.new"));
    EXPECT_FALSE(synctest::Exists(machine_, "D/kestrix/JobFolders.swap"));
    EXPECT_EQ(synctest::Exists(machine_, std::string(kImageOnStick) + "/Cust/NEW.DB"),
              row.newJobData);
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
    EXPECT_EQ(ProgramRuns(), 1);
    ASSERT_FALSE(err_.empty());
    EXPECT_NE(err_.back().find(row.lastLineHolds), std::string::npos) << err_.back();
    bool imageStepTold = false;
    for (const std::string& line : err_) {
        if (line.rfind("step \"Make a New Database Image\" failed: ", 0) == 0) {
            imageStepTold = true;
            EXPECT_NE(row.imageStepSays, nullptr) << line;
            EXPECT_NE(line.find(row.imageStepSays != nullptr ? row.imageStepSays : ""),
                      std::string::npos)
                << line;
        }
    }
    EXPECT_EQ(imageStepTold, row.imageStepSays != nullptr) << ::testing::PrintToString(err_);
    EXPECT_EQ(StepsLoggedFailed(), StepsToldFailed());
    EXPECT_FALSE(reportedACrash_);
}

INSTANTIATE_TEST_SUITE_P(Runs, RunOutcomeRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<TRunRow>& info) {
                             return std::string(info.param.name);
                         });

namespace {

struct TCloseRow {
    const char* name;
    // The window is closed when the run logs this line.
    const char* closeOn;
    // The navigation program runs until it is ended (else it ends at once).
    bool programGoesOn;
    // The run's last line on standard error.
    std::string lastLine;
    // The first step that must not start after the close.
    const char* notStarted;
};

const TCloseRow kCloseRows[] = {
    // The flight goes on; so does the card, under the program.
    {"DuringTheFlight", "program d:\\prog\\skyrow32.exe started", true,
     "run interrupted: the window was closed during step \"Wait while Program is Active\"; the "
     "card was not backed up; program d:\\prog\\skyrow32.exe left running; the card was not "
     "unmounted",
     "Loop if Appropriate"},
    // The step that runs ends, the rest is skipped and the card unmounted.
    {"DuringTheBackup", "step started: Copy Raw Data Records", false,
     "steps skipped: \"Copy Pilot Settings\", \"Copy Navpoint Records\", \"Copy Xref Records\", "
     "\"Copy Job Records\", \"Copy Polygon Records\", \"Compress And Backup\", \"Copying Data "
     "To USB Drive\", \"Extract Changed and New jobs\", \"Archive Current\", \"Make a New "
     "Database Image\", \"Change to new Database Image\"",
     "Copy Pilot Settings"},
};

void PrintTo(const TCloseRow& row, std::ostream* os) {
    *os << row.name;
}

class WindowCloseRows : public CardRunFixture, public ::testing::WithParamInterface<TCloseRow> {};

} // namespace

// The window manager's close of the window interrupts the run: it ends with
// a failure status and says why, and never runs another step.
TEST_P(WindowCloseRows, AClosedWindowEndsTheRunAsInterrupted) {
    const TCloseRow& row = GetParam();
    if (row.programGoesOn) {
        synctest::MakeScript(machine_, "D/prog/skyrow32.exe",
                             "echo $$ > '" + machine_.Native("C/skyrow.pid") + "'\nexec sleep 60");
    }
    const int status = Run(true, [&](const std::string& line) {
        if (line == row.closeOn) {
            CloseWindow();
        }
    });
    if (row.programGoesOn) {
        const int pid = synctest::ReadPid(machine_, "C/skyrow.pid");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(kill(pid, 0), 0) << "the program was ended";
        kill(pid, SIGKILL);
    }

    EXPECT_TRUE(endedByItself_) << LastLines(out_, 12);
    EXPECT_EQ(status, TRelayboxRun::kStepsFailed) << ::testing::PrintToString(err_);
    ASSERT_FALSE(err_.empty());
    EXPECT_EQ(err_.back(), row.lastLine);
    EXPECT_EQ(synctest::RestsAfter(err_, "run interrupted: the window was closed").size(), 1u)
        << ::testing::PrintToString(err_);
    const Strings started = synctest::RestsAfter(out_, "step started: ");
    EXPECT_EQ(std::find(started.begin(), started.end(), row.notStarted), started.end())
        << LastLines(out_, 12);
    EXPECT_EQ(synctest::Exists(machine_, "C/temp/unmount.log"), !row.programGoesOn);
    EXPECT_FALSE(reportedACrash_);
}

INSTANTIATE_TEST_SUITE_P(Runs, WindowCloseRows, ::testing::ValuesIn(kCloseRows),
                         [](const ::testing::TestParamInfo<TCloseRow>& info) {
                             return std::string(info.param.name);
                         });
