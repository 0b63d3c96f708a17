#pragma once

#include "display/TLatLongEntry.h"
#include "display/TMapNavPoint.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/TForm.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <memory>
#include <string>

class TBitmap;
class TButton;
class TComboBox;
class TEdit;
class TLabel;
class TListBox;
class TMaskEdit;
class TTable;

class ENoAreaIDAssigned : public Exception {
    using Exception::Exception;
};
class EBadAreaValues : public Exception {
    using Exception::Exception;
};
class EMissingAreaName : public Exception {
    using Exception::Exception;
};
class EBadLoadOfNavpoints : public Exception {
    using Exception::Exception;
};

// The modal dialog "Base Antenna Position Input" of the map window: the
// operator chooses or creates an area of the card's AREAS.DB, sees the area's
// named points of NAVPOINT.DB, edits a position (latitude and longitude as in
// the mark-point dialog, altitude), stores it as a new named point and
// deletes points. The area's points also go into the map window's list of
// points to draw. The owner sets RootFolder (the card's "\kestrix" folder),
// PointList, PointIcon, AreaName and the position before each show, and takes
// AreaName back afterwards. Main thread only.
class TFormPickPosition : public TForm {
public:
    explicit TFormPickPosition(TComponent* owner);

    // --- state
    double Latitude() const { return LatitudeValue; }
    double Longitude() const { return LongitudeValue; }
    double Altitude = 0;
    std::string PointName;
    std::string RootFolder;
    std::string AreaName;
    int32_t AreaID = -1;
    TMapNavPointList* PointList = nullptr;
    const TBitmap* PointIcon = nullptr;
    // The dialog is hidden while one of its message or input boxes shows.
    bool Hidden = false;
    bool LoadingAreas = false;
    // The highest area identifier seen.
    int32_t LastAreaID = 0;

    void SetLatitude(double value);
    void SetLongitude(double value);
    void SetAltitude(double value);

    // The list entry of a point, and the name and numbers cut back out of one.
    static std::string EntryText(const std::string& name, double lat, double lon, double alt);
    static bool SplitEntry(const std::string& entry, std::string& name, std::string& lat,
                           std::string& lon, std::string& alt);

    // --- controls
    TLabel* LabelArea = nullptr;
    TComboBox* ComboBoxArea = nullptr;
    TButton* ButtonAddArea = nullptr;
    TLabel* LabelPointName = nullptr;
    TEdit* EditPointName = nullptr;
    TLabel* LabelFormat = nullptr;
    TComboBox* CboAngleFormat = nullptr;
    TLabel* LabelLati = nullptr;
    TMaskEdit* MaskEditLati = nullptr;
    TComboBox* ComboBoxNorthSouth = nullptr;
    TLabel* LabelLongi = nullptr;
    TMaskEdit* MaskEditLongi = nullptr;
    TComboBox* ComboBoxEastWest = nullptr;
    TLabel* LabelAltitude = nullptr;
    TEdit* editAltitude = nullptr;
    TButton* ButtonAddNew = nullptr;
    TListBox* BasesList = nullptr;
    TButton* OKBtn = nullptr;
    TButton* CancelBtn = nullptr;
    TTable* TableBasePoints = nullptr;
    TTable* TableAreas = nullptr;

    // --- event handlers
    void FormCreate();
    void FormShow();
    void editAltitudeChange();
    void EditPointNameChange();
    void ComboBoxAreaChange();
    void ButtonAddAreaClick();
    void ButtonAddNewClick();
    void BasesListDblClick();
    void BasesListKeyUp(WORD key);

    bool LoadAreas();
    bool LoadPoints();

private:
    void BuildControls();
    void BuildTables();
    // Message and input boxes with the dialog out of their way.
    TModalResult HiddenMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
    bool HiddenInput(const std::string& caption, const std::string& prompt, std::string& value);
    bool FindArea(const std::string& name);
    int32_t HighestAreaID();
    void AppendArea(const std::string& name);
    void AppendPoint();

    // Degrees, north and east positive, as the entry shows and reads them.
    double LatitudeValue = 0;
    double LongitudeValue = 0;
    std::unique_ptr<TLatLongEntry> Entry;
};
