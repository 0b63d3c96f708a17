// The simulator window itself: its controls, its handlers, the links to the
// navigation form and the replay switch. The flight and its logs are in
// SimulatorFlight.cpp.

#include "cockpit/SimulatorMainForm.h"

#include "cockpit/CockpitErrors.h"
#include "cockpit/TFilePipe.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TTerminationThread.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TCoordConvert.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "display/TFormMap.h"
#include "platform/app/TApplication.h"
#include "platform/app/TTimer.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TCheckBox.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TImage.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMainMenu.h"
#include "platform/gui/TMemo.h"
#include "platform/gui/TMenuItem.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TStatusBar.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/joystick/TJoystick.h"
#include "platform/os/TClock.h"
#include "platform/rtl/Format.h"

#include <algorithm>

namespace {

constexpr int StatusPanels = 5;
constexpr int StatusPanelWidth = 80;
constexpr uint32_t Timer1IntervalMs = 20;
constexpr uint32_t KickIntervalMs = 1000;

// True once the application has been told to end; FormClose then lets the window close and
// FormResize leaves the warning form alone.
bool Terminating() {
    return Application != nullptr && Application->Terminated();
}

} // namespace

TFormMain::TFormMain(TComponent* owner) : TForm(owner) {
    BuildWindow();
    BuildMenu();
    BuildToolBar();
    // EF is the extension value while the extra toolbar is hidden; Ctrl+Insert and the Spraying
    // box change it.
    ExtensionText = "EF";
    // The watchdog is made and kicked but never started, so it never ends the
    // program.
    Watchdog = std::make_unique<TTerminationThread>();
    Watchdog->OnTimeOut = nullptr;
    Watchdog->SetTimeout(WatchdogTimeOutMs);
    ChannelRequest = false;
    StallExtrapolation = false;

    // Timer1 stays off until StartForm enables it; it then calls StartSimulator every 20 ms.
    Timer1 = std::make_unique<TTimer>(nullptr);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(Timer1IntervalMs);
    Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
    // Its handler kicks the watchdog each KickIntervalMs.
    TimerCheckTermThread = std::make_unique<TTimer>(nullptr);
    TimerCheckTermThread->SetInterval(KickIntervalMs);
    TimerCheckTermThread->OnTimer = [this](TObject* sender) { TimerCheckTermThreadTimer(sender); };

    // The form's events are routed to the handler methods below.
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        FormKeyDown(sender, key, shift);
    };
    OnKeyUp = [this](TObject* sender, WORD& key, TShiftState shift) {
        FormKeyUp(sender, key, shift);
    };
    OnResize = [this](TObject* sender) { FormResize(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
}

TFormMain::~TFormMain() {
    // The timers stop first, so no tick runs during teardown.
    Timer1->SetEnabled(false);
    TimerCheckTermThread->SetEnabled(false);
    // The flight step must not run on a window that is gone.
    if (TMasterTimer* timer = Globals().MasterTimer) {
        timer->SetSlotEnabled(TMasterTimer::SimCheckSlot, false);
        timer->SetSlotCallback(TMasterTimer::SimCheckSlot, nullptr);
    }
    // The receiver link reads our buffer or the pipe's: it lets go first.
    SwitchOutputBuffer(nullptr);
    if (Replay != nullptr) {
        Replay->Stop(); // the pipe frees itself
        Replay = nullptr;
    }
    // The events are detached and MapWindow cleared before the free, as in DropMapWindow.
    if (MapWindow != nullptr) {
        MapWindow->OnViewCenterChanged = nullptr;
        MapWindow->OnMapKeyDown = nullptr;
        TFormMap* map = MapWindow;
        MapWindow = nullptr;
        FreeComponent(map);
    }
    // Converter, joystick and watchdog go last, once nothing can step the flight any more.
    Converter.reset();
    Joystick.reset();
    Watchdog.reset();
}

// ---------------------------------------------------------------- the window

void TFormMain::BuildWindow() {
    SetName("FormMain");
    SetCaption("Flight Simulation Output");
    // An MDI parent: the map window opens inside it.
    SetFormStyle(fsMDIForm);
    // Key preview lets the form's OnKeyDown see keys before the focused control does, so cockpit
    // keys reach FormKeyDown.
    SetKeyPreview(true);
    SetVisible(false); // StartForm shows it in simulator mode
    // Wide enough for the map window, maximised in it, to show its status line
    // (time, latitude, longitude and altitude of the aircraft) whole.
    SetBounds(326, 66, 560, 400);

    StatusBar1 = CreateOwned<TStatusBar>(this);
    StatusBar1->SetName("StatusBar1");
    StatusBar1->SetParent(this);
    StatusBar1->SetAlign(alBottom);
    StatusBar1->SetHeight(19);
    // Five panels; the flight writes to the first four (speed, turn load, output, button).
    for (int i = 0; i < StatusPanels; ++i)
        StatusBar1->AddPanel().SetWidth(StatusPanelWidth);

    Image1 = CreateOwned<TImage>(this);
    Image1->SetName("Image1");
    Image1->SetParent(this);
    Image1->SetAlign(alClient);
    // StartForm shows it after sizing its picture.
    Image1->Hide();

    // Takes the keyboard focus so that typed characters go nowhere.
    Edit1 = CreateOwned<TEdit>(this);
    Edit1->SetName("Edit1");
    Edit1->SetParent(this);
    Edit1->SetBounds(0, 0, 1, 1);
    Edit1->OnKeyPress = [this](TObject* sender, char& key) { Edit1KeyPress(sender, key); };
}

void TFormMain::BuildMenu() {
    MainMenu = CreateOwned<TMainMenu>(this);
    MainMenu->SetName("MainMenu1");
    // Each item is owned by the form, added under the given parent and returned for further setup.
    auto add = [this](TMenuItem* parent, const char* name, const char* caption) {
        auto* item = CreateOwned<TMenuItem>(this);
        item->SetName(name);
        item->SetCaption(caption);
        parent->Add(item);
        return item;
    };
    TMenuItem* file = add(MainMenu->Items(), "File1", "&File");
    add(file, "Exit1", "E&xit"); // does nothing: the cockpit's QUIT ends the program
    MaxTurnRate = add(MainMenu->Items(), "MaxTurnRate1", "Max Turn Rate");
    // Tags are the load cap in metres per second squared, ten times the caption's g: 2.0g is 20.
    static const std::pair<const char*, int> Rates[] = {
        {"0.5g", 5}, {"1.0g", 10}, {"1.5g", 15}, {"2.0g", 20}, {"2.5g", 25}};
    for (const auto& [caption, tag] : Rates) {
        TMenuItem* item =
            add(MaxTurnRate, (std::string("Turn") + std::to_string(tag)).c_str(), caption);
        item->SetTag(tag);
        item->SetRadioItem(true);
        item->SetGroupIndex(1);
        // The item matching MaxTurnSetting starts checked; with the default 25 that is 2.5g.
        item->SetChecked(tag == MaxTurnSetting);
        // Each handler captures its own item, whose tag ChangeTurnRate reads.
        item->OnClick = [this, item](TObject*) { ChangeTurnRate(item); };
    }
    TMenuItem* channels = add(MainMenu->Items(), "SendChannelMessages1", "Send Channels Message");
    channels->OnClick = [this](TObject* sender) { SendChannelMessages1Click(sender); };
    SetMenu(MainMenu);
}

void TFormMain::BuildToolBar() {
    ToolBarExtras = CreateOwned<TPanel>(this);
    ToolBarExtras->SetName("ToolBarExtras");
    ToolBarExtras->SetParent(this);
    ToolBarExtras->SetCaption("");
    ToolBarExtras->SetAlign(alTop);
    ToolBarExtras->SetHeight(26);
    int left = 2;
    // Controls are placed left to right; left advances by each width plus a 2-pixel gap.
    auto button = [&](const char* name, const char* caption, int width, TNotifyEvent click) {
        auto* b = CreateOwned<TButton>(this);
        b->SetName(name);
        b->SetParent(ToolBarExtras);
        b->SetCaption(caption);
        b->SetBounds(left, 2, width, 22);
        b->OnClick = std::move(click);
        left += width + 2;
        return b;
    };
    auto check = [&](const char* name, const char* caption, int width, TNotifyEvent click) {
        auto* c = CreateOwned<TCheckBox>(this);
        c->SetName(name);
        c->SetParent(ToolBarExtras);
        c->SetCaption(caption);
        c->SetBounds(left, 4, width, 17);
        c->OnClick = std::move(click);
        left += width + 2;
        return c;
    };
    ToolButtonInc = button("ToolButtonInc", "+", 22, [this](TObject* s) { IncRFID1Click(s); });
    LabelRFID = CreateOwned<TLabel>(this);
    LabelRFID->SetName("LabelRFID");
    LabelRFID->SetParent(ToolBarExtras);
    LabelRFID->SetBounds(left, 6, 60, 13);
    LabelRFID->SetCaption("");
    // The label's 60 pixels plus the gap.
    left += 62;
    ToolButtonZeroRFID =
        button("ToolButtonZeroRFID", "0", 22, [this](TObject* s) { ToolButtonZeroRFIDClick(s); });
    CheckBoxDifferential = check("CheckBoxDifferential", "Differential", 80, nullptr);
    CheckBoxDifferential->SetChecked(true); // not read
    CheckBoxBadGPS = check("CheckBoxBadGPS", "BadGPS", 62, nullptr);
    CheckBoxSpraying = check("CheckBoxSpraying", "Spraying", 68,
                             [this](TObject* s) { CheckBoxSetSprayingClick(s); });
    CheckBoxStallExtrap = check("CheckBoxStallExtrap", "Stall Extrap", 80,
                                [this](TObject* s) { CheckBoxStallExtrapClick(s); });
    ButtonGPF = button("ButtonGPF", "GPF", 36, [this](TObject* s) { ButtonGPFClick(s); });
    // Hidden until Ctrl+Insert.
    ToolBarExtras->Hide();
}

void TFormMain::ShowRFID() {
    LabelRFID->SetCaption(Format("RFID: %D", RFIDCount));
}

// ---------------------------------------------------------------- the cockpit's calls

void TFormMain::StartForm() {
    try {
        LabelRFID->SetCaption("");
        // Resets the flight to the start position with height, heading and busy flags cleared
        // before the timer runs.
        SimHeight = 0;
        SimulatorBusy = false;
        SimCheckBusy = false;
        JoystickPresent = false;
        Converter = std::make_unique<TCoordConvert>();
        MapHooked = false;
        MapMenusSet = false;
        LastStepTime = Now();
        OutputTaken = true;
        OwnBuffer.clear();
        OwnBuffer.reserve(1024);
        // The receiver link reads OwnBuffer until Ctrl+P switches it to the replay pipe.
        FOutputBuffer = &OwnBuffer;
        SimHeading = 0;
        SimPosition = {StartLatitude, StartLongitude, 0, 0};
        // At least 1 by 1 pixel, so an image that is not yet laid out still gets a picture.
        Image1->Picture()->SetSize(std::max(1, Image1->Width()), std::max(1, Image1->Height()));
        Image1->Show();
        Converter->SetOrigin({StartLatitude, StartLongitude, 0, Now()});
        SetBounds(326, 66, Width(), Height());
        ShowRFID();
        Show();
        // Enabled last, so the first tick finds every field reset.
        Timer1->SetEnabled(true);
    } catch (...) {
        ReRaise<EMainFormError>("StartForm");
    }
}

void TFormMain::AddMapWindow() {
    try {
        // Only one map window is made; later calls do nothing.
        if (MapWindow != nullptr)
            return;
        MapWindow = CreateOwned<TFormMap>(this);
        MapWindow->Show();
    } catch (...) {
        ReRaise<EMainFormError>("JoyControl. AddMap");
    }
}

void TFormMain::SetOnOutputBufferChanged(std::function<void()> handler) {
    OutputBufferChanged = std::move(handler);
}

void TFormMain::SwitchOutputBuffer(std::string* buffer) {
    // The handler runs after the pointer has changed, so it reads the new buffer through
    // OutputBuffer(); a null pointer means no buffer.
    FOutputBuffer = buffer;
    if (OutputBufferChanged)
        OutputBufferChanged();
}

void TFormMain::TakeKeyFocus() {
    // Focus goes to the 1-pixel edit, which drops typed characters while key events still reach
    // FormKeyDown through key preview.
    if (Visible() && Edit1->CanFocus())
        Edit1->SetFocus();
}

std::string TFormMain::JoystickWhereInScript() const {
    // Empty when no joystick is open.
    return Joystick != nullptr ? Joystick->WhereInScript() : std::string();
}

void TFormMain::LinkToCockpit(TFormFlight_Bag& cockpit) {
    // The handlers keep a raw pointer to the cockpit form, so that form must outlive this window.
    TFormFlight_Bag* form = &cockpit;
    OnCockpitKeyDown = [form](TObject* sender, WORD& key, TShiftState shift) {
        // The cockpit's handler is looked up on each key, so one set after linking is still used.
        if (form->OnKeyDown)
            form->OnKeyDown(sender, key, shift);
    };
    OnCockpitKeyUp = [form](TObject* sender, WORD& key, TShiftState shift) {
        if (form->OnKeyUp)
            form->OnKeyUp(sender, key, shift);
    };
    OnCloseRequest = [form] {
        // Closing is left to the cockpit's close timer.
        if (form->TimerCloseApp != nullptr)
            form->TimerCloseApp->SetEnabled(true);
    };
    // Once a joystick opens, the cockpit takes its input from it.
    OnJoystickPresent = [form] { form->InputSource = TFormFlight_Bag::srcJoystick; };
    OnJoystickCue = [form](const std::string& cue) { return form->JoystickCueMet(cue); };
}

// ---------------------------------------------------------------- replay

void TFormMain::ToggleReplay() {
    if (!Replaying) {
        // The pipe is made on the first Ctrl+P only and reused later; its errors are logged under
        // the pipe as sender.
        if (Replay == nullptr) {
            Replay = TThread::CreateFreeOnTerminate<TFilePipe>(ReplayFileName);
            Replay->OnError = [](TObject* sender, const Exception& e) {
                LogException(sender, "Replay: " + e.Message());
            };
        }
        Replaying = true;
        // The buffer is switched before the pipe resumes, so the reader follows the pipe from its
        // first output.
        SwitchOutputBuffer(&Replay->OutputBuffer);
        Replay->Resume();
    } else {
        // Suspended, not stopped: the next Ctrl+P resumes the same pipe.
        Replay->Suspend();
        Replaying = false;
        SwitchOutputBuffer(&OwnBuffer);
    }
}

// ---------------------------------------------------------------- errors

void TFormMain::ShowError(TObject*, const std::exception& E) {
    const std::string text = E.what();
    // Shown, logged, held for ErrorShowMs through the GPS clock when there is one, then cleared.
    ShowMessageFmt("Error: %s", text);
    LogException(this, text);
    if (TGPSClock* clock = Globals().GPSClock)
        clock->Delay(ErrorShowMs, false);
    ShowMessageFmt("");
}

// ---------------------------------------------------------------- handlers

void TFormMain::FormClose(TObject*, TCloseAction& Action) {
    // While the program ends, the window closes normally.
    if (Terminating())
        return;
    // Asks the cockpit to start its close sequence, while this window stays open.
    if (OnCloseRequest)
        OnCloseRequest();
    Action = TCloseAction::caNone; // the cockpit closes the program when its sequence is through
}

void TFormMain::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    try {
        // Only Shift, Alt and Ctrl count, and they must match exactly: Ctrl+Alt+D fits neither
        // case and goes to the cockpit.
        const TShiftState keys = Shift & (ssShift | ssAlt | ssCtrl);
        if (keys == ssCtrl) {
            switch (Key) {
            case VK_INSERT: {
                // Ctrl+Insert shows or hides the extra toolbar, unchecks Spraying and sets the
                // extension to EE while the toolbar is shown, EF while it is hidden.
                const bool show = !ToolBarExtras->Visible();
                ToolBarExtras->SetVisible(show);
                CheckBoxSpraying->SetChecked(false);
                ExtensionText = show ? "EE" : "EF";
                return;
            }
            case 'D':
                // Ctrl+D and Ctrl+U change the height by 0.2 m, Ctrl+Shift+D and Ctrl+Shift+U by
                // 10 m.
                SimHeight -= 0.2f;
                return;
            case 'U':
                SimHeight += 0.2f;
                return;
            case 'P':
                ToggleReplay();
                return;
            default:
                break;
            }
        } else if (keys == (ssShift | ssCtrl)) {
            switch (Key) {
            // Ctrl+Shift+Insert is swallowed.
            case VK_INSERT:
                return;
            case 'D':
                SimHeight -= 10;
                return;
            case 'U':
                SimHeight += 10;
                return;
            default:
                break;
            }
        }
        // Every key not handled above goes to the cockpit, when it is linked.
        if (OnCockpitKeyDown)
            OnCockpitKeyDown(Sender, Key, Shift);
    } catch (...) {
        ReRaise<EMainFormError>("JoyControl. FormKeyDown");
    }
}

