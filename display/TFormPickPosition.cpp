/*
 * A dialog for choosing a base antenna position. It lists the areas of an areas table in a combo
 * box, and the nav points of the chosen area in a list box. It can add an area or a point, fill
 * the entry fields from a double-clicked entry, and delete an entry with the Delete key. On show,
 * the data moves from LoadAreas through ComboBoxAreaChange and FindArea to LoadPoints, which also
 * fills PointList when one is set. Latitude and longitude go through a TLatLongEntry tied to their
 * edits and boxes. Message and input boxes run with the form hidden, and the shared Hidden flag
 * keeps FormShow from reloading the lists meanwhile.
 */
#include "display/TFormPickPosition.h"

#include "core/Conversions.h"
#include "core/FitFormToControls.h"
#include "core/PlaceControl.h"
#include "core/TableClosing.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TListBox.h"
#include "platform/gui/TMaskEdit.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TScopeGuard.h"

namespace {

// LoadAreas and FindArea both set this index on the areas table; FindArea looks up an area by its
// name with one key field, so the list and the lookup use the same ordering.
constexpr const char* AreasIndex = "areas";
// EntryText writes these labels, leading and trailing spaces included, between the values of a
// list entry, and SplitEntry cuts at them. Changing one without the other breaks double-click and
// delete.
constexpr const char* LatiLabel = " Lati: ";
constexpr const char* LongiLabel = " Longi: ";
constexpr const char* AltiLabel = " Alti: ";
// Both bounds are inclusive, as checked in ButtonAddNewClick; latitude and longitude bounds there
// are exclusive.
constexpr double MinAltitude = -1000;
constexpr double MaxAltitude = 60000;

// Every label gets the same fixed 80 x 13 size; FitFormToControls adjusts the form to them on
// show.
TLabel* PlaceLabel(TForm* form, const char* name, const char* caption, int left, int top) {
    auto* label = PlaceControl<TLabel>(form, name, left, top, 80, 13);
    label->SetCaption(caption);
    return label;
}

TButton* PlaceButton(TForm* form, const char* name, const char* caption, int left, int top) {
    auto* button = PlaceControl<TButton>(form, name, left, top, 90, 25);
    button->SetCaption(caption);
    return button;
}

// Runs a box of the form with the form hidden; its show handler leaves the
// lists alone meanwhile. The form is shown again as it was, also after an error.
template <class Box>
auto WhileHidden(TFormPickPosition& form, Box box) {
    form.Hidden = true;
    const bool wasVisible = form.Visible();
    form.SetVisible(false);
    // The guard makes the form visible again before it clears Hidden. Any show event that
    // re-showing fires still sees Hidden set, so FormShow does not reload the lists under the open
    // dialog. The guard runs on an exception too.
    const TScopeGuard shown([&form, wasVisible] {
        form.SetVisible(wasVisible);
        form.Hidden = false;
    });
    // The box's result is computed before the guard restores the form, and then returned.
    return box();
}

} // namespace

// The order matters: BuildControls creates Entry, which FormCreate then sets up. The handlers are
// wired to the controls and tables built just before.
TFormPickPosition::TFormPickPosition(TComponent* owner) : TForm(owner) {
    SetName("FormPickPosition");
    SetCaption("Base Antenna Position Input");
    SetBorderStyle(bsDialog);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    SetClientWidth(464);
    SetClientHeight(411);
    Font().SetName("MS Sans Serif");
    Font().SetSize(8);
    Font().SetStyle(fsBold);
    SetVisible(false);
    BuildControls();
    BuildTables();
    OnShow = [this](TObject*) { FormShow(); };
    FormCreate();
}

