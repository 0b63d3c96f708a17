#pragma once

#include "display/TLatLongEntry.h"
#include "platform/gui/TForm.h"

#include <memory>

class TButton;
class TComboBox;
class TEdit;
class TLabel;
class TMaskEdit;

// The modal dialog "Entering a Geographical Point": a latitude and a longitude,
// each entered as decimal degrees or as degrees, minutes and seconds through an
// edit mask, with the hemisphere chosen apart from the number. The owner sets
// both values, shows the dialog modally and reads them back after OK. A text
// that is no number (EConvertError) or lies beyond 90 or 180 degrees
// (EMarkPointError) raises when the edit is left and keeps the dialog open on OK.
// Main thread only.
class TdlgMarkPoint : public TForm {
public:
    static constexpr const char* LatiMaskText = TLatLongEntry::LatiMaskText;
    static constexpr const char* LongiMaskText = TLatLongEntry::LongiMaskText;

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

    std::unique_ptr<TLatLongEntry> Entry;
};
