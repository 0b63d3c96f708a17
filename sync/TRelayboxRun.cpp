#include "sync/TRelayboxRun.h"

#include "platform/app/TApplication.h"
#include "platform/os/TCrashReporter.h"
#include "sync/TFormMain.h"

#include <string>
#include <vector>

namespace {

std::string FailureLine(const std::string& step, const std::string& reason) {
    return "step \"" + step + "\" failed: " + reason;
}

std::string FailedStepsLine(const std::vector<std::string>& steps) {
    std::string names;
    for (const std::string& step : steps) {
        names += (names.empty() ? "\"" : ", \"") + step + "\"";
    }
    return "steps failed: " + names;
}

} // namespace

TRelayboxRun::TRelayboxRun(TFormMain& form, bool canWait, TLineEvent out, TLineEvent err)
    : form_(form), canWait_(canWait), out_(std::move(out)), err_(std::move(err)) {
    form_.OnStepLog = out_;
    form_.OnStepFailure = [this](const std::string& step, const std::string& reason, bool waits) {
        StepFailed(step, reason, waits);
    };
    // A step that fails with an exception is reported and handled as any step
    // that stops the run.
    Application->OnException = [this](TObject*, const Exception& e) {
        out_("error: " + e.Message());
        TCrashReporter::ReportException(e, "relaybox");
        form_.StepRaised(e.Message());
    };
}

TRelayboxRun::~TRelayboxRun() {
    Application->OnException = nullptr;
    form_.OnStepFailure = nullptr;
    form_.OnStepLog = nullptr;
}

int TRelayboxRun::Run() {
    Application->Run();
    const std::vector<std::string>& failed = form_.FailedSteps();
    if (!failed.empty()) {
        err_(FailedStepsLine(failed));
    }
    return ExitStatus();
}

int TRelayboxRun::ExitStatus() const {
    if (form_.LauncherTookOver) {
        return kLauncherTookOver;
    }
    // Any failed step, at any level, may leave the backup incomplete.
    return form_.FailedSteps().empty() ? kAllStepsDone : kStepsFailed;
}

void TRelayboxRun::StepFailed(const std::string& step, const std::string& reason, bool waits) {
    if (form_.LauncherTookOver) {
        out_("the new launcher takes over: relaybox ends with status " +
             std::to_string(kLauncherTookOver) + ", run it again after the launcher");
        return;
    }
    if (!waits) {
        err_(FailureLine(step, reason));
    } else if (canWait_) {
        err_(FailureLine(step, reason) + "; waiting for Enter to go on with the next step");
        if (OnWaitsForEnter) {
            OnWaitsForEnter();
        }
    } else {
        err_(FailureLine(step, reason) +
             "; no display to press Enter on: going on with the next step");
        Application->Post([this] { GoOnAsEnterWould(); });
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
