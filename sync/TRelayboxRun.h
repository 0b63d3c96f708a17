#pragma once

#include <functional>
#include <string>

class TFormMain;

// The synchroniser's run as its program entry drives it: the form's steps
// through the application loop to their end, a line per step and outside
// action, each failed step with its reason, and an exit status.
//
// With a display a failed step that stops the run waits for the pilot's
// Enter. Without one no key can come: the run goes on as the key would move
// it, and a full pass that has nothing left to go on with ends with the card
// unmounted rather than with the navigation program started again.
class TRelayboxRun {
public:
    // Exit statuses.
    static constexpr int kAllStepsDone = 0;
    static constexpr int kStepsFailed = 1;
    // An unknown option or setting: the program refused to start.
    static constexpr int kRefusedStart = 2;
    static constexpr int kLauncherTookOver = 3;

    using TLineEvent = std::function<void(const std::string& line)>;

    // `canWait`: a pilot can press Enter in the window. `out` gets the run's
    // record, `err` its failures; each line without the program's prefix.
    TRelayboxRun(TFormMain& form, bool canWait, TLineEvent out, TLineEvent err);
    ~TRelayboxRun();
    TRelayboxRun(const TRelayboxRun&) = delete;
    TRelayboxRun& operator=(const TRelayboxRun&) = delete;

    // Runs the application loop until the run ends; the exit status. The
    // last line on `err` names every failed step, when any failed; the line
    // before it the copies of the backup kept because it did not complete.
    int Run();

    // A failed step left the run waiting for Enter (only with a display).
    std::function<void()> OnWaitsForEnter;

private:
    void StepFailed(const std::string& step, const std::string& reason, bool waits);
    void GoOnAsEnterWould();
    int ExitStatus() const;

    TFormMain& form_;
    bool canWait_;
    TLineEvent out_;
    TLineEvent err_;
};
