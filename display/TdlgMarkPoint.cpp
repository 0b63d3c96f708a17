#include "display/TdlgMarkPoint.h"

#include "core/Conversions.h"
#include "core/FitFormToControls.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMaskEdit.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <cmath>

namespace {

enum : int { fmtDecimal = 0, fmtDegMinSec = 1 };
// Hemisphere choosers: the negative side first.
enum : int { hemNegative = 0, hemPositive = 1 };

template <class T>
T* Place(TForm* form, const char* name, int left, int top, int width, int height) {
    T* control = TComponent::CreateOwned<T>(form);
    control->SetName(name);
    control->SetParent(form);
    control->SetBounds(left, top, width, height);
    return control;
}

TLabel* PlaceLabel(TForm* form, const char* name, const char* caption, int left, int top) {
    auto* label = Place<TLabel>(form, name, left, top, 40, 13);
    label->SetCaption(caption);
    return label;
}

std::string DegMinSecText(double value, const char* degreesFormat) {
    int32_t degrees = 0, minutes = 0;
    float seconds = 0;
    DegreesToDMS(degrees, minutes, seconds, value);
    return Format(std::string(degreesFormat) + " Deg %.2d Min %6.3F Sec", degrees, minutes,
                  seconds);
}

int32_t FieldInt(const std::string& text, size_t first, size_t count) {
    return StrToInt(text.substr(first - 1, count));
}

double FieldFloat(const std::string& text, size_t first, size_t count) {
    return StrToFloat(text.substr(first - 1, count));
}

} // namespace

double ParseDegMinSec(const std::string& text) {
    int32_t degrees = 0, minutes = 0;
    double seconds = 0;
    if (text.size() == 24) {
        degrees = FieldInt(text, 1, 2);
        minutes = FieldInt(text, 8, 2);
        seconds = FieldFloat(text, 15, 6);
    } else if (text.size() == 25) {
        degrees = FieldInt(text, 1, 3);
        minutes = FieldInt(text, 9, 2);
        seconds = FieldFloat(text, 16, 6);
    } else {
        return 0;
    }
    return degrees + minutes / 60.0 + seconds / 3600.0;
}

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
    BuildControls();
    OnShow = [this](TObject*) { FormShow(); };
    FormCreate();
}

void TdlgMarkPoint::BuildControls() {
    CboAngleFormat = Place<TComboBox>(this, "CboAngleFormat", 56, 16, 160, 21);
    CboAngleFormat->SetStyle(csDropDownList);
    CboAngleFormat->OnChange = [this](TObject*) { CboAngleFormatChange(); };

    LabelLati = PlaceLabel(this, "LabelLati", "Lati:", 12, 60);
    MaskEditLati = Place<TMaskEdit>(this, "MaskEditLati", 56, 56, 200, 21);
    MaskEditLati->SetMaxLength(24);
    MaskEditLati->SetEditMask(LatiMaskText);
    MaskEditLati->OnExit = [this](TObject*) { EditLatiExit(); };
    ComboBoxNorthSouth = Place<TComboBox>(this, "ComboBoxNorthSouth", 268, 56, 80, 21);
    ComboBoxNorthSouth->SetStyle(csDropDownList);
    ComboBoxNorthSouth->Items().Add("South");
    ComboBoxNorthSouth->Items().Add("North");
    ComboBoxNorthSouth->OnChange = [this](TObject*) { ComboBoxNorthSouthChange(); };

    LabelLongi = PlaceLabel(this, "LabelLongi", "Longi:", 12, 96);
    MaskEditLongi = Place<TMaskEdit>(this, "MaskEditLongi", 56, 92, 200, 21);
    MaskEditLongi->SetMaxLength(25);
    MaskEditLongi->SetEditMask(LongiMaskText);
    MaskEditLongi->OnExit = [this](TObject*) { EditLongiExit(); };
    ComboBoxEastWest = Place<TComboBox>(this, "ComboBoxEastWest", 268, 92, 80, 21);
    ComboBoxEastWest->SetStyle(csDropDownList);
    ComboBoxEastWest->Items().Add("West");
    ComboBoxEastWest->Items().Add("East");
    ComboBoxEastWest->OnChange = [this](TObject*) { ComboBoxEastWestChange(); };

    LabelAlti = PlaceLabel(this, "LabelAlti", "Alti:", 12, 132);
    LabelAlti->SetVisible(false);
    Edit1 = Place<TEdit>(this, "Edit1", 56, 128, 120, 21);
    Edit1->SetVisible(false);

    OKBtn = Place<TButton>(this, "OKBtn", 368, 16, 75, 25);
    OKBtn->SetCaption("OK");
    OKBtn->SetModalResult(mrOk);
    OKBtn->SetDefault(true);
    OKBtn->OnClick = [this](TObject*) { OKBtnClick(); };
    CancelBtn = Place<TButton>(this, "CancelBtn", 368, 52, 75, 25);
    CancelBtn->SetCaption("Cancel");
    CancelBtn->SetModalResult(mrCancel);
    CancelBtn->SetCancel(true);
    HelpBtn = Place<TButton>(this, "HelpBtn", 368, 88, 75, 25);
    HelpBtn->SetCaption("Help");
    HelpBtn->SetVisible(false);
}

