// The card synchroniser: starts the navigation program from the card, waits for
// it, backs the card up and ends with the card unmounted.
#include "core/ScreenshotsFromConfig.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/app/TApplication.h"
#include "platform/gui/TGuiHost.h"
#include "platform/os/TCrashReporter.h"
#include "platform/rtl/CodePage.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TFormMain.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const Usage =
    "usage: relaybox\n"
    "  the card synchroniser: starts the navigation program from the card, waits\n"
    "  for it, then backs the card up, archives it, exchanges data with a USB stick\n"
    "  and unmounts the card, printing each step. The machine is the one its drive\n"
    "  map describes (drives.conf beside the program, or SKYROW_CONFIG).\n"
    "  A failed step is told on standard error. After one that stops the run, it\n"
    "  waits for Enter in its window; without a display it goes on with the next\n"
    "  step, as Enter would, and names every failed step in its last line. The\n"
    "  exit status is 1 when any step failed, 0 when all succeeded.\n";

// The run's record on standard output, one line per step and outside action.
void PrintLine(const std::string& line) {
    const std::string text = Cp1252ToUtf8(line);
    std::printf("relaybox: %s\n", text.c_str());
    std::fflush(stdout);
}

// A failed step on standard error: which, why, and what the run does now.
void PrintFailure(const std::string& step, const std::string& reason, const char* next) {
    const std::string text = Cp1252ToUtf8("step \"" + step + "\" failed: " + reason);
    std::fprintf(stderr, "relaybox: %s%s\n", text.c_str(), next);
    std::fflush(stderr);
}

// Without a display no one can press Enter: the run goes on as the key
// would move it, and ends when no step is left to go on with.
void GoOnAsEnterWould(TFormMain& form) {
    if (!form.GoOnWithNextStep()) {
        PrintLine("no step left to go on with: ending");
        Application->Terminate();
    }
}

// The run's last line without a display: every step that failed.
void PrintFailedSteps(const std::vector<std::string>& steps) {
    std::string names;
    for (const std::string& step : steps) {
        names += (names.empty() ? "\"" : ", \"") + step + "\"";
    }
    const std::string text = Cp1252ToUtf8(names);
    std::fprintf(stderr, "relaybox: steps failed: %s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    TCrashReporter::Install();
    // The database engine is up before any part of the synchroniser can use it:
    // its sessions and built-in databases, the local cursors its tables open
    // through, and the SQL layer that its filters, searches, foreign-key checks
    // and queries call up into.
    TQLMEngine::Instance();
    RegisterLocalTableCursors();
    RegisterSQLEngine();
    TGuiHost::Start();
    auto cardSync = std::make_unique<TDataModuleCardSync>(nullptr);
    auto form = std::make_unique<TFormMain>(nullptr);
    form->OnStepLog = PrintLine;
    // A run that stops waits for the Enter key in its window; without a
    // display no key can come, and the run goes on as the key would move it.
    // Any failed step, at any level, makes the exit status 1: the backup may
    // be incomplete.
    const bool canWait = TGuiHost::Windowed();
    std::vector<std::string> failedSteps;
    form->OnStepFailure = [canWait, &failedSteps, &form](const std::string& step,
                                                         const std::string& reason, bool waits) {
        if (std::find(failedSteps.begin(), failedSteps.end(), step) == failedSteps.end()) {
            failedSteps.push_back(step);
        }
        if (!waits) {
            PrintFailure(step, reason, "");
        } else if (canWait) {
            PrintFailure(step, reason, "; waiting for Enter to go on with the next step");
        } else {
            PrintFailure(step, reason,
                         "; no display to press Enter on: going on with the next step");
            Application->Post([&form] { GoOnAsEnterWould(*form); });
        }
    };
    // A step that fails with an exception is reported and handled as any step
    // that stops the run.
    Application->OnException = [&form](TObject*, const Exception& e) {
        PrintLine("error: " + e.Message());
        TCrashReporter::ReportException(e, "relaybox");
        form->StepRaised(e.Message());
    };
    form->Show();
    const auto shots = ScreenshotsFromConfig("relaybox");
    if (shots) {
        // The last pictures show every step done, whenever the timer last fired.
        form->OnStepsDone = [&shots] { shots->TakeRound(); };
    }
    Application->Run();
    Application->OnException = nullptr;
    form.reset();
    cardSync.reset();
    if (failedSteps.empty()) {
        return 0;
    }
    if (!canWait) {
        PrintFailedSteps(failedSteps);
    }
    return 1;
}