void TFormMain::FormKeyUp(TObject* Sender, WORD& Key, TShiftState Shift) {
    try {
        if (OnCockpitKeyUp)
            OnCockpitKeyUp(Sender, Key, Shift);
    } catch (...) {
        ReRaise<EMainFormError>("FormKeyUp");
    }
}

void TFormMain::Edit1KeyPress(TObject*, char& Key) {
    // Zero drops the character, so the focus edit stays empty.
    Key = 0;
}

void TFormMain::FormResize(TObject*) {
    TFormWarning* warning = Globals().WarningForm;
    if (Terminating() || warning == nullptr)
        return;
    try {
        if (warning->MemoProcess != nullptr)
            warning->MemoProcess->SetEnabled(true);
        // The warning form sits inside this window, 10 pixels in from each side and 100 down, with
        // height Height - 120 held to 100..200: 400 gives 200, and 150 gives 100.
        warning->SetBounds(Left() + 10, Top() + 100, Width() - 20,
                           std::clamp(Height() - 120, 100, 200));
    } catch (...) {
        ReRaise<EMainFormError>("FormResize");
    }
}

void TFormMain::FormShow(TObject*) {
    // Zero makes the next step's dt huge, which SimCheck turns into 0, so time spent hidden does
    // not move the aircraft.
    LastStepTime = 0;
}

