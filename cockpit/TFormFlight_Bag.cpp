#include "cockpit/TFormFlight_Bag.h"

#include "cockpit/TAppIdleThread.h"
#include "cockpit/TComThread.h"
#include "cockpit/TExtrapThread.h"
#include "cockpit/TInstrumentThread.h"
#include "display/TNavInstruments.h"
#include "platform/gui/TLabel.h"

TFormFlight_Bag::TFormFlight_Bag(TComponent* owner) : TForm(owner) {
    SetName("FormFlight_Bag");
    SetCaption("Loftdrop Simulator");
    SetBorderStyle(bsNone);
    SetClientWidth(320);
    SetClientHeight(240);
    SetColor(clWhite);
    SetKeyPreview(true);
    SetVisible(false);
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
    EndThreads();
}
