#pragma once

#include "platform/gui/TForm.h"
#include "platform/rtl/Exception.h"

#include <string>

class TButton;
class TComboBox;
class TEdit;
class TLabel;
class TMaskEdit;

// A latitude or longitude beyond its range.
class EMarkPointError : public Exception {
    using Exception::Exception;
};

// Degrees from a filled degree-minute-second edit text: 24 characters for a
// latitude ("49 Deg 30 Min 12.345 Sec"), 25 for a longitude ("123 Deg ...").
// Any other length reads as 0. Raises EConvertError when a field is no number.
double ParseDegMinSec(const std::string& text);

// The modal dialog "Entering a Geographical Point": a latitude and a longitude,
// each entered as decimal degrees or as degrees, minutes and seconds through an
// edit mask, with the hemisphere chosen apart from the number. The owner sets
// both values, shows the dialog modally and reads them back after OK. A text
// that is no number (EConvertError) or lies beyond 90 or 180 degrees
// (EMarkPointError) raises when the edit is left and keeps the dialog open on OK.
// Main thread only.
class TdlgMarkPoint : public TForm {
public:
    static constexpr const char* LatiMaskText = "!99 Deg 99 Min 99.999 Se\\c;1;0";
    static constexpr const char* LongiMaskText = "!999 Deg 99 Min 99.999 Se\\c;1;0";

    explicit TdlgMarkPoint(TComponent* owner);

    // Degrees, north and east positive.
    double Latitude = 0;
    double Longitude = 0;

    // Store the value and show it in the selected format and hemisphere.
    void SetLatitude(double value);
    void SetLongitude(double value);

    TComboBox* CboAngleFormat = nullptr;
    TLabel* LabelLati = nullptr;
    TMaskEdit* MaskEditLati = nullptr;
    TComboBox* ComboBoxNorthSouth = nullptr;
    TLabel* LabelLongi = nullptr;
    TMaskEdit* MaskEditLongi = nullptr;
    TComboBox* ComboBoxEastWest = nullptr;
    TButton* OKBtn = nullptr;
    TButton* CancelBtn = nullptr;
    TButton* HelpBtn = nullptr;
    TEdit* Edit1 = nullptr;
    TLabel* LabelAlti = nullptr;

    // Event handlers.
    void FormCreate();
    void FormShow();
    void EditLatiExit();
    void EditLongiExit();
    void OKBtnClick();
    void CboAngleFormatChange();
    void ComboBoxNorthSouthChange();
    void ComboBoxEastWestChange();

private:
    void BuildControls();
    bool DegreeFormat() const;
    // The value an edit shows, in degrees; raises when it is no
    // number or above `limit`.
    double ReadEdit(const TMaskEdit& edit, double limit, const char* name) const;

    std::string LatiMask;
    std::string LongiMask;
};