void TFormMain::Timer1Timer(TObject*) {
    StartSimulator();
}

void TFormMain::TimerCheckTermThreadTimer(TObject*) {
    // Kicks only while the watchdog allows them.
    if (Watchdog != nullptr && Watchdog->KicksEnabled)
        Watchdog->Kick();
}

void TFormMain::ChangeTurnRate(TMenuItem* Item) {
    // The tag becomes the load cap; as a radio item in group 1, checking it unchecks the others.
    MaxTurnSetting = Item->Tag();
    Item->SetChecked(true);
}

void TFormMain::IncRFID1Click(TObject*) {
    ++RFIDCount;
    ShowRFID();
}

void TFormMain::ToolButtonZeroRFIDClick(TObject*) {
    RFIDCount = 0;
    ShowRFID();
}

void TFormMain::SendChannelMessages1Click(TObject*) {
    // Taken by the next SimCheck that writes, which sends the channel line in place of one
    // position and velocity pair.
    ChannelRequest = true;
}

void TFormMain::CheckBoxSetSprayingClick(TObject*) {
    // FF while spraying, otherwise EE, the value the shown toolbar uses.
    ExtensionText = CheckBoxSpraying->Checked() ? "FF" : "EE";
}

void TFormMain::CheckBoxStallExtrapClick(TObject*) {
    // Only stored here.
    StallExtrapolation = CheckBoxStallExtrap->Checked();
}

void TFormMain::ButtonGPFClick(TObject*) {
    // Runs the check the cockpit link set, if any.
    if (OnDelayedCheck)
        OnDelayedCheck();
}
