#pragma once

// A machine with a card of job tables and the navigation program on it, on
// which the whole synchroniser runs in the test's own process (so that
// TFileFaults can fail its file calls), headless or with a pilot who presses
// Enter whenever it waits.
#include "platform/app/TApplication.h"
#include "platform/os/TCrashReporter.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TFormMain.h"
#include "sync/TRelayboxRun.h"
#include "tests/sync/CardBackupTestSupport.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/sync/TRunWatchdog.h"

#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace cardrun {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

inline const char* const kJobFolders[] = {"Cust", "Job", "JobRaw", "Nav", "Poly", "Xref"};
inline const char* const kImageOnStick = "F/KestExchange/kestrix";

inline std::string LastLines(const Strings& lines, size_t count) {
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += lines[i] + "\n";
    }
    return text;
}

// The steps named by the failure lines of a run's standard error.
inline Strings FailedStepsOf(const Strings& errors) {
    Strings steps;
    for (const std::string& rest : synctest::RestsAfter(errors, "step \"")) {
        steps.push_back(rest.substr(0, rest.find('"')));
    }
    return steps;
}

// A machine with a card of job tables and the navigation program on it; the
// synchroniser runs on it in this process, headless or with a pilot who
// presses Enter whenever it waits.
class CardRunFixture : public ::testing::Test {
protected:
    CardRunFixture() {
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
        running_ = &form;
        const std::string report = TCrashReporter::ReportPath();
        const auto reportSize = ReportSize(report);
        TRunWatchdog watchdog(std::chrono::seconds(60));
        const int status = run.Run();
        endedByItself_ = !watchdog.Fired();
        running_ = nullptr;
        reportedACrash_ =
            TCrashReporter::ReportPath() != report || ReportSize(report) != reportSize;
        return status;
    }

    // The pilot's Enter key, pressed while a run goes on (from a line it
    // logged) and handled with the window's next messages.
    void PressEnter() const {
        Application->Post([form = running_] { form->DispatchKeyPress('\r'); });
    }

    // The window manager's close of the synchroniser's window, while a run
    // goes on: the toolkit's close event, handled with the window's next
    // messages.
    void CloseWindow() const {
        Application->Post([form = running_] { form->WindowWidget()->close(); });
    }

    // The steps the run's record names as failed ("step failed: X" on its
    // standard output), each once, sorted.
    Strings StepsLoggedFailed() const {
        Strings steps = synctest::RestsAfter(out_, "step failed: ");
        std::sort(steps.begin(), steps.end());
        steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
        return steps;
    }
    // The same from its failure lines on standard error.
    Strings StepsToldFailed() const {
        Strings steps = FailedStepsOf(err_);
        std::sort(steps.begin(), steps.end());
        steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
        return steps;
    }

    int ProgramRuns() const {
        return synctest::Exists(machine_, "C/skyrow-runs.log")
                   ? static_cast<int>(
                         synctest::Lines(machine_.ReadFile("C/skyrow-runs.log")).size())
                   : 0;
    }

    TSandboxMachine machine_{"CDEF"};
    Strings out_;
    Strings err_;
    bool endedByItself_ = false;
    // The last run added to the crash reporter's bug reports.
    bool reportedACrash_ = false;

private:
    static std::uintmax_t ReportSize(const std::string& report) {
        std::error_code ignored;
        return report.empty() ? 0 : fs::file_size(report, ignored);
    }

    TFormMain* running_ = nullptr;
};

} // namespace cardrun
