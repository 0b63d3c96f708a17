#include "sync/TRelayboxRun.h"

#include "platform/app/TApplication.h"
#include "platform/os/TCrashReporter.h"
#include "platform/rtl/Exception.h"
#include "sync/ErrorText.h"
#include "sync/TFormMain.h"

#include <exception>
#include <string>
#include <vector>

namespace {

std::string FailureLine(const std::string& step, const std::string& reason) {
    return "step \"" + step + "\" failed: " + reason;
}

std::string StepNames(const std::vector<std::string>& steps) {
    std::string names;
    for (const std::string& step : steps) {
        names += (names.empty() ? "\"" : ", \"") + step + "\"";
    }
    return names;
}

// The run's last line: what failed, then what did not run; "" when neither.
std::string UnfinishedStepsLine(const std::vector<std::string>& failed,
                                const std::vector<std::string>& skipped) {
    std::string line = failed.empty() ? "" : "steps failed: " + StepNames(failed);
    if (!skipped.empty()) {
        line += (line.empty() ? "" : "; ") + std::string("steps skipped: ") + StepNames(skipped);
    }
    return line;
}

// Whether the exception being handled is a fault of the program rather than
// one of its own errors (a file, the engine, the card), with which a step
// fails as with any other reason.
bool IsProgramFault() {
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return false;
    }
    try {
        std::rethrow_exception(current);
    } catch (const Exception&) {
        return false;
    } catch (...) {
        return true;
    }
}

} // namespace

TRelayboxRun::TRelayboxRun(TFormMain& form, bool canWait, TLineEvent out, TLineEvent err)
    : form_(form), canWait_(canWait), out_(std::move(out)), err_(std::move(err)) {
    form_.OnStepLog = out_;
    form_.OnStepWarning = err_;
    form_.OnStepFailure = [this](const std::string& step, const std::string& reason, bool waits) {
        StepFailed(step, reason, waits);
    };
    // A step that fails with an exception is reported and handled as any step
    // that stops the run.
    Application->OnException = [this](TObject*, const Exception& e) {
        out_("error: " + ErrorText(e));
        // A bug report is for a crash: a fault of the program, or an
        // exception that came from no step. A step that failed with one of
        // our errors is told as failed, like any other, and no more.
        if (IsProgramFault() || !form_.StepRuns()) {
            TCrashReporter::ReportException(e, "relaybox");
        }
        form_.StepRaised(ErrorText(e));
    };
}

TRelayboxRun::~TRelayboxRun() {
    Application->OnException = nullptr;
    form_.OnStepFailure = nullptr;
    form_.OnStepWarning = nullptr;
    form_.OnStepLog = nullptr;
}

int TRelayboxRun::Run() {
    if (!form_.ImageNote.empty()) {
        out_(form_.ImageNote);
    }
    Application->Run();
    if (const std::string interruption = form_.Interruption(); !interruption.empty()) {
        err_("run interrupted: " + interruption);
    }
    if (const std::string kept = form_.KeptCopies(); !kept.empty()) {
        err_(kept);
    }
    const std::string unfinished = UnfinishedStepsLine(form_.FailedSteps(), form_.SkippedSteps());
    if (!unfinished.empty()) {
        err_(unfinished);
    }
    return ExitStatus();
}

int TRelayboxRun::ExitStatus() const {
    if (form_.LauncherTookOver) {
        return kLauncherTookOver;
    }
    // Any step, at any level, that failed or did not run may leave the
    // backup incomplete; so may an interrupted run, whatever step it was in.
    return form_.FailedSteps().empty() && form_.SkippedSteps().empty() &&
                   form_.Interruption().empty()
               ? kAllStepsDone
               : kStepsFailed;
}

void TRelayboxRun::StepFailed(const std::string& step, const std::string& reason, bool waits) {
    if (form_.LauncherTookOver) {
        out_("the new launcher takes over: relaybox ends with status " +
             std::to_string(kLauncherTookOver) + ", run it again after the launcher");
        return;
    }
    // Without a display every failure line says that the run goes on, also
    // where it goes on by itself (a step inside a group, whose last step
    // follows).
    if (!canWait_) {
        err_(FailureLine(step, reason) +
             "; no display to press Enter on: going on with the next step");
        if (waits) {
            Application->Post([this] { GoOnAsEnterWould(); });
        }
    } else if (waits) {
        err_(FailureLine(step, reason) + "; waiting for Enter to go on with the next step");
        if (OnWaitsForEnter) {
            OnWaitsForEnter();
        }
    } else {
        err_(FailureLine(step, reason));
    }
}

void TRelayboxRun::GoOnAsEnterWould() {
    // Two failures may stop the run at one place (a step and its group's
    // finalisation): only the first of their requests moves it on.
    if (!form_.RunWaits()) {
        return;
    }
    if (!form_.GoOnWithNextStep() && !Application->Terminated()) {
        out_("no step left to go on with: ending");
        form_.TreeFinished(&form_);
    }
}