void TFormPickPosition::BuildControls() {
    LabelArea = PlaceLabel(this, "LabelArea", "Area Name:", 12, 16);
    ComboBoxArea = PlaceControl<TComboBox>(this, "ComboBoxArea", 108, 12, 200, 21);
    ComboBoxArea->SetStyle(csDropDownList);
    ComboBoxArea->OnChange = [this](TObject*) { ComboBoxAreaChange(); };
    ButtonAddArea = PlaceButton(this, "ButtonAddArea", "New Area", 324, 10);
    ButtonAddArea->OnClick = [this](TObject*) { ButtonAddAreaClick(); };

    LabelPointName = PlaceLabel(this, "LabelPointName", "Point Name:", 12, 52);
    EditPointName = PlaceControl<TEdit>(this, "EditPointName", 108, 48, 200, 21);
    EditPointName->OnChange = [this](TObject*) { EditPointNameChange(); };

    LabelFormat = PlaceLabel(this, "LabelFormat", "Display Format:", 12, 88);
    CboAngleFormat = PlaceControl<TComboBox>(this, "CboAngleFormat", 108, 84, 160, 21);
    CboAngleFormat->SetStyle(csDropDownList);
    LabelLati = PlaceLabel(this, "LabelLati", "Lati:", 12, 124);
    MaskEditLati = PlaceControl<TMaskEdit>(this, "MaskEditLati", 108, 120, 200, 21);
    ComboBoxNorthSouth = PlaceControl<TComboBox>(this, "ComboBoxNorthSouth", 324, 120, 80, 21);
    ComboBoxNorthSouth->SetStyle(csDropDownList);
    LabelLongi = PlaceLabel(this, "LabelLongi", "Longi:", 12, 160);
    MaskEditLongi = PlaceControl<TMaskEdit>(this, "MaskEditLongi", 108, 156, 200, 21);
    ComboBoxEastWest = PlaceControl<TComboBox>(this, "ComboBoxEastWest", 324, 156, 80, 21);
    ComboBoxEastWest->SetStyle(csDropDownList);
    // Entry ties the format box, both masked edits, the hemisphere boxes and the two value fields
    // together; the handlers below hand every change to it.
    Entry = std::make_unique<TLatLongEntry>(*CboAngleFormat, *MaskEditLati, *ComboBoxNorthSouth,
                                            *MaskEditLongi, *ComboBoxEastWest, LatitudeValue,
                                            LongitudeValue);
    CboAngleFormat->OnChange = [this](TObject*) { Entry->FormatChange(); };
    ComboBoxNorthSouth->OnChange = [this](TObject*) { Entry->NorthSouthChange(); };
    ComboBoxEastWest->OnChange = [this](TObject*) { Entry->EastWestChange(); };
    // The edits are only read when focus leaves them, so ButtonAddNewClick reads them again before
    // storing.
    MaskEditLati->OnExit = [this](TObject*) { Entry->ReadLatitude(); };
    MaskEditLongi->OnExit = [this](TObject*) { Entry->ReadLongitude(); };

    LabelAltitude = PlaceLabel(this, "LabelAltitude", "Altitude:", 12, 196);
    editAltitude = PlaceControl<TEdit>(this, "editAltitude", 108, 192, 120, 21);
    editAltitude->OnChange = [this](TObject*) { editAltitudeChange(); };
    ButtonAddNew = PlaceButton(this, "ButtonAddNew", "New Point", 324, 190);
    ButtonAddNew->OnClick = [this](TObject*) { ButtonAddNewClick(); };

    BasesList = PlaceControl<TListBox>(this, "BasesList", 12, 232, 440, 130);
    BasesList->OnDblClick = [this](TObject*) { BasesListDblClick(); };
    BasesList->OnKeyUp = [this](TObject*, WORD& key, TShiftState) { BasesListKeyUp(key); };

    OKBtn = PlaceControl<TButton>(this, "OKBtn", 290, 376, 75, 25);
    OKBtn->SetCaption("OK");
    // With a modal result set, pressing OK or Cancel closes a modally shown form with that result.
    OKBtn->SetModalResult(mrOk);
    OKBtn->SetDefault(true);
    CancelBtn = PlaceControl<TButton>(this, "CancelBtn", 377, 376, 75, 25);
    CancelBtn->SetCaption("Cancel");
    CancelBtn->SetModalResult(mrCancel);
    CancelBtn->SetCancel(true);
}

// Both tables start on session aliases; FormShow points them at folders under RootFolder when one
// is set.
void TFormPickPosition::BuildTables() {
    TableBasePoints = TComponent::CreateOwned<TTable>(this);
    TableBasePoints->SetName("TableBasePoints");
    TableBasePoints->SetDatabaseName("KestNavPoints");
    TableBasePoints->SetTableName("NAVPOINT.DB");
    TableAreas = TComponent::CreateOwned<TTable>(this);
    TableAreas->SetName("TableAreas");
    TableAreas->SetDatabaseName("kestBags");
    TableAreas->SetTableName("AREAS.DB");
}

// An empty RootFolder keeps the aliases from BuildTables; LastAreaID restarts at 0 and grows as
// areas are read.
void TFormPickPosition::FormCreate() {
    Hidden = false;
    Entry->Setup();
    RootFolder.clear();
    LoadingAreas = false;
    LastAreaID = 0;
}

