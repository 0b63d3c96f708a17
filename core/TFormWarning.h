#pragma once

#include "platform/gui/TForm.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TMemo;
class TPanel;

class EWarningForm : public Exception {
    using Exception::Exception;
};

// The cockpit's one message window: a borderless box that shows an operator
// message (prompts, warnings, errors, "please wait" texts) over the cockpit and
// hides itself through master-timer slot 12 ("Kill Message Timer") 2500 ms
// after the last line was added, unless a caller asks it to stay open longer.
// Other units reach it through the operator message hook (ShowMessageFmt in
// core/OperatorText.h), which it installs. Main thread only.
class TFormWarning : public TForm {
public:
    static constexpr int32_t HideAfterMs = 2500;

    explicit TFormWarning(TComponent* owner);
    ~TFormWarning() override;

    // The operator message hook. An empty format hides the window; a format
    // that does not match its arguments shows "goofed". Never raises.
    void ShowMessageFmt(std::string_view format, const std::vector<TVarRec>& args);
    // Keeps the current message at least `ms` from now.
    void StayOpenFor(int64_t ms);
    // Slot 12's callback: hides the window and tells the cockpit.
    void fKillMessage();

    TNotifyEvent OnTimedHide;
    TNotifyEvent OnHideMessage;
    TKeyEvent OnKeyDownForward;
    bool LogOnly = false;
    std::string BannerText;
    // The part of the screen the window may take when a message is taller than
    // the window, to show it whole in the memo's font; the next message starts
    // from the window's own size again. Empty: the window keeps its size (and
    // the memo shrinks what does not fit).
    TRect RoomToGrow;

    TPanel* Panel1 = nullptr;
    TMemo* MemoProcess = nullptr;

private:
    void FormCreate();
    void FormDestroy();
    void FormShow();
    void FormHide();
    void FormKeyDown(WORD& key, TShiftState shift);
    void MemoProcessChange();
    void FitToMessage();

    // The window's bounds before it grew for a message, and after.
    std::optional<std::pair<TRect, TRect>> grown_;
};
