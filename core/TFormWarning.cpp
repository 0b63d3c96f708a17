/*
 * Shows operator messages in a borderless box and hides it again through a master-timer slot.
 * FormCreate registers the form in the globals and installs the message hook there. ShowMessageFmt
 * writes a banner and the text into the memo. The memo's OnChange then shows the window and
 * restarts the slot. When the slot fires, fKillMessage hides the window. FitToMessage can grow the
 * window inside RoomToGrow for each message, and it undoes that growth before the next one.
 */
#include "core/TFormWarning.h"

#include "core/Diagnostics.h"
#include "core/ReRaise.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "platform/app/TApplication.h"
#include "platform/gui/TMemo.h"
#include "platform/gui/TPanel.h"

#include <algorithm>

namespace {
// The maker's name above every message.
const char* const CompanyName = "Kestrix";
// Every timer call in this file uses this one slot, so they all share its interval, window,
// enabled and busy state.
constexpr int Slot = TMasterTimer::KillMessageSlot;
} // namespace

TFormWarning::TFormWarning(TComponent* owner) : TForm(owner) {
    SetName("FormWarning");
    SetCaption("FormWarning");
    SetBorderStyle(bsNone);
    SetClientWidth(427);
    SetClientHeight(273);
    Font().SetName("System");
    Font().SetHeight(13);
    SetKeyPreview(true);
    SetVisible(false);

    Panel1 = CreateOwned<TPanel>(this);
    Panel1->SetName("Panel1");
    Panel1->SetParent(this);
    Panel1->SetAlign(alClient);
    Panel1->SetBorderStyle(bsSingle);
    Panel1->SetCaption("");

    MemoProcess = CreateOwned<TMemo>(this);
    MemoProcess->SetName("MemoProcess");
    MemoProcess->SetParent(Panel1);
    MemoProcess->SetAlign(alClient);
    MemoProcess->SetAlignment(taCenter);
    MemoProcess->SetBorderStyle(bsNone);
    MemoProcess->SetColor(clLime);
    // A long question (the quit question) shows every line in a small window.
    MemoProcess->SetShrinkToFit(true);
    MemoProcess->SetText("MemoProcess");

    // These handlers are wired before FormCreate runs. The hook FormCreate installs writes to
    // MemoProcess, so the controls must exist first.
    OnShow = [this](TObject*) { FormShow(); };
    OnHide = [this](TObject*) { FormHide(); };
    OnKeyDown = [this](TObject*, WORD& key, TShiftState shift) { FormKeyDown(key, shift); };
    MemoProcess->OnChange = [this](TObject*) { MemoProcessChange(); };
    FormCreate();
}

// Exceptions from FormDestroy are swallowed here, because ReRaise would otherwise throw out of a
// destructor.
TFormWarning::~TFormWarning() {
    try {
        FormDestroy();
    } catch (...) {
    }
    TSkyrowGlobals& g = Globals();
    // The globals are cleared only while they still point at this form, so a newer warning form
    // stays hooked.
    if (g.WarningForm == this) {
        g.WarningForm = nullptr;
        g.ShowMessageHook = nullptr;
    }
    // These handlers are detached so that tearing down the memo or hiding the form does not call
    // back into a form that is being destroyed.
    MemoProcess->OnChange = nullptr;
    OnHide = nullptr;
}

void TFormWarning::FormCreate() {
    try {
        BannerText = CompanyName;
        LogOnly = false;
        OnKeyDownForward = nullptr;
        TSkyrowGlobals& g = Globals();
        if (TMasterTimer* timer = g.MasterTimer) {
            // The interval set here is read back through GetSlotInterval each time the window is
            // shown, to open a HideAfterMs window.
            timer->SetSlotInterval(Slot, HideAfterMs);
            timer->SetSlotCallback(Slot, [this] { fKillMessage(); });
        }
        g.WarningForm = this;
        g.ShowMessageHook = [this](std::string_view format, const std::vector<TVarRec>& args) {
            ShowMessageFmt(format, args);
        };
    } catch (...) {
        ReRaise<EWarningForm>("Warning.FormCreate");
    }
}

void TFormWarning::FormDestroy() {
    try {
        if (TMasterTimer* timer = Globals().MasterTimer)
            timer->SetSlotEnabled(Slot, false);
    } catch (...) {
        ReRaise<EWarningForm>("Warning.FormDestroy");
    }
}

void TFormWarning::ShowMessageFmt(std::string_view format, const std::vector<TVarRec>& args) {
    try {
        // The call does nothing during shutdown or before a GPS clock exists, because every hide
        // window is measured on that clock.
        if ((Application != nullptr && Application->Terminated()) || Globals().GPSClock == nullptr)
            return;
        // An empty format hides the window the same way the timer does, but without firing
        // OnTimedHide.
        if (format.empty()) {
            Hide();
            if (OnHideMessage)
                OnHideMessage(this);
            return;
        }
        std::string text;
        try {
            text = FormatArgs(format, args);
        } catch (const std::exception&) {
            text = "goofed";
        }
        // In LogOnly mode the text goes to debug output only, and the memo and window are left
        // unchanged.
        if (LogOnly) {
            DebugMessage(text);
            return;
        }
        // The memo gets four lines: a blank, the banner, a blank, then the text. Changing the
        // lines raises the memo's OnChange, which shows the window and restarts the hide slot.
        TStrings& lines = MemoProcess->Lines();
        lines.Clear();
        lines.Add("");
        lines.Add(BannerText);
        lines.Add("");
        lines.Add(text);
        // This runs after the lines are set, so the memo's content height is measured for the new
        // text.
        FitToMessage();
    } catch (...) {
        // The message hook is the last line: it never raises.
    }
}

