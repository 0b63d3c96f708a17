// Navpoints: named positions of an area (NAVPOINT.DB of the bag tables) that
// the pilot marks in flight and steers back to. The names offered come from a
// text file on the card; a stored name records the bag nearest to the
// aircraft. Main thread only.

#include "cockpit/CockpitErrors.h"
#include "cockpit/PilotWarnings.h"
#include "cockpit/TEditJobNameListBox.h"
#include "cockpit/TEditLatLongListBox.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/TDMBag.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "display/TCurveNav.h"
#include "display/TListPanel.h"
#include "display/TNavInstruments.h"
#include "platform/data/TField.h"
#include "platform/gui/TCanvas.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TPanel.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/StrUtils.h"

namespace {

// Passed through Translate before it is shown. The same text serves the open, reload and store
// failures.
constexpr const char* NavPointTableFailed =
    " NavPoint database failed to open.  Continuing without navpoints. ";
constexpr const char* NavPointStoreFailed =
    "Failed to name and store new navpoint.  Continuing anyway. ";
// How long a navpoint failure message stays: the warning form is kept open this long, or
// StoreNavPoint's fail path delays this long.
constexpr int64_t NavPointFailureMs = 8000;
constexpr size_t NavPointNameSize = 30; // the Name field of NAVPOINT.DB
// Line numbers offered as extra names in area 1. Each is appended to DEMO_AREA_NAME, a prefix that
// StoreNavPoint recognises.
constexpr int DemoLines[] = {100, 300, 500, 700, 900};

std::string ReadWholeFile(const std::string& fileName) {
    // The string is sized from the file length and filled in a single read. fmShareDenyNone lets
    // others keep the file open meanwhile.
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    std::string text(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return text;
}

void WriteWholeFile(const std::string& fileName, const std::string& text) {
    // fmCreate creates the file or replaces what it held.
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// The lines of a text file (CR LF or LF), without empty ones.
std::vector<std::string> NonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Using <= lets a last line with no trailing LF be taken. When the text ends in LF, start
    // reaches size(), the empty piece is skipped, and size()+1 ends the loop. For example,
    // "A\r\nB" gives "A" and "B".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

// Opens and closes the table once only as a check. On failure, NavPointsUnavailable makes
// ReloadNavPoints, LoadNavPointNames and ShowNavPointChoice return at once from then on.
void TFormFlight_Bag::OpenNavPointTable() {
    ShowMessageFmt("%s", Translate(0, "Initializing Nav data table"));
    try {
        TTable& t = *DMBag->TableNavPoint;
        t.Close();
        // An empty index name opens the table in its primary order.
        t.SetIndexName("");
        t.Open();
        t.Close();
    } catch (const std::exception& e) {
        if (Instruments != nullptr)
            Instruments->NavPointsUnavailable = true;
        ShowMessageFmt("%s", Translate(0, NavPointTableFailed));
        KeepWarningOpen(NavPointFailureMs);
        LogException(&e, std::string("NavPoint DB failed: ") + e.what());
    }
}

bool TFormFlight_Bag::ReloadNavPoints() {
    if (Instruments == nullptr || Instruments->NavPointsUnavailable)
        return false;
    try {
        // A first failure of any kind gets a single RebuildDBs and retry. An exception from the
        // rebuild or the retry reaches the outer handler, which disables navpoints and returns
        // false.
        try {
            Instruments->LoadNavPointList();
        } catch (...) {
            RebuildDBs();
            Instruments->LoadNavPointList();
        }
        return true;
    } catch (const std::exception& e) {
        Instruments->NavPointsUnavailable = true;
        ShowMessageFmt("%s", Translate(0, NavPointTableFailed));
        KeepWarningOpen(NavPointFailureMs);
        LogException(&e, std::string("NavPoint database failed to open with error: ") + e.what());
        return false;
    }
}

bool TFormFlight_Bag::LoadNavPointNames() {
    if (Instruments == nullptr || Instruments->NavPointsUnavailable)
        return false;
    const TBagConstants& k = BagConstants();
    const std::string fileName = Globals().DataRoot + "\\" + k.NAVPOINT_LIST_FILENAME;
    // A missing name file is created with three default names, so a first run still has something
    // to offer.
    if (!FileExists(fileName))
        WriteWholeFile(fileName, "HOME\r\nSTAGING\r\nHELIPAD\r\n");
    Instruments->ClearNavPointList();
    // The file's names replace the captions, after the instruments' navpoint list was cleared.
    Instruments->NavPointCaptions = NonEmptyLines(ReadWholeFile(fileName));
    if (CurrentAreaID == 1)
        for (int line : DemoLines)
            Instruments->NavPointCaptions.push_back(k.DEMO_AREA_NAME + std::to_string(line));
    return true;
}

// Marks the point and takes the trigger position before any check. A failed name list, or names
// that would not load, still leave the mark recorded.
void TFormFlight_Bag::AddNavPointHere() {
    RecordMarkPoint(0);
    if (Instruments != nullptr && Instruments->PointNav != nullptr)
        TriggerPosition = Instruments->PointNav->OffsetPosition();
    if (DMBag == nullptr || DMBag->NavListFailed)
        return;
    bool loaded = false;
    try {
        loaded = LoadNavPointNames();
    } catch (const std::exception& e) {
        const std::string text = "Failed to load navpoint name choicelist";
        AppendErrorLog(text + " " + e.what());
        ShowMessageFmt("%s", Translate(0, text));
        return;
    }
    if (!loaded)
        return;
    // The list shows Cancel at index 0 and the names after it, so list index n is caption n-1.
    ListPanel->OnSelectItem = [this](TObject* sender, int index) {
        AddNavPointListChosen(sender, index);
    };
    ListPanel->Clear();
    ListPanel->SetCaption(Translate(0, "Adding New Nav Point"));
    TStrings& items = ListPanel->GetItems();
    items.Add(Translate(0, "Cancel"));
    for (const std::string& name : Instruments->NavPointCaptions)
        items.Add(name);
    // The last choice is restored only while it is still inside the list; otherwise Cancel is
    // selected.
    ListPanel->SetSelectedIndex(LastNavPointChoice < items.Count() ? LastNavPointChoice : 0);
    // The add panel becomes the only panel in the cycle. AddNavPointListChosen restores a cycle
    // whatever is chosen.
    ShowOnly(pnAddNavPoint);
}

void TFormFlight_Bag::AddNavPointListChosen(TObject*, int Index) {
    // The cycle is restored before the choice is looked at, so Cancel also leaves the add panel.
    SetCycle(MapScaleReturnIds);
    if (Instruments != nullptr && Instruments->PointNav != nullptr)
        Instruments->PointNav->SetbagLocationIsSet(false);
    if (Index == 0) {
        RefreshNavList();
        return;
    }
    LastNavPointChoice = Index;
    const std::string name = StoreNavPoint(ListPanel->GetItems()[Index]);
    // An empty name means StoreNavPoint failed or returned early; this is raised as
    // EMainFormError.
    if (name.empty())
        throw EMainFormError("This navpoint has gone missing from the linklist");
    RefreshNavList();
    // The new entry is selected only when the refreshed nav list contains that exact name.
    if (const int found = NavListPanel->IndexOf(name); found >= 0)
        SelectNavItem(found);
}

// The name stored: "%s:%d;%d" of the chosen name and the nearest bag's line
// and point, numbered ".1", ".2", ... when the area has it already. A demo
// line name adds a bag to that line of the demo area instead.
std::string TFormFlight_Bag::StoreNavPoint(const std::string& Name) {
    if (DMBag == nullptr || DMBag->NavListFailed)
        return {};
    const TBagConstants& k = BagConstants();
    const std::string& demo = k.DEMO_AREA_NAME;
    if (Name.size() >= demo.size() && SameText(Name.substr(0, demo.size()), demo)) {
        AddTestPatternPoint(StrToInt(Trim(Name.substr(demo.size()))), false);
        return demo;
    }
    // Sets NavListFailed so that later AddNavPointHere and StoreNavPoint calls return at once. It
    // then blocks for 8 s with the message showing and returns the empty name.
    auto fail = [this](const std::string& text) {
        DMBag->NavListFailed = true;
        ShowMessageFmt("%s", Translate(0, text));
        Clock().Delay(NavPointFailureMs, false);
        return std::string();
    };
    TTable& t = *DMBag->TableNavPoint;
    try {
        t.Close();
        t.SetIndexName("");
        t.Open();
    } catch (...) {
        return fail(NavPointTableFailed);
    }
    std::string name;
    int32_t line = -1;
    // Line and point stay -1 when NearestBagToAircraft finds no bag (a negative index).
    int32_t point = -1;
    try {
        double distance = 0;
        if (const int nearest = NearestBagToAircraft(distance); nearest >= 0) {
            line = AreaBagList[nearest].LineID;
            point = AreaBagList[nearest].PointID;
        }
        // Room is kept for a numbered suffix within the table's name field.
        std::string stem = Name;
        // Cuts the chosen name until base plus 4 characters fits in the 30-character field,
        // leaving room for a suffix up to ".999". For example, a 25-character name with ":-1;-1"
        // is 31 long, so the name is cut to 20 characters, giving 26.
        while (!stem.empty() && Format("%s:%d;%d", stem, line, point).size() + 4 > NavPointNameSize)
            stem.pop_back();
        const std::string base = Format("%s:%d;%d", stem, line, point);
        name = base;
        // Tries base, then base.1, base.2 and so on until no navpoint of the current area has that
        // name.
        for (int n = 1; DMBag->FindNavPoint(CurrentAreaID, name); ++n)
            name = base + "." + std::to_string(n);
    } catch (...) {
        t.Close();
        return fail(NavPointStoreFailed);
    }
    try {
        t.Append();
        t.FieldByName("Name").SetAsString(name);
        t.FieldByName("Lati").SetAsFloat(TriggerPosition.Lati);
        t.FieldByName("Longi").SetAsFloat(TriggerPosition.Longi);
        t.FieldByName("Alti").SetAsFloat(TriggerPosition.Alti);
        t.FieldByName("AreaID").SetAsInteger(CurrentAreaID);
        t.FieldByName("NearestLineID").SetAsInteger(line);
        t.FieldByName("NearestBagID").SetAsInteger(point);
        t.Post();
        t.Close();
        // After the row is posted, the same position and name also go to DMBag->AppendNavPoint.
        DMBag->AppendNavPoint(TriggerPosition.Lati, TriggerPosition.Longi, TriggerPosition.Alti,
                              name);
    } catch (...) {
        t.Close();
        return fail(NavPointStoreFailed);
    }
    return name;
}

// The navpoints of the instruments' list as targets (on the positions-only
// page, which this system does not show).
void TFormFlight_Bag::ShowNavPointChoice() {
    if (Instruments == nullptr || Instruments->NavPointsUnavailable)
        return;
    // The result is not checked; a failed reload has already shown its message and leaves the
    // captions as they were.
    ReloadNavPoints();
    if (Instruments->NavPointCaptions.empty()) {
        ShowMessageFmt("%s", Translate(0, "No Navpoints are available to load"));
        return;
    }
    ListPanel->Clear();
    ListPanel->SetCaption(Translate(0, "Selecting a Nav Point"));
    // Unlike the add list, there is no Cancel entry here, so the list index is the caption index.
    for (const std::string& caption : Instruments->NavPointCaptions)
        ListPanel->GetItems().Add(caption);
    ListPanel->OnSelectItem = [this](TObject* sender, int index) {
        NavListItemChosen(sender, index);
    };
    PanelHandler->ShowPanel(pnNavList);
}

// ---------------------------------------------------------------- entry lists

void TFormFlight_Bag::CreateEntryLists() {
    // Each panel is placed at ClientWidth()+8, off the right edge of the client area, so it exists
    // without showing.
    auto panel = [this](const char* name, int top, int height) {
        auto* p = CreateOwned<TPanel>(this);
        p->SetName(name);
        p->SetParent(this);
        p->SetCaption("");
        p->SetColor(clBlack);
        p->SetBevelOuter(bvNone);
        p->SetBounds(ClientWidth() + 8, top, 240, height); // right of what shows
        return p;
    };
    // Generic so that both list box types share it. The box fills its parent panel.
    auto list = [](auto* box, TPanel* parent, TColor color) {
        box->SetParent(parent);
        box->SetColor(color);
        box->SetBorderStyle(bsNone);
        box->Font().SetName("system");
        box->SetBounds(0, 0, parent->Width(), parent->Height());
    };
    PanelEditNavPoint = panel("PanelEditNavPoint", 0, 60);
    EditLatLongList = CreateOwned<TEditLatLongListBox>(this);
    EditLatLongList->SetName("ListBoxPosEditTemplate");
    list(EditLatLongList, PanelEditNavPoint, clBlack);
    for (const char* line : {"FORMAT: DD MM SS.SS", "N49 21m 33.33s", "E122 23m 23.54s"})
        EditLatLongList->Items().Add(line);
    EditLatLongList->OnDrawItem = [this](TWinControl* c, int i, TRect r, TOwnerDrawState st) {
        ListBoxPosEditTemplateDrawItem(c, i, r, st);
    };
    // A click stores the clicked line's index as the position entry format and saves it as a
    // setting.
    EditLatLongList->OnClick = [this](TObject*) {
        SelectedPosEntryFormat = EditLatLongList->ItemIndex();
        SaveSetting("SELECTED_POS_ENTRY_FORMAT", &SelectedPosEntryFormat, stInteger);
    };
    EditLatLongList->SetEditLine(TEditLatLongListBox::elLatitude);
    PanelEditNavPoint->OnResize = [this](TObject* s) { PanelEditNavPointResize(s); };
    // Called once here so the list gets its width before any resize happens.
    PanelEditNavPointResize(PanelEditNavPoint);

    LabelEditingNavPtInstructs = CreateOwned<TLabel>(this);
    LabelEditingNavPtInstructs->SetName("LabelEditingNavPtInstructs");
    LabelEditingNavPtInstructs->SetParent(this);
    LabelEditingNavPtInstructs->SetAutoSize(false);
    // The instruction label shares the edit panel's off-screen left edge.
    LabelEditingNavPtInstructs->SetBounds(PanelEditNavPoint->Left(), 100, 240, 36);
    LabelEditingNavPtInstructs->SetCaption("");

    PanelEditJobName = panel("PanelEditJobName", 70, 24);
    EditJobNameList = CreateOwned<TEditJobNameListBox>(this);
    EditJobNameList->SetName("EditJobDisplayedNameTemplate");
    list(EditJobNameList, PanelEditJobName, clWhite);
    EditJobNameList->Items().Add("");
    EditJobNameList->OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) {
        EditJobDisplayedNameTemplateKeyDown(s, key, shift);
    };
}

// The line being edited shows black on white with its cursor character
// inverted; the other lines show white on black.
void TFormFlight_Bag::ListBoxPosEditTemplateDrawItem(TWinControl* Control, int Index, TRect Rect,
                                                     TOwnerDrawState State) {
    auto* box = dynamic_cast<TEditLatLongListBox*>(Control);
    // Other controls and out-of-range indexes draw nothing.
    if (box == nullptr || Index < 0 || Index >= box->Items().Count())
        return;
    TCanvas& canvas = *box->Canvas();
    const std::string& text = box->Items()[Index];
    if ((State & odSelected) != 0) {
        // The format line always puts its cursor at 0; the other lines use the box's CursorPos.
        const int cursor = box->EditLine() != TEditLatLongListBox::elFormat ? box->CursorPos : 0;
        TEditLatLongListBox::DrawCursorText(canvas, Rect, text, cursor, clBlack, clWhite);
    } else {
        TEditLatLongListBox::DrawCursorText(canvas, Rect, text, 0, clWhite, clBlack);
    }
}

void TFormFlight_Bag::PanelEditNavPointResize(TObject*) {
    // The list is kept 8 pixels narrower than its panel.
    if (EditLatLongList != nullptr && PanelEditNavPoint != nullptr)
        EditLatLongList->SetWidth(PanelEditNavPoint->Width() - 8);
}

void TFormFlight_Bag::EditJobDisplayedNameTemplateKeyDown(TObject*, WORD& Key, TShiftState) {
    // Every key is swallowed, so the job name can't be changed from this list.
    Key = 0; // nothing is typed into the job name from the cockpit
}
