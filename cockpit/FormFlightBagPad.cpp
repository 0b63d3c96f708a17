// The operator's way in: pad actions left pending by the key handlers and run
// by the main cycle, what a press means on each panel and pad page, the quit
// question, the choice message, the list panels and the cycle of panels that
// the window button steps through. Main thread only.

#include "cockpit/CockpitErrors.h"
#include "cockpit/PilotWarnings.h"
#include "cockpit/TButtonLoader.h"
#include "cockpit/TButtonPanel.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/Diagnostics.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TBAGConstantReader.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TlptCtrl.h"
#include "display/DisplayLayout.h"
#include "display/TListPanel.h"
#include "display/TMap.h"
#include "display/TMapCode.h"
#include "display/TNavInstruments.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMemo.h"
#include "platform/gui/TPanel.h"
#include "platform/rtl/StrUtils.h"

namespace {

// Length of the window that starts at each window-button action. While it runs, leaving the nav
// list follows the normal cycle. After it has passed, fSetNextWindowCall sends the nav list on to
// pnPointNav.
constexpr int64_t HoldWindowMs = 1500;
// Restarted by each browsing press on a list panel.
constexpr int64_t ListBrowseMs = 2000;
constexpr int64_t CancelledQuitShownMs = 2000;
constexpr int64_t PositionsPageMessageMs = 1000;
const char* const CRLF = "\r\n";

// Sets a flag for a scope, clearing it on every way out.
struct TFlagGuard {
    bool& Flag;
    // Holds a reference to the flag. Copying is deleted so that only one guard clears the flag.
    explicit TFlagGuard(bool& flag) : Flag(flag) { Flag = true; }
    ~TFlagGuard() { Flag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;
};

// The pad page each pad panel shows.
int32_t PageOfPadPanel(uint8_t panel) {
    switch (panel) {
    case TFormFlight_Bag::pnPadMain:
        return TFormFlight_Bag::ppMain;
    case TFormFlight_Bag::pnPadBags:
        return TFormFlight_Bag::ppBags;
    default:
        return TFormFlight_Bag::ppPositions;
    }
}

} // namespace

// ---------------------------------------------------------------- set-up

void TFormFlight_Bag::SetUpPadAndLists() {
    CreateListPanel();
    CreateNavListPanel();
    auto showList = [this](bool show) { ShowListPanel(show); };
    const std::pair<uint8_t, const char*> lists[] = {
        {pnMapScales, "initializing the Map Scales list"},
        {pnAreas, "initializing the Area list"},
        {pnLines, "initializing the Line list"},
        {pnStats, "initializing the Stats list"},
        {pnFlights, "initializing the flights list"},
        {pnSpareList, nullptr},
        {pnAddNavPoint, nullptr},
    };
    // Seven panel ids share the single ListPanel. Whoever shows it fills it and sets OnSelectItem
    // first. Only five of the ids show a start-up message.
    for (const auto& [id, message] : lists) {
        if (message != nullptr)
            ShowMessageFmt("%s", Translate(0, message));
        PanelHandler->RegisterPanel(id, ListPanel, showList);
    }
    // The nav list has its own panel, so its contents survive while the shared list is refilled.
    PanelHandler->RegisterPanel(pnNavList, NavListPanel,
                                [this](bool show) { ShowNavListPanel(show); });

    MemoChoiceMessage = CreateOwned<TMemo>(PanelChoiceMessage);
    MemoChoiceMessage->SetName("MemoChoiceMessage");
    MemoChoiceMessage->SetParent(PanelChoiceMessage);
    MemoChoiceMessage->SetAlign(alClient);
    MemoChoiceMessage->SetReadOnly(true);
    MemoChoiceMessage->SetWordWrap(true);

    // HandleTriggerEvents shows and hides these labels as the port's trigger edges arrive.
    LabelSprayHit = MakeLabel("LabelSprayHit", "DEP", 284, 140, 32);
    LabelSpareHit = MakeLabel("LabelSpareHit", "RET", 284, 160, 32);
    lblPortError = MakeLabel("lblPortError", "LPT", 284, 180, 32);
}

void TFormFlight_Bag::CreateListPanel() {
    ShowMessageFmt("%s", Translate(0, "Initializing List Panel"));
    ListPanel = CreateOwned<TListPanel>(this);
    ListPanel->SetName("ListPanel");
    ListPanel->SetParent(this);
    ListPanel->ConstantReader = ConstantReader.get();
    // Only the top middle button, the middle row and the lower middle button act on a list.
    ListPanel->EnabledButtons = PadSet({bpUM, bpML, bpMM, bpMR, bpLM});
    TFont font = ListPanel->GetListFont();
    font.SetName("system");
    ListPanel->SetListFont(font);
    SetBoundsToAppBounds(ListPanel, false);
    ListPanel->Hide();
}

void TFormFlight_Bag::CreateNavListPanel() {
    ShowMessageFmt("%s", Translate(0, "Initializing Nav List Panel"));
    NavListPanel = CreateOwned<TListPanel>(this);
    NavListPanel->SetName("NavListPanel");
    NavListPanel->SetParent(this);
    NavListPanel->ConstantReader = ConstantReader.get();
    NavListPanel->EnabledButtons = PadSet({bpUM, bpML, bpMM, bpMR, bpLM});
    TFont font = NavListPanel->GetListFont();
    font.SetName("system");
    // Layout 1 gets a fixed 640x480 at size 18. Every other layout gets 320x240 at LayoutFontSize,
    // which must already have been set by SetBoundsToAppBounds.
    if (DisplayLayout == 1) {
        font.SetSize(18);
        NavListPanel->SetBounds(0, 0, 640, 480);
    } else {
        font.SetSize(LayoutFontSize);
        NavListPanel->SetBounds(0, 0, 320, 240);
    }
    NavListPanel->SetListFont(font);
    NavListPanel->Hide();
}

// ---------------------------------------------------------------- pending actions

void TFormFlight_Bag::SetPendingPadAction(TButtonPositions Position) {
    // Called by the key handlers with KeyLock held. Fire wins over window: fire gives paSelectHeld
    // once the key counts as held and paSelect before that, window gives paWindow, and anything
    // else gives paPress.
    PendingPadButton = Position;
    if (PadInput.FirePressed)
        PendingPadAction = KeyRepeat.Held ? paSelectHeld : paSelect;
    else
        PendingPadAction = PadInput.WindowPressed ? paWindow : paPress;
}

void TFormFlight_Bag::RunPendingPadAction() {
    if (Pad == nullptr || ButtonLoader == nullptr)
        return;
    const uint8_t state = Globals().CycleState;
    // Outside csStarting..csQuitPending, pending actions and scripted keys are left alone; only
    // the key repeat ageing at the end runs.
    const bool running = state >= csStarting && state <= csQuitPending;
    if (running)
        RepeatScriptedKey();
    if (running && !PadActionBusy) {
        const int64_t started = Clock().GetMilliseconds();
        // Taken at once, so that a key arriving while the action runs waits
        // for the next cycle instead of being lost.
        const uint8_t action = PendingPadAction.exchange(paNone);
        const uint8_t button = PendingPadButton;
        // The selection moves before the action runs, so a plain press just moves the pad's
        // highlight. A position of 16 or more, or one missing from the pad, falls back to bpMM.
        if (button < 16 && InPadSet(Pad->existingButtons(), button))
            Pad->SetSelectedButton(static_cast<TPossibleIndexs>(button));
        else
            Pad->SetSelectedButton(bpMM);
        switch (action) {
        case paPress:
        case paSelect:
        case paSelectHeld:
            DecodeButtonPress(button, action);
            break;
        case paWindow:
            WindowButtonAction();
            break;
        default:
            break;
        }
        if (action != paNone) {
            std::lock_guard<std::mutex> hold(KeyLock);
            // After a select or window action, directionKey no longer reports fire for an armed
            // key, until ResetKeyRepeat clears PadActionDone.
            if (action != paPress)
                KeyRepeat.PadActionDone = true;
            KeyRepeat.PadActionWindow = Clock().MakeTimeWindow(KeyRepeat.Interval);
        }
        // The time the window action itself took is added to the hold window. For example, a 300
        // ms panel change pushes its end 300 ms later, so the full 1.5 s counts from when the
        // panel showed.
        if (action == paWindow && Clock().IsInWindow(HoldWindow))
            HoldWindow.End += Clock().GetMilliseconds() - started;
    }
    std::lock_guard<std::mutex> hold(KeyLock);
    // A key counts as released once no event has renewed PadActionWindow in time. FormKeyUp
    // shortens that window to 70 ms.
    if (KeyRepeat.HeldKey != 0 && !Clock().IsInWindow(KeyRepeat.PadActionWindow))
        ResetKeyRepeat();
}

// The parallel port's trigger edges: each one handled is cleared alone, so an
// edge latched meanwhile waits for the next cycle.
void TFormFlight_Bag::HandleTriggerEvents() {
    if (ButtonLoader == nullptr || ButtonLoader->LptCtrl() == nullptr)
        return;
    TlptCtrl& lpt = *ButtonLoader->LptCtrl();
    const uint8_t events = lpt.TriggerEvents();
    if (events == 0)
        return;
    // ChangeTriggerEvents(bit, 0) clears that one latched bit only.
    auto handled = [&lpt](uint8_t bit) { lpt.ChangeTriggerEvents(bit, 0); };
    if ((events & TlptCtrl::tePortError) != 0) {
        lblPortError->Show();
        handled(TlptCtrl::tePortError);
    }
    // The Off edges show their label and set the input flag on; the On edges hide the label and
    // clear the flag.
    if ((events & TlptCtrl::teSprayOff) != 0) {
        handled(TlptCtrl::teSprayOff);
        LabelSprayHit->Show();
        DeployInputOn = true;
        DeployTrigger(true);
    }
    if ((events & TlptCtrl::teSprayOn) != 0) {
        handled(TlptCtrl::teSprayOn);
        LabelSprayHit->Hide();
        DeployInputOn = false;
        DeployTrigger(false);
    }
    if ((events & TlptCtrl::teSpareOff) != 0) {
        handled(TlptCtrl::teSpareOff);
        RetrieveTrigger(true);
        RetrieveInputOn = true;
        LabelSpareHit->Show();
    }
    if ((events & TlptCtrl::teSpareOn) != 0) {
        handled(TlptCtrl::teSpareOn);
        LabelSpareHit->Hide();
        RetrieveInputOn = false;
        RetrieveTrigger(false);
    }
}

// ---------------------------------------------------------------- dispatch

void TFormFlight_Bag::DecodeButtonPress(TButtonPositions Button, uint8_t Kind) {
    // A press that arrives while an action is still running is dropped. TFlagGuard clears
    // PadActionBusy on every way out, exceptions included.
    if (PadActionBusy)
        return;
    TFlagGuard busy(PadActionBusy);
    try {
        const uint8_t panel = PanelHandler->CurrentPanel;
        if (panel == pnChoice) {
            if (ChoiceMode == cmNone) {
                HideChoiceMessage();
            } else if (ChoiceMode == cmResetReceiver) {
                if (Button == bpMR) {
                    HideChoiceMessage();
                    Settings.BUTTON_RESET_RECEIVER_ONESHOT = true;
                    SaveSetting("BUTTON_RESET_RECEIVER_ONESHOT",
                                &Settings.BUTTON_RESET_RECEIVER_ONESHOT, stBoolean);
                } else if (Button != bpMM) {
                    HideChoiceMessage();
                    HandleStatsRequest();
                }
            } else if (ChoiceMode == cmUsageNotice && Button == bpMM) {
                HideChoiceMessage();
                SelectInputSource();
            }
        } else if (panel == pnMovingMap) {
            if (Button != bpML && Button != bpMR)
                return;
            // bpML raises the scale index and bpMR lowers it, each clamped to its end. At
            // MaxMapScaleIndex, bpML keeps the index as it is.
            MapScaleIndex = Button == bpML ? std::min(MapScaleIndex + 1, MaxMapScaleIndex)
                                           : std::max(MapScaleIndex - 1, MinMapScaleIndex);
            if (TMapCode* map = MapCode(); map != nullptr && map->MapPanel != nullptr)
                map->MapPanel->SetScale(static_cast<TMapScales>(MapScaleIndex));
        } else if (panel == 22 && Button == bpMM &&
                   (Instruments == nullptr || !Instruments->PositionsOnly)) {
            if (Kind == paSelect) {
                handleButtonFired(bpMM);
                Pad->SetSelectedButton(bpMM);
            }
        } else if (InPanelSet(ListPanelIds, panel)) {
            // Anything other than a TListPanel as the active control makes the press a no-op.
            auto* list = dynamic_cast<TListPanel*>(ActivePanelControl);
            if (list == nullptr)
                return;
            if (Button == bpMM) {
                if (Kind == paSelect)
                    list->DoSelectItem();
            } else {
                list->HandlePadButton(Button);
                ListBrowseWindow = Clock().MakeTimeWindow(ListBrowseMs);
            }
        } else if (InPanelSet(PadPanelIds, panel)) {
            // A press only moved the pad's selection, which the cycle did.
            if (Kind == paSelect)
                handleButtonFired(Button);
        } else if (InPanelSet(NavWindowPanelIds, panel) && Button == bpMM) {
            // The line bar and swath views are never made here; only their
            // middle button would act.
            if (Kind == paSelect) {
                handleButtonFired(bpMM);
                Pad->SetSelectedButton(bpMM);
            }
        }
    } catch (...) {
        // Any exception, the menu stubs' EMainFormError included, is raised again as
        // EMainFormError tagged with this method's name.
        ReRaise<EMainFormError>("DecodeButtonPress");
    }
}

void TFormFlight_Bag::handleButtonFired(TButtonPositions Button) {
    TSkyrowGlobals& g = Globals();
    try {
        // While the quit question is pending, every button but bpML cancels it. bpML goes on to
        // the page handler; on the main page that is QuitSelected, which then closes.
        if (g.CycleState == csQuitPending && Button != bpML) {
            SetCycleState(csRunning);
            PlaceWarningForm(false);
            ShowMessageFmt("%S", Translate(0, "CANCELLING quit"));
            return;
        }
        // On the swath panel, any fired button jumps to the swath line and steps to the next
        // panel, whatever the pad page.
        if (PanelHandler->CurrentPanel == pnSwath) {
            if (Instruments != nullptr)
                Instruments->GoToSwathLine();
            PanelHandler->ShowNextPanel(0);
            return;
        }
        switch (PadState) {
        case ppMain:
            switch (Button) {
            case bpUM:
                SetUpAndShowAreaList();
                break;
            case bpML:
                QuitSelected();
                break;
            case bpMM:
                AddNavPointHere();
                break;
            case bpMR:
                ToggleBackgroundMap();
                break;
            case bpLM:
                ShowMapScaleList(Translate(0, "Selecting Map Scale"));
                break;
            default:
                break; // the corners carry status texts
            }
            break;
        case ppBags:
            switch (Button) {
            case bpUM:
                ShowLineList();
                break;
            case bpML:
                SelectDeployMode(false);
                break;
            case bpMM:
                AddNavPointHere();
                break;
            case bpMR:
                SelectRetrieveMode(false);
                break;
            case bpLM:
                HandleStatsRequest();
                break;
            default:
                break;
            }
            break;
        case ppPositions:
            switch (Button) {
            case bpUM:
                // Returns to the main page. The warning stays 1 s, the panel cycle is rebuilt for
                // the job state, and the main pad panel is shown.
                SelectPadState(ppMain);
                KeepWarningOpen(PositionsPageMessageMs);
                RebuildPanelCycle();
                ShowPadPage();
                break;
            case bpML:
                ShowMapScaleList(Translate(0, "MAP SCALES"));
                break;
            case bpMR:
                ShowNavPointChoice();
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    } catch (...) {
        ReRaise<EMainFormError>("handleButtonFired");
    }
}

void TFormFlight_Bag::WindowButtonAction() {
    TSkyrowGlobals& g = Globals();
    // The window button also cancels a pending quit, with a plain untranslated message kept for 2
    // s. Otherwise it dismisses a choice message and steps the cycle.
    if (g.CycleState == csQuitPending) {
        SetCycleState(csRunning);
        PlaceWarningForm(false);
        ShowMessageFmt("%S", std::string("CANCELLING quit"));
        KeepWarningOpen(CancelledQuitShownMs);
    } else {
        if (PanelHandler->CurrentPanel == pnChoice) {
            ChoiceMode = cmNone;
            HideChoiceMessage();
        }
        PanelHandler->ShowNextPanel(0);
    }
    HoldWindow = Clock().MakeTimeWindow(HoldWindowMs);
}

void TFormFlight_Bag::QuitSelected() {
    TSkyrowGlobals& g = Globals();
    try {
        // States past csQuitPending are ignored. A second call while the question is pending
        // closes the form.
        if (g.CycleState > csQuitPending)
            return;
        if (g.CycleState == csQuitPending) {
            Close();
            return;
        }
        // The state from before the question is kept in SavedCycleState.
        SavedCycleState = g.CycleState;
        SetCycleState(csQuitPending);
        PlaceWarningForm(true);
        // The banner text of the warning form heads the question in upper case; without a warning
        // form, a fixed text is used.
        const std::string company =
            UpperCase(g.WarningForm != nullptr ? g.WarningForm->BannerText : "Kestrix");
        ShowMessageFmt("%s", company + CRLF +
                                 Translate(0, "Are you sure you want to QUIT?\r\nHit the QUIT "
                                              "button one more\r\ntime to confirm.  Any other "
                                              "button\r\nCANCELS QUIT\r\n"));
        // The question stays for QUIT_KILL_TIME_DELAY from the bag constants.
        KeepWarningOpen(BagConstants().QUIT_KILL_TIME_DELAY);
    } catch (...) {
        ReRaise<EMainFormError>("QuitSelected");
    }
}

// ---------------------------------------------------------------- panels

void TFormFlight_Bag::ShowChoiceMessage() {
    // The current panel is remembered, and pnChoice is registered and added to the cycle only
    // while a choice is showing. HideChoiceMessage undoes both.
    PanelBeforeChoice = PanelHandler->CurrentPanel;
    PanelHandler->RegisterPanel(pnChoice, PanelChoiceMessage,
                                [this](bool show) { ShowChoicePanel(show); });
    PanelHandler->AddToCycle(pnChoice);
    PanelHandler->ShowPanel(pnChoice);
}

void TFormFlight_Bag::ShowChoicePanel(bool Show) {
    // ChoiceMode is 1-based into ChoiceTexts: mode n shows ChoiceTexts[n-1]. cmNone or a mode past
    // the table's end hides the panel.
    if (Show && ChoiceMode != cmNone && static_cast<size_t>(ChoiceMode) <= ChoiceTexts.size()) {
        ActivePanelControl = PanelChoiceMessage;
        PanelChoiceMessage->Show();
        TFont& font = MemoChoiceMessage->Font();
        font.SetStyle(fsBold);
        font.SetSize(12);
        MemoChoiceMessage->SetText(ChoiceTexts[ChoiceMode - 1u]);
        PanelChoiceMessage->BringToFront();
    } else {
        ActivePanelControl = nullptr;
        PanelChoiceMessage->Hide();
    }
}

void TFormFlight_Bag::HideChoiceMessage() {
    PanelHandler->RemoveFromCycle(pnChoice);
    PanelHandler->UnregisterPanel(pnChoice);
    PanelChoiceMessage->Hide();
    // Goes back to the remembered panel only while it is still in the cycle, else to the next one.
    if (InPanelSet(PanelHandler->CycleSet, PanelBeforeChoice))
        PanelHandler->ShowPanel(PanelBeforeChoice);
    else
        PanelHandler->ShowNextPanel(0);
}

void TFormFlight_Bag::ShowPadPanel(bool Show) {
    if (!Show) {
        PanelButtons->Hide();
        ActivePanelControl = nullptr;
        return;
    }
    ActivePanelControl = PanelButtons;
    const uint8_t panel = PanelHandler->CurrentPanel;
    // The pad page follows the panel being shown. Status texts are written only for the main and
    // bags pages.
    SelectPadState(PageOfPadPanel(panel));
    if (panel == pnPadMain || panel == pnPadBags)
        WritePadStatusTexts();
    PanelButtons->Show();
    Pad->Show();
    PanelButtons->BringToFront();
    // The status labels stay in view in the strip above the pad and the
    // column to its right.
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* label = dynamic_cast<TLabel*>(Controls(i)))
            label->BringToFront();
}

void TFormFlight_Bag::WritePadStatusTexts() {
    // JobState 0 clears the upper left corner and shows "No Job Selected". JobState 4 fills all
    // four corners with the area name, bag counts and line. Other states leave the corners as they
    // were.
    switch (Globals().JobState) {
    case 0:
        Pad->ShowInfoText(bpUL, "");
        Pad->ShowInfoText(bpUR, Translate(0, "No Job Selected"));
        break;
    case 4:
        Pad->ShowInfoText(bpUL, CurrentAreaName);
        Pad->ShowInfoText(bpUR, std::string("Area Bags:") + CRLF + Format("%d", AreaBagCount));
        Pad->ShowInfoText(bpLL, std::string("Line No:") + CRLF + Format("%d", CurrentLine));
        Pad->ShowInfoText(bpLR, std::string("Line Bags:") + CRLF + Format("%d", LineBagCount));
        break;
    default:
        break; // the application-job states are never entered here
    }
}

void TFormFlight_Bag::ShowListPanel(bool Show) {
    if (Show) {
        ActivePanelControl = ListPanel;
        ListPanel->Show();
        ListPanel->BringToFront();
    } else {
        ActivePanelControl = nullptr;
        ListPanel->Hide();
    }
}

void TFormFlight_Bag::ShowNavListPanel(bool Show) {
    if (Show) {
        ActivePanelControl = NavListPanel;
        NavListPanel->Show();
        NavListPanel->BringToFront();
        NavListPanel->ScrollToSelection();
    } else {
        ActivePanelControl = nullptr;
        NavListPanel->Hide();
    }
}

void TFormFlight_Bag::ShowPadPage() {
    switch (PadState) {
    case ppMain:
        PanelHandler->ShowPanel(pnPadMain);
        break;
    case ppBags:
        PanelHandler->ShowPanel(pnPadBags);
        break;
    case ppPositions:
        PanelHandler->ShowPanel(pnPadPositions);
        break;
    default:
        break;
    }
}

void TFormFlight_Bag::RebuildPanelCycle() {
    // JobState 0 cycles the idle panels.
    PanelHandler->ClearCycle();
    switch (Globals().JobState) {
    case 0:
        PanelHandler->AddSetToCycle(IdlePanelIds);
        break;
    case 4:
        break; // empty: the next window press shows the main pad panel
    default:
        // The application-job states are never entered in this system.
        PanelHandler->AddSetToCycle(IdlePanelIds);
        for (unsigned id : {pnMovingMap, pnPointNav})
            if (PanelHandler->IsRegistered(id))
                PanelHandler->AddToCycle(id);
        break;
    }
}

void TFormFlight_Bag::ReturnToPadCycle() {
    // Each page opens the panel one step on: no page gives the main panel, the main page gives the
    // bags panel, and page 2 gives the positions panel.
    PanelHandler->ClearCycle();
    PanelHandler->AddSetToCycle(IdlePanelIds);
    // The page numbers map to panels as the original pages did.
    switch (PadState) {
    case ppNone:
        PanelHandler->ShowPanel(pnPadMain);
        break;
    case ppMain:
        PanelHandler->ShowPanel(pnPadBags);
        break;
    case 2:
        PanelHandler->ShowPanel(pnPadPositions);
        break;
    default:
        break;
    }
}

void TFormFlight_Bag::SetCycle(TPanelIdSet ids) {
    PanelHandler->ClearCycle();
    // Walks every id below PanelCount, so ids that are not registered are dropped, and then shows
    // the first of the new cycle.
    for (unsigned id = 0; id < TVisPanelHandler::PanelCount; ++id)
        if (InPanelSet(ids, id) && PanelHandler->IsRegistered(id))
            PanelHandler->AddToCycle(id);
    PanelHandler->ShowNextPanel(0);
}

void TFormFlight_Bag::ShowOnly(uint8_t Id) {
    // A cycle of one panel: window presses keep showing Id until another cycle is set.
    PanelHandler->ClearCycle();
    PanelHandler->AddToCycle(Id);
    PanelHandler->ShowPanel(Id);
}

void TFormFlight_Bag::fSetNextWindowCall(uint8_t OldId, uint8_t& NewId) {
    try {
        // Leaving the nav list more than 1.5 s after the last window action goes to pnPointNav
        // instead of the cycle's choice.
        if (OldId == pnNavList && !Clock().IsInWindow(HoldWindow))
            NewId = pnPointNav;
    } catch (...) {
        ReRaise<EMainFormError>("fSetNextWindowCall");
    }
}

void TFormFlight_Bag::PanelChanged(TObject*) {
    const uint8_t panel = PanelHandler->CurrentPanel;
    // VisiblePanelId is what the key handler reads to choose a direction key's repeat behaviour.
    VisiblePanelId = panel;
    if (InPanelSet(PadPanelIds, panel)) {
        // A new pad panel starts with its middle button selected; a list panel restarts its scroll
        // step.
        if (Pad != nullptr)
            Pad->ForceSelectedButton(bpMM);
    } else if (InPanelSet(ListPanelIds, panel)) {
        if (auto* list = dynamic_cast<TListPanel*>(ActivePanelControl))
            list->ResetScrollStep();
    }
    // Panel 6 (a swath view) would reset its selection here; it is never made.
}

// ---------------------------------------------------------------- input source

void TFormFlight_Bag::SelectInputSource() {
    TlptCtrl* lpt = ButtonLoader != nullptr ? ButtonLoader->LptCtrl() : nullptr;
    if (lpt != nullptr)
        lpt->DetectFireButtonOnly = false;
    const uint8_t source = InputSource;
    // A joystick or keyboard source is kept. Any other source becomes port keys when the port is
    // enabled and keyboard otherwise.
    if (source == srcJoystick) {
        DebugMessage("Using Joystick Keyboard inputs");
    } else if (source == srcKeyboard) {
        DebugMessage("Using Keyboard inputs");
    } else if (lpt != nullptr && lpt->portEnabled()) {
        DebugMessage("Using LPT Keyboard inputs");
        InputSource = srcPortKeys;
        Clock().SetPPSPortLayout(false);
        lpt->SetUsingKeyboardForButtons(false);
    } else {
        DebugMessage("Using Keyboard inputs");
        InputSource = srcKeyboard;
    }
    // Every source but port keys sets the clock's PPS port layout on and, when there is a port,
    // has it use the keyboard for the buttons.
    if (InputSource != srcPortKeys) {
        Clock().SetPPSPortLayout(true);
        if (lpt != nullptr)
            lpt->SetUsingKeyboardForButtons(true);
    }
    ShowAircraftList();
}
