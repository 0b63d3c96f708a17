/*
 * Builds the point-entry dialog's controls in code. It hands the format box, both mask edits and
 * both hemisphere boxes, with the Latitude and Longitude fields, to a TLatLongEntry that formats
 * and reads the values. Each control event only forwards to that entry: a box change to its change
 * call, and leaving an edit to its read call. OK reads both edits again before the dialog may
 * close.
 */
#include "display/TdlgMarkPoint.h"

#include "core/FitFormToControls.h"
#include "core/PlaceControl.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMaskEdit.h"

namespace {

TLabel* PlaceShortLabel(TForm* form, const char* name, const char* caption, int left, int top) {
    auto* label = PlaceControl<TLabel>(form, name, left, top, 40, 13);
    label->SetCaption(caption);
    return label;
}

} // namespace

TdlgMarkPoint::TdlgMarkPoint(TComponent* owner) : TForm(owner) {
    SetName("dlgMarkPoint");
    SetCaption("Entering a Geographical Point");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(457);
    SetClientHeight(191);
    Font().SetName("MS Sans Serif");
    Font().SetSize(8);
    Font().SetStyle(fsBold);
    SetVisible(false);
    // The controls and Entry must exist before the show handler is hooked and FormCreate calls
    // Entry->Setup.
    BuildControls();
    OnShow = [this](TObject*) { FormShow(); };
    FormCreate();
}

void TdlgMarkPoint::BuildControls() {
    CboAngleFormat = PlaceControl<TComboBox>(this, "CboAngleFormat", 56, 16, 160, 21);
    CboAngleFormat->SetStyle(csDropDownList);
    CboAngleFormat->OnChange = [this](TObject*) { CboAngleFormatChange(); };

    LabelLati = PlaceShortLabel(this, "LabelLati", "Lati:", 12, 60);
    MaskEditLati = PlaceControl<TMaskEdit>(this, "MaskEditLati", 56, 56, 200, 21);
    MaskEditLati->OnExit = [this](TObject*) { EditLatiExit(); };
    ComboBoxNorthSouth = PlaceControl<TComboBox>(this, "ComboBoxNorthSouth", 268, 56, 80, 21);
    ComboBoxNorthSouth->SetStyle(csDropDownList);
    ComboBoxNorthSouth->OnChange = [this](TObject*) { ComboBoxNorthSouthChange(); };

    LabelLongi = PlaceShortLabel(this, "LabelLongi", "Longi:", 12, 96);
    MaskEditLongi = PlaceControl<TMaskEdit>(this, "MaskEditLongi", 56, 92, 200, 21);
    MaskEditLongi->OnExit = [this](TObject*) { EditLongiExit(); };
    ComboBoxEastWest = PlaceControl<TComboBox>(this, "ComboBoxEastWest", 268, 92, 80, 21);
    ComboBoxEastWest->SetStyle(csDropDownList);
    ComboBoxEastWest->OnChange = [this](TObject*) { ComboBoxEastWestChange(); };
    // Created only after every control it is given has been placed.
    Entry = std::make_unique<TLatLongEntry>(*CboAngleFormat, *MaskEditLati, *ComboBoxNorthSouth,
                                            *MaskEditLongi, *ComboBoxEastWest, Latitude, Longitude);
    // With LimitRange set, a value beyond 90 or 180 degrees raises EMarkPointError when read.
    Entry->LimitRange = true;

    LabelAlti = PlaceShortLabel(this, "LabelAlti", "Alti:", 12, 132);
    // The altitude label and edit, like the Help button, are placed but stay hidden.
    LabelAlti->SetVisible(false);
    Edit1 = PlaceControl<TEdit>(this, "Edit1", 56, 128, 120, 21);
    Edit1->SetVisible(false);

    OKBtn = PlaceControl<TButton>(this, "OKBtn", 368, 16, 75, 25);
    OKBtn->SetCaption("OK");
    OKBtn->SetModalResult(mrOk);
    OKBtn->SetDefault(true);
    OKBtn->OnClick = [this](TObject*) { OKBtnClick(); };
    CancelBtn = PlaceControl<TButton>(this, "CancelBtn", 368, 52, 75, 25);
    CancelBtn->SetCaption("Cancel");
    CancelBtn->SetModalResult(mrCancel);
    CancelBtn->SetCancel(true);
    HelpBtn = PlaceControl<TButton>(this, "HelpBtn", 368, 88, 75, 25);
    HelpBtn->SetCaption("Help");
    HelpBtn->SetVisible(false);
}

void TdlgMarkPoint::FormCreate() {
    Entry->Setup();
}

void TdlgMarkPoint::FormShow() {
    // Runs at every showing, so the form is fitted to its controls again each time.
    FitFormToControls(*this);
}

void TdlgMarkPoint::SetLatitude(double value) {
    Entry->SetLatitude(value);
}

void TdlgMarkPoint::SetLongitude(double value) {
    Entry->SetLongitude(value);
}

void TdlgMarkPoint::EditLatiExit() {
    Entry->ReadLatitude();
}

void TdlgMarkPoint::EditLongiExit() {
    Entry->ReadLongitude();
}

// A text that does not read as a number keeps the dialog open: OK must not
// hand back a position that was never read.
void TdlgMarkPoint::OKBtnClick() {
    try {
        // Longitude is read first, so a bad longitude raises before the latitude is read.
        EditLongiExit();
        EditLatiExit();
    } catch (...) {
        // mrNone stops the close that OK's modal result would cause; the exception is then raised
        // again.
        SetModalResult(mrNone);
        throw;
    }
}

void TdlgMarkPoint::CboAngleFormatChange() {
    Entry->FormatChange();
}

void TdlgMarkPoint::ComboBoxNorthSouthChange() {
    Entry->NorthSouthChange();
}

void TdlgMarkPoint::ComboBoxEastWestChange() {
    Entry->EastWestChange();
}
