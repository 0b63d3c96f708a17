#include "cockpit/TFormFlight_Bag.h"

#include "cockpit/CockpitErrors.h"
#include "cockpit/TAppIdleThread.h"
#include "cockpit/TButtonLoader.h"
#include "cockpit/TComThread.h"
#include "cockpit/TExtrapThread.h"
#include "cockpit/TInstrumentThread.h"
#include "cockpit/TSimulatorWindow.h"
#include "core/TBAGConstantReader.h"
#include "core/TBDE32.h"
#include "core/TCheckDatabase.h"
#include "core/TFixedDataTableHandler.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "core/Tlzrw1.h"
#include "devices/TDataPipe.h"
#include "devices/TFlowCom.h"
#include "devices/TLaserComm.h"
#include "devices/TPelletFlowComm.h"
#include "devices/TScanLaserCom.h"
#include "devices/TcompassHandler.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"
#include "platform/app/TTimer.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TStrings.h"

TFormFlight_Bag::TFormFlight_Bag(TComponent* owner) : TForm(owner) {
    SetName("FormFlight_Bag");
    SetCaption("Loftdrop Simulator");
    SetBorderStyle(bsNone);
    SetClientWidth(320);
    SetClientHeight(240);
    SetColor(clWhite);
    SetKeyPreview(true);
    SetVisible(false);
    // Made first, so that everything else lies over it.
    Edit1 = CreateOwned<TEdit>(this);
    Edit1->SetName("Edit1");
    Edit1->SetParent(this);
    Edit1->SetBounds(0, 0, 1, 1);
    // The full-screen panels lie under the status labels.
    PanelButtons = MakePanel("PanelButtons");
    PanelChoiceMessage = MakePanel("PanelChoiceMessage");
    PanelProductInfo = MakePanel("PanelProductInfo");
    // The status strip above the button pad and a column to its right; the
    // cockpit's layout places the panels around them.
    LabelEnunciation = MakeLabel("LabelEnunciation", "", 0, 0, 280);
    LabelEnunciation->Show();
    LabelSignal = MakeLabel("LabelSignal", "--", 284, 20, 32);
    LabelSynch = MakeLabel("LabelSynch", "Synch", 284, 40, 32);
    LabelExtrapStopped = MakeLabel("LabelExtrapStopped", "S", 284, 60, 10);
    LabelExtrapStalled = MakeLabel("LabelExtrapStalled", "X", 296, 60, 10);
    LabelMinStressOn = MakeLabel("LabelMinStressOn", "M", 308, 60, 10);
    LabelBadCondition = MakeLabel("LabelBadCondition", "Cond", 284, 80, 32);
    LabelAddRaw = MakeLabel("LabelAddRaw", "", 284, 100, 32);
    LabelCompass = MakeLabel("LabelCompass", "", 284, 120, 36);
    LabelCompass->Show();
    CreateEntryLists();
    // Keeps asking the form to close while the close sequence runs.
    TimerCloseApp = std::make_unique<TTimer>(nullptr);
    TimerCloseApp->SetEnabled(false);
    TimerCloseApp->SetInterval(100);
    TimerCloseApp->OnTimer = [this](TObject* sender) { TimerCloseAppTimer(sender); };
    OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
}

TPanel* TFormFlight_Bag::MakePanel(const char* name) {
    auto* panel = CreateOwned<TPanel>(this);
    panel->SetName(name);
    panel->SetParent(this);
    panel->SetCaption("");
    panel->SetColor(clWhite);
    panel->SetBevelOuter(bvNone);
    panel->SetBounds(0, 0, 320, 240);
    panel->Hide();
    return panel;
}

TLabel* TFormFlight_Bag::MakeLabel(const char* name, const char* caption, int left, int top,
                                   int width) {
    auto* label = CreateOwned<TLabel>(this);
    label->SetName(name);
    label->SetParent(this);
    label->SetAutoSize(false);
    label->SetBounds(left, top, width, 18);
    label->SetCaption(caption);
    label->Hide();
    return label;
}

TFormFlight_Bag::~TFormFlight_Bag() {
    // The handlers must not run on a form that is going; the threads may still
    // be waiting to hand one over while we wait for their end.
    Destroying = true;
    if (Created)
        FormDestroy();
    EndThreads();
}

TGPSClock& TFormFlight_Bag::Clock() const {
    TGPSClock* clock = Globals().GPSClock;
    if (clock == nullptr)
        throw EMainFormError("The GPS clock does not exist");
    return *clock;
}

TMasterTimer& TFormFlight_Bag::Timer() const {
    TMasterTimer* timer = Globals().MasterTimer;
    if (timer == nullptr)
        throw EMainFormError("The master timer does not exist");
    return *timer;
}