// A long message (the quit question in the narrow box) would otherwise be
// cut off, or shrunk by the memo until it can hardly be read.
void TFormWarning::FitToMessage() {
    // The earlier bounds come back only if the window still has exactly the grown bounds. A window
    // moved or resized since then is left as it is.
    if (grown_ && BoundsRect() == grown_->second) {
        const TRect& r = grown_->first;
        SetBounds(r.Left, r.Top, r.Width(), r.Height());
    }
    grown_.reset();
    if (RoomToGrow.IsEmpty())
        return;
    // The needed height is the form's height outside the memo plus the memo's text height at its
    // current width. For example, with a form height of 273, a memo height of 269 and content of
    // 400, needed is 404.
    const int needed =
        Height() - MemoProcess->Height() + MemoProcess->ContentHeight(MemoProcess->Width());
    if (needed <= Height())
        return;
    const TRect before = BoundsRect();
    // The height is clamped to the room. The top stays put unless the bottom would pass the room's
    // bottom, and it never goes above the room's top. For example, with a room from 0 to 600,
    // height 404 and Top 300, top becomes max(0, min(300, 196)) = 196.
    const int height = std::min(needed, RoomToGrow.Height());
    const int top = std::max(RoomToGrow.Top, std::min(Top(), RoomToGrow.Bottom - height));
    SetBounds(Left(), top, Width(), height);
    // Both bounds are kept so the next message can tell whether the window still has its grown
    // size.
    grown_ = {before, BoundsRect()};
}

// The slot's window is replaced with one from now to now plus ms, while its interval is left
// alone. The next message therefore goes back to HideAfterMs.
void TFormWarning::StayOpenFor(int64_t ms) {
    try {
        TSkyrowGlobals& g = Globals();
        if (g.MasterTimer != nullptr && g.GPSClock != nullptr)
            g.MasterTimer->SetSlotWindow(Slot, g.GPSClock->MakeTimeWindow(ms));
    } catch (...) {
        ReRaise<EWarningForm>("Warning.StayOpenFor");
    }
}

void TFormWarning::fKillMessage() {
    // The destructor clears the slot's busy flag on every exit, including when ReRaise throws.
    struct TRelease {
        ~TRelease() {
            if (TMasterTimer* timer = Globals().MasterTimer)
                timer->SetSlotBusy(Slot, false);
        }
    } release;
    try {
        Hide();
        if (OnHideMessage)
            OnHideMessage(this);
        // OnTimedHide fires only on this timer path. An empty-format hide in ShowMessageFmt does
        // not fire it.
        if (OnTimedHide)
            OnTimedHide(this);
    } catch (...) {
        ReRaise<EWarningForm>("Warning.fKillMessage");
    }
}

void TFormWarning::MemoProcessChange() {
    try {
        Show();
        BringToFront();
        TSkyrowGlobals& g = Globals();
        if (g.MasterTimer != nullptr && g.GPSClock != nullptr) {
            // The slot is started first, and then its window is opened from now for one interval.
            g.MasterTimer->StartSlot(Slot);
            g.MasterTimer->SetSlotWindow(
                Slot, g.GPSClock->MakeTimeWindow(g.MasterTimer->GetSlotInterval(Slot)));
        }
    } catch (...) {
        ReRaise<EWarningForm>("Warning.MemoProcessChange");
    }
}

void TFormWarning::FormShow() {
    try {
        TSkyrowGlobals& g = Globals();
        // The window is opened here as well, so a Show that did not come through the memo still
        // gets hidden after one interval.
        if (g.MasterTimer != nullptr && g.GPSClock != nullptr)
            g.MasterTimer->SetSlotWindow(
                Slot, g.GPSClock->MakeTimeWindow(g.MasterTimer->GetSlotInterval(Slot)));
        SetActiveControl(MemoProcess);
        MemoProcess->Repaint();
    } catch (...) {
        ReRaise<EWarningForm>("Warning.FormShow");
    }
}

void TFormWarning::FormHide() {
    try {
        // The slot is disabled on hide so that a pending slot cannot call fKillMessage on a window
        // that is already hidden.
        if (TMasterTimer* timer = Globals().MasterTimer)
            timer->SetSlotEnabled(Slot, false);
    } catch (...) {
        ReRaise<EWarningForm>("Warning.FormHide");
    }
}

// Because KeyPreview is on, the form sees keys before its controls do. It passes them on unchanged
// when OnKeyDownForward is set.
void TFormWarning::FormKeyDown(WORD& key, TShiftState shift) {
    if (OnKeyDownForward)
        OnKeyDownForward(this, key, shift);
}