// A card that cannot be read leaves the lists empty; the operator sees that.
void TFormPickPosition::FormShow() {
    // Hidden is set while a box from WhileHidden is up; the lists are left as they are then.
    if (Hidden)
        return;
    try {
        // The tables are closed before their database changes, so the next open uses the new
        // folder, e.g. RootFolder "D:\data" gives "D:\data\bags" and "D:\data\nav".
        if (!RootFolder.empty()) {
            TableAreas->Close();
            TableBasePoints->Close();
            TableAreas->SetDatabaseName(RootFolder + "\\bags");
            TableBasePoints->SetDatabaseName(RootFolder + "\\nav");
        }
        // With no areas, the list box keeps its entries. Otherwise the area last chosen is
        // selected, or the first when none is. A stored name no longer in the list gives index -1,
        // and ComboBoxAreaChange then sets AreaID to -1.
        if (LoadAreas()) {
            BasesList->Items().Clear();
            if (ComboBoxArea->Items().Count() > 0) {
                ComboBoxArea->SetItemIndex(
                    AreaName.empty() ? 0 : ComboBoxArea->Items().IndexOf(AreaName));
                ComboBoxAreaChange();
            }
        }
        FitFormToControls(*this);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- position

void TFormPickPosition::SetLatitude(double value) {
    Entry->SetLatitude(value);
}

void TFormPickPosition::SetLongitude(double value) {
    Entry->SetLongitude(value);
}

void TFormPickPosition::SetAltitude(double value) {
    Altitude = value;
    editAltitude->SetText(Format("%.1f", value));
}

// A sign or a digit or two may be the start of a number being typed.
void TFormPickPosition::editAltitudeChange() {
    // Altitude is reset first, so text that does not parse leaves it at 0. Up to two characters,
    // such as "-" or "1e", are taken as a number still being typed and raise nothing; "abc"
    // rethrows.
    Altitude = 0;
    const std::string text = editAltitude->Text();
    try {
        Altitude = StrToFloatLocal(text);
    } catch (...) {
        if (text.size() > 2)
            throw;
    }
}

void TFormPickPosition::EditPointNameChange() {
    PointName = EditPointName->Text();
}

// ---------------------------------------------------------------- boxes

TModalResult TFormPickPosition::HiddenMessage(const std::string& text, TMsgDlgType type,
                                              TMsgDlgButtons buttons) {
    return WhileHidden(*this, [&] { return MessageDlg(text, type, buttons); });
}

bool TFormPickPosition::HiddenInput(const std::string& caption, const std::string& prompt,
                                    std::string& value) {
    return WhileHidden(*this, [&] { return InputQuery(caption, prompt, value); });
}

// ---------------------------------------------------------------- areas

bool TFormPickPosition::LoadAreas() {
    // While the combo box is refilled, ComboBoxAreaChange ignores its change events. The guard
    // clears the flag on every exit, errors included.
    LoadingAreas = true;
    const TScopeGuard loaded([this] { LoadingAreas = false; });
    ComboBoxArea->Items().Clear();
    TableAreas->Close();
    TableAreas->SetIndexName(AreasIndex);
    TableAreas->Open();
    const auto closing = CloseOnExit(*TableAreas);
    bool any = false;
    // Sorting makes the list order independent of the table's record order, which is why FormShow
    // and ButtonAddAreaClick select by name.
    ComboBoxArea->SetSorted(true);
    for (TableAreas->First(); !TableAreas->Eof(); TableAreas->Next()) {
        any = true;
        LastAreaID = std::max(LastAreaID, TableAreas->FieldByName("AreaID").AsInteger());
        ComboBoxArea->Items().Add(TableAreas->FieldByName("AreaName").AsString());
    }
    // False only when the areas table holds no rows.
    return any;
}

// A closed table is opened and left open; callers wrap the call in CloseOnExit. On success the
// table's current record is that area.
bool TFormPickPosition::FindArea(const std::string& name) {
    TableAreas->SetIndexName(AreasIndex);
    if (!TableAreas->Active())
        TableAreas->Open();
    TableAreas->SetKeyFieldCount(1);
    return TableAreas->FindKey({name});
}

// AreaID -1 means no area; LoadPoints, ButtonAddNewClick and BasesListKeyUp test for it.
void TFormPickPosition::ComboBoxAreaChange() {
    if (LoadingAreas)
        return;
    BasesList->Items().Clear();
    if (ComboBoxArea->ItemIndex() < 0) {
        AreaID = -1;
        return;
    }
    AreaName = ComboBoxArea->Text();
    {
        // The areas table is closed when this block ends, before the points are loaded.
        const auto closing = CloseOnExit(*TableAreas);
        if (!FindArea(AreaName))
            throw EMissingAreaName("This Area name has gone missing from the database");
        AreaID = TableAreas->FieldByName("AreaID").AsInteger();
    }
    // Any failure while loading the points is reported as EBadLoadOfNavpoints, and the original
    // message is dropped.
    try {
        LoadPoints();
    } catch (...) {
        throw EBadLoadOfNavpoints("There was an error while trying to get the points for this "
                                  "area");
    }
}

// Areas are numbered on from the highest identifier the table holds, also
// when someone else added areas since the list was read: the identifier is
// the table's unique key.
int32_t TFormPickPosition::HighestAreaID() {
    // The table must already be open, as it is after FindArea. For example, with LastAreaID 4 and
    // the table holding 7, the new area gets 8.
    int32_t highest = LastAreaID;
    for (TableAreas->First(); !TableAreas->Eof(); TableAreas->Next())
        highest = std::max(highest, TableAreas->FieldByName("AreaID").AsInteger());
    return highest;
}

// When setting a field or posting fails, the append is cancelled so the table does not stay in
// insert state; LastAreaID moves only after a successful post.
void TFormPickPosition::AppendArea(const std::string& name) {
    const int32_t id = HighestAreaID() + 1;
    TableAreas->Append();
    try {
        TableAreas->FieldByName("AreaName").SetAsString(name);
        TableAreas->FieldByName("OffsetLati").SetAsFloat(0);
        TableAreas->FieldByName("OffsetLongi").SetAsFloat(0);
        TableAreas->FieldByName("AreaID").SetAsInteger(id);
        TableAreas->Post();
    } catch (...) {
        TableAreas->Cancel();
        throw;
    }
    LastAreaID = id;
}

void TFormPickPosition::ButtonAddAreaClick() {
    std::string name;
    if (!HiddenInput("Entering New Area Name", "New Area Name:", name))
        return;
    if (name.empty()) {
        HiddenMessage("The area name must not be empty", mtInformation, mbOK);
        return;
    }
    {
        // For a duplicate name nothing is added, but the code below still reloads and selects that
        // existing area.
        const auto closing = CloseOnExit(*TableAreas);
        if (FindArea(name))
            HiddenMessage("This Area name already exists", mtInformation, mbOK);
        else
            AppendArea(name);
    }
    // LoadAreas reopens the table that the block above closed.
    LoadAreas();
    AreaName = name;
    ComboBoxArea->SetItemIndex(ComboBoxArea->Items().IndexOf(name));
    ComboBoxAreaChange();
}

// ---------------------------------------------------------------- points

bool TFormPickPosition::LoadPoints() {
    // With no area the list is left untouched, and the call still reports success.
    if (AreaID == -1)
        return true;
    BasesList->SetSorted(true);
    BasesList->Items().Clear();
    // PointList is optional; when set, it gets the same points the list box shows.
    if (PointList != nullptr)
        PointList->clear();
    TableBasePoints->Close();
    // The empty name selects the primary index. The range here and the lookup in BasesListKeyUp
    // take its leading fields as area, then name.
    TableBasePoints->SetIndexName("");
    TableBasePoints->Open();
    const auto closing = CloseOnExit(*TableBasePoints);
    // A range from AreaID to AreaID limits the loop to the rows of the chosen area.
    TableBasePoints->SetRange({AreaID}, {AreaID});
    for (TableBasePoints->First(); !TableBasePoints->Eof(); TableBasePoints->Next()) {
        const TMapNavPoint point{TableBasePoints->FieldByName("Lati").AsFloat(),
                                 TableBasePoints->FieldByName("Longi").AsFloat(),
                                 TableBasePoints->FieldByName("Alti").AsFloat(), clRed, PointIcon};
        BasesList->Items().Add(EntryText(TableBasePoints->FieldByName("Name").AsString(),
                                         point.Lati, point.Longi, point.Alti));
        if (PointList != nullptr)
            PointList->insert(point); // a second point at the same place is left out
    }
    TableBasePoints->CancelRange();
    return true;
}

void TFormPickPosition::AppendPoint() {
    // The table is reopened on its current index, and CloseOnExit closes it again after the post.
    TableBasePoints->Close();
    TableBasePoints->Open();
    const auto closing = CloseOnExit(*TableBasePoints);
    TableBasePoints->Append();
    try {
        TableBasePoints->FieldByName("AreaID").SetAsInteger(AreaID);
        TableBasePoints->FieldByName("Name").SetAsString(PointName);
        TableBasePoints->FieldByName("Lati").SetAsFloat(Latitude());
        TableBasePoints->FieldByName("Longi").SetAsFloat(Longitude());
        TableBasePoints->FieldByName("Alti").SetAsFloat(Altitude);
        TableBasePoints->Post();
    } catch (...) {
        TableBasePoints->Cancel();
        throw;
    }
}

// The point is stored as the edits show it, also when the button is pressed
// straight from an edit.
void TFormPickPosition::ButtonAddNewClick() {
    // Area first, then the edits are read, then the range checks. The negated tests also reject
    // NaN, and a latitude of exactly 90 fails.
    if (AreaID == -1)
        throw ENoAreaIDAssigned("An area must be selected");
    Entry->ReadLongitude();
    Entry->ReadLatitude();
    if (!(Latitude() > -90 && Latitude() < 90))
        throw EBadAreaValues("The latitude is out of range");
    if (!(Longitude() > -180 && Longitude() < 180))
        throw EBadAreaValues("The longitude is out of range");
    if (!(Altitude >= MinAltitude && Altitude <= MaxAltitude))
        throw EBadAreaValues("The Altitude is out of range");
    AppendPoint();
    // The list is reloaded so the new point appears in it and in PointList.
    LoadPoints();
}

std::string TFormPickPosition::EntryText(const std::string& name, double lat, double lon,
                                         double alt) {
    // For example, ("Base 1", 49.21, -122.69, 12.5) gives "Base 1 Lati: 49.210000 Longi:
    // -122.690000 Alti: 12.50"; a double click brings the values back rounded to these decimals.
    return Format("%s Lati: %.6f Longi: %.6f Alti: %.2f", name, lat, lon, alt);
}

// Cut from the right: the numbers never hold a label, while a name may.
bool TFormPickPosition::SplitEntry(const std::string& entry, std::string& name, std::string& lat,
                                   std::string& lon, std::string& alt) {
    // For the example entry, Alti, then Longi and then Lati are found, each searched only to the
    // left of the one before, and the name is "Base 1". The zero checks keep the next search
    // start, at - 1, from wrapping around.
    const size_t altiAt = entry.rfind(AltiLabel);
    if (altiAt == std::string::npos || altiAt == 0)
        return false;
    const size_t longiAt = entry.rfind(LongiLabel, altiAt - 1);
    if (longiAt == std::string::npos || longiAt == 0)
        return false;
    const size_t latiAt = entry.rfind(LatiLabel, longiAt - 1);
    if (latiAt == std::string::npos)
        return false;
    name = entry.substr(0, latiAt);
    const size_t latStart = latiAt + std::string(LatiLabel).size();
    const size_t lonStart = longiAt + std::string(LongiLabel).size();
    const size_t altStart = altiAt + std::string(AltiLabel).size();
    lat = entry.substr(latStart, longiAt - latStart);
    lon = entry.substr(lonStart, altiAt - lonStart);
    alt = entry.substr(altStart);
    return true;
}

// Double-clicking an entry fills the name, the position fields and the altitude from its text,
// ready for another New Point.
void TFormPickPosition::BasesListDblClick() {
    const int index = BasesList->ItemIndex();
    if (index < 0)
        return;
    std::string name, lat, lon, alt;
    if (!SplitEntry(BasesList->Items()[index], name, lat, lon, alt))
        return;
    PointName = name;
    EditPointName->SetText(name);
    SetLatitude(StrToFloat(lat));
    SetLongitude(StrToFloat(lon));
    SetAltitude(StrToFloat(alt));
}

// Only the Delete key with a selected entry acts, and only after the operator confirms.
void TFormPickPosition::BasesListKeyUp(WORD key) {
    const int index = BasesList->ItemIndex();
    if (key != VK_DELETE || index < 0)
        return;
    if (HiddenMessage("Delete the selected base location?", mtConfirmation, mbOKCancel) != mrOk)
        return;
    std::string name, lat, lon, alt;
    SplitEntry(BasesList->Items()[index], name, lat, lon, alt);
    PointName = name;
    if (AreaID != -1) {
        TableBasePoints->Close();
        TableBasePoints->SetIndexName("");
        TableBasePoints->Open();
        const auto closing = CloseOnExit(*TableBasePoints);
        // The point is found by area and name, so the name is all that is taken from the entry.
        if (TableBasePoints->FindKey({AreaID, name}))
            TableBasePoints->Delete();
    }
    // The lists follow the table, so the map draws the point no more.
    BasesList->Items().Delete(index);
    if (AreaID != -1)
        LoadPoints();
}