void TdlgMarkPoint::FormCreate() {
    LatiMask = MaskEditLati->EditMask();
    LongiMask = MaskEditLongi->EditMask();
    CboAngleFormat->Items().Clear();
    CboAngleFormat->Items().Add("Decimal Degrees");
    CboAngleFormat->Items().Add("Deg Min Sec");
    CboAngleFormat->SetItemIndex(fmtDecimal);
    CboAngleFormatChange();
    ComboBoxNorthSouth->SetItemIndex(hemPositive);
    ComboBoxEastWest->SetItemIndex(hemNegative);
}

void TdlgMarkPoint::FormShow() {
    FitFormToControls(*this);
}

bool TdlgMarkPoint::DegreeFormat() const {
    return CboAngleFormat->ItemIndex() == fmtDegMinSec;
}

void TdlgMarkPoint::SetLatitude(double value) {
    Latitude = value;
    ComboBoxNorthSouth->SetItemIndex(value >= 0 ? hemPositive : hemNegative);
    const double magnitude = std::fabs(value);
    MaskEditLati->SetText(DegreeFormat() ? DegMinSecText(magnitude, "%.2d")
                                         : Format("%.6f", magnitude));
}

void TdlgMarkPoint::SetLongitude(double value) {
    Longitude = value;
    ComboBoxEastWest->SetItemIndex(value >= 0 ? hemPositive : hemNegative);
    const double magnitude = std::fabs(value);
    MaskEditLongi->SetText(DegreeFormat() ? DegMinSecText(magnitude, "%.3d")
                                          : Format("%.6f", magnitude));
}

// The edit is read as it shows: an empty mask position shows the blank
// character '0' and so counts as a zero digit, and seconds written with a
// leading blank (" 0.000") read back as they were set.
double TdlgMarkPoint::ReadEdit(const TMaskEdit& edit, double limit, const char* name) const {
    const double value =
        DegreeFormat() ? ParseDegMinSec(edit.EditText()) : StrToFloatLocal(edit.Text());
    if (!(std::fabs(value) <= limit))
        throw EMarkPointError(Format("The %s must lie between 0 and %.0f degrees", name, limit));
    return value;
}

void TdlgMarkPoint::EditLatiExit() {
    if (CboAngleFormat->ItemIndex() < 0)
        return;
    const double value = ReadEdit(*MaskEditLati, 90, "latitude");
    Latitude = ComboBoxNorthSouth->ItemIndex() == hemNegative ? -value : value;
}

void TdlgMarkPoint::EditLongiExit() {
    if (CboAngleFormat->ItemIndex() < 0)
        return;
    const double value = ReadEdit(*MaskEditLongi, 180, "longitude");
    Longitude = ComboBoxEastWest->ItemIndex() == hemNegative ? -value : value;
}

// A text that does not read as a number keeps the dialog open: OK must not
// hand back a position that was never read.
void TdlgMarkPoint::OKBtnClick() {
    try {
        EditLongiExit();
        EditLatiExit();
    } catch (...) {
        SetModalResult(mrNone);
        throw;
    }
}

void TdlgMarkPoint::CboAngleFormatChange() {
    const int format = CboAngleFormat->ItemIndex();
    if (format == fmtDegMinSec) {
        MaskEditLati->SetEditMask(LatiMask);
        MaskEditLongi->SetEditMask(LongiMask);
    } else {
        if (format < 0)
            CboAngleFormat->SetItemIndex(fmtDecimal);
        MaskEditLati->SetEditMask("");
        MaskEditLongi->SetEditMask("");
    }
    SetLatitude(Latitude);
    SetLongitude(Longitude);
}

void TdlgMarkPoint::ComboBoxNorthSouthChange() {
    const double magnitude = std::fabs(Latitude);
    SetLatitude(ComboBoxNorthSouth->ItemIndex() == hemNegative ? -magnitude : magnitude);
}

void TdlgMarkPoint::ComboBoxEastWestChange() {
    const double magnitude = std::fabs(Longitude);
    SetLongitude(ComboBoxEastWest->ItemIndex() == hemNegative ? -magnitude : magnitude);
}
