// Bounds of the navigation form, its full-screen panels and the warning form
// for the display layout this build is made for.

#include "cockpit/TFormFlight_Bag.h"
#include "core/TFormWarning.h"
#include "core/TSkyrowGlobals.h"
#include "display/DisplayLayout.h"
#include "display/TListPanel.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMemo.h"
#include "platform/gui/TPanel.h"

namespace {

// Holds the pixel size of the whole working area and the font size its controls use, for one
// display layout.
struct TScreenGeometry {
    int Width;
    int Height;
    int FontSize;
};

// DisplayLayout 1 gives 640x480 with size 18 text and 2 gives 800x600 with 18. Any other value, 0
// included, falls back to 320x240 with 12.
TScreenGeometry Geometry() {
    switch (DisplayLayout) {
    case 1:
        return {640, 480, 18};
    case 2:
        return {800, 600, 18};
    default:
        return {320, 240, 12};
    }
}

// Warning form bounds for one layout. The narrow fields serve the quit question
// (PlaceWarningForm(true)); the wide ones serve every other message.
struct TWarningPlacement {
    int NarrowLeft, WideLeft, TopOffset, NarrowWidth, WideWidth, Height, FontSize;
};

} // namespace

// Also records the layout's font size in LayoutFontSize, which CreateNavListPanel reads later. A
// null control leaves LayoutFontSize as it was.
void TFormFlight_Bag::SetBoundsToAppBounds(TControl* Control, bool Lower) {
    if (Control == nullptr)
        return;
    const TScreenGeometry g = Geometry();
    // Only layout 0 with Lower set starts the control at y 240. Every other case starts it at 0.
    const int top = DisplayLayout == 0 && Lower ? 240 : 0;
    Control->SetBounds(0, top, g.Width, g.Height);
    LayoutFontSize = g.FontSize;
    // A list panel keeps its list font apart from the panel font, so the size goes through
    // GetListFont and SetListFont. Controls that are neither list nor panel get only their bounds.
    if (auto* list = dynamic_cast<TListPanel*>(Control)) {
        TFont font = list->GetListFont();
        font.SetSize(LayoutFontSize);
        list->SetListFont(font);
    } else if (auto* panel = dynamic_cast<TPanel*>(Control)) {
        panel->Font().SetSize(LayoutFontSize);
    }
}

void TFormFlight_Bag::ArrangeForm() {
    if (Globals().SimulatorMode) {
        // A framed window on the desk: the client keeps the working area's size.
        SetBorderStyle(bsDialog);
        SetBoundsToAppBounds(this, true);
        // SetBounds gave the outer size of the working area. That size is kept, the form is raised
        // by the frame height, and the same size is then applied to the client. For example, 240
        // outer with a 210 client raises Top by 30 and makes the client 240 high.
        const int outerWidth = Width();
        const int outerHeight = Height();
        SetTop(Top() - (outerHeight - ClientHeight()));
        SetClientWidth(outerWidth);
        SetClientHeight(outerHeight);
    } else {
        SetBorderStyle(bsNone);
        SetBoundsToAppBounds(this, true);
    }
    // Runs after the form's Top has settled, because the warning form is placed relative to Top().
    PlaceWarningForm(false);
    SetBoundsToAppBounds(PanelButtons, false);
    SetBoundsToAppBounds(PanelChoiceMessage, false);
    PanelChoiceMessage->Hide();
}

void TFormFlight_Bag::PlaceWarningForm(bool Narrow) {
    static const TWarningPlacement Placements[] = {
        {100, 2, 80, 215, 318, 110, 12},
        {210, 6, 100, 410, 625, 220, 18},
        {260, 6, 100, 520, 785, 275, 18},
    };
    TFormWarning* warning = Globals().WarningForm;
    // A layout outside 0..2 leaves the warning form where it is, but the two labels below are
    // still moved.
    if (warning != nullptr && DisplayLayout >= 0 && DisplayLayout <= 2) {
        const TWarningPlacement& p = Placements[DisplayLayout];
        // Layout 0 narrow gives left 100, top Top()+80, width 215 and height 110. Wide gives left
        // 2 and width 318 with the same top and height.
        warning->SetBounds(Narrow ? p.NarrowLeft : p.WideLeft, Top() + p.TopOffset,
                           Narrow ? p.NarrowWidth : p.WideWidth, p.Height);
        warning->RoomToGrow = BoundsRect();
        if (warning->MemoProcess != nullptr)
            warning->MemoProcess->Font().SetSize(p.FontSize);
    }
    // LabelSignal sits 4 pixels left of LabelSignalLeft, and LabelAddRaw sits at it.
    LabelSignal->SetLeft(LabelSignalLeft - 4);
    LabelAddRaw->SetLeft(LabelSignalLeft);
}
