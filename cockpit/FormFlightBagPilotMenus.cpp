// The menus of the aerial-application builds on the shared list panel: the
// flow controller's rates, the pilot's guidance settings and the display
// units. The statistics list offers the flow menu only when a flow or pellet
// controller is built in; the pilot settings open only from within
// themselves, and the units menu from the pilot settings. Each choice is
// applied at once and written back to the data safe. Main thread only.

#include "cockpit/TButtonLoader.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/OperatorText.h"
#include "core/TBAGConstantReader.h"
#include "core/TCoordConvert.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TlptCtrl.h"
#include "display/MeasurementUnits.h"
#include "display/TCurveNav.h"
#include "display/TListPanel.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cmath>

namespace {

std::string T(const char* text) {
    return Translate(0, text);
}

// first, first + step, ... up to last (within rounding).
std::vector<double> Steps(double first, double last, double step) {
    std::vector<double> values;
    // The count is rounded so a quotient such as 98.9999 still counts as 99. Steps(0.1, 10, 0.1)
    // gives 100 values from 0.1 to 10.0, and Steps(3, 7, 2) gives 3, 5, 7. Each value is computed
    // as first + i * step rather than as a running sum, so rounding error does not build up along
    // the list. When last is below first, the count is negative and the vector is empty.
    const int count = static_cast<int>(std::lround((last - first) / step));
    for (int i = 0; i <= count; ++i)
        values.push_back(first + i * step);
    return values;
}

// Rounds to nearest, with halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3; every
// whole-number label and integer setting goes through this.
int32_t Whole(double value) {
    return static_cast<int32_t>(std::lround(value));
}

// Converts between the stored sine of the maximum road angle and the degrees the pilot sees.
constexpr double Pi = 3.14159265358979323846;

// The flow menu's items that open a value list.
enum : uint8_t {
    // Each value is the item's row in the menu built by ShowFlowSettings: row 0 is the instruction
    // line and row 1 the tank reset. The same value is held in FlowMenuPage while that item's
    // value list is open, where 0 means the menu itself.
    fiMassRate = 2,
    fiSpotRate = 3,
    fiNoGpsSpeed = 4,
    fiDensity = 5,
    fiVolumeRate = 6
};

// Pilot settings by item code, in the order the menu lists them.
enum : int32_t {
    // These are identifiers, not list positions. ListSubMode holds one of them while its value
    // list is open, with 0 meaning the menu itself; codes 1 and 17 are unused.
    piCancel = 0,
    piPylons = 2,
    piRoadwayWidth = 3,
    piRoadlineWidth = 4,
    piStartMultiplier = 5,
    piMultiplier = 6,
    piRoadAngle = 7,
    piRoadFraction = 8,
    piMaxPixels = 9,
    piMinPixels = 10,
    piFieldBounds = 11,
    piSprayLogic = 12,
    piRoadway = 13,
    piUnits = 14,
    piTicklers = 15,
    piAutoAdvance = 16,
    piAngleSensitivity = 18,
    piNavWindows = 19,
};
// Row i of the pilot menu shows the setting coded here at position i. ShowPilotSettings copies
// this into PilotItemCodes so a selected index can be turned back into a code.
constexpr int32_t PilotMenuOrder[] = {
    piCancel,    piUnits,        piNavWindows,    piMaxPixels,    piMinPixels,        piFieldBounds,
    piRoadway,   piPylons,       piRoadlineWidth, piRoadwayWidth, piStartMultiplier,  piMultiplier,
    piRoadAngle, piRoadFraction, piTicklers,      piAutoAdvance,  piAngleSensitivity, piSprayLogic};

} // namespace

// The menus share the statistics list's panel and selection handler.
void TFormFlight_Bag::ShowSettingsList() {
    // Rebound on every call, so whichever menu is showing, selections reach SettingChosen; the
    // menus are told apart by ListMode and their page fields.
    SharedList().OnSelectItem = [this](TObject* sender, int index) {
        SettingChosen(sender, index);
    };
    // Skipped when there is no panel handler, and not re-shown when the statistics panel is
    // already current.
    if (PanelHandler != nullptr && PanelHandler->CurrentPanel != pnStats)
        PanelHandler->ShowPanel(pnStats);
}

void TFormFlight_Bag::ShowValueList(const std::string& Caption, const std::vector<double>& Values,
                                    const std::function<std::string(double)>& Text, double Current,
                                    bool Mark) {
    // Finds the value closest to Current. The strict comparison keeps the earlier value on a tie,
    // so a mass rate of 245 among 10, 20, … 1000 selects 240 rather than 250. With an empty list,
    // row 0 is selected.
    size_t nearest = 0;
    for (size_t i = 1; i < Values.size(); ++i)
        if (std::fabs(Values[i] - Current) < std::fabs(Values[nearest] - Current))
            nearest = i;
    std::vector<std::string> items;
    for (size_t i = 0; i < Values.size(); ++i)
        items.push_back((Mark && i == nearest ? "*** " : "") + Text(Values[i]));
    SharedList().SetCaption(Caption);
    // Kept so a later selection index maps back to the value shown in that row; the handlers check
    // the index against this vector's size before reading it.
    ValueListValues = Values;
    FillSharedList(items, static_cast<int>(nearest));
}

// ---------------------------------------------------------------- flow control

void TFormFlight_Bag::ShowFlowSettings() {
    const TCockpitSettings& s = Settings;
    const std::string kg = T("kg");
    ShowSettingsList();
    SharedList().SetCaption(T("Flow Rate Settings") + " ->");
    // Rows 2 to 6 line up with the fi values. The volume row is derived, not stored: 300 kg per
    // hectare at 1.5 kg per litre shows as 200 litres per hectare. The first selection is the item
    // whose value list just closed, or row 0 when FlowMenuPage is out of range.
    FillSharedList(
        {
            T("Click items to change") + ":",
            T("Reset Tank to Full") + " ->",
            Format(T("Mass Flow Rate") + ": %D " + kg + "/" + T("hectare") + " ->",
                   Whole(s.FLOWRATE_SELECTED)),
            Format(T("SPOT Flow Rate") + ": %.1F " + kg + "/" + T("s") + " ->",
                   s.SPOT_FLOW_KG_PER_SECOND),
            Format(T("Fixed Speed equivalent for NO GPS") + ": %D " + T("knots") + " ->",
                   s.NO_GPS_FLOW_SPEED),
            Format(T("Volume Density of Material") + ": %.2F " + kg + "/" + T("Litre") + " ->",
                   s.FLOW_VOLUME_DENSITY),
            Format(T("Flow Rate") + ":(" + T("volume") + ") %.2F " + T("litres") + "/" +
                       T("hectare") + " ->",
                   s.FLOWRATE_SELECTED / s.FLOW_VOLUME_DENSITY),
        },
        FlowMenuPage > fiVolumeRate ? 0 : FlowMenuPage);
    // Cleared after drawing so the next selection is read as a menu choice, not a value.
    FlowMenuPage = 0;
    ListMode = lmFlow;
}

void TFormFlight_Bag::FlowSettingChosen(int Index) {
    // 0 while the flow menu shows; an fi item code while that item's value list shows.
    const uint8_t page = FlowMenuPage;
    if (page == 0) {
        // Row 1 refills the tank by setting the load fraction to full and the pellet amount to
        // zero. Row 0, the instruction line, does nothing.
        if (Index == 1) {
            if (Instruments != nullptr)
                Instruments->SetLoadFraction(1.0F);
            PelletAmount = 0;
            ShowMessageFmt("%s", T("Tank Refilled"));
        } else if (Index >= fiMassRate && Index <= fiVolumeRate) {
            ShowFlowValueList(static_cast<uint8_t>(Index));
        }
        return;
    }
    // An out-of-range index changes nothing, but the menu is still redrawn.
    if (Index >= 0 && static_cast<size_t>(Index) < ValueListValues.size()) {
        SetFlowValue(page, ValueListValues[static_cast<size_t>(Index)]);
        PelletSettings(); // the controller's targets follow the rates
    }
    FlowMenuPage = page; // the menu comes back with the item chosen
    ShowFlowSettings();
}

void TFormFlight_Bag::ShowFlowValueList(uint8_t Item) {
    const TCockpitSettings& s = Settings;
    // whole rounds each value before formatting it; real passes the double through unchanged.
    auto whole = [](const char* format) {
        return [format](double v) { return Format(format, Whole(v)); };
    };
    auto real = [](const char* format) { return [format](double v) { return Format(format, v); }; };
    // Every list here passes Mark as false, so the nearest value is selected but not starred. The
    // lists have 100 values for mass, volume and SPOT rate, 111 for the no-GPS speed and 31 for
    // density.
    switch (Item) {
    case fiMassRate:
        ShowValueList(T("Mass Flow Rate"), Steps(10, 1000, 10), whole("%D kg/hectare"),
                      s.FLOWRATE_SELECTED, false);
        break;
    case fiSpotRate:
        ShowValueList(T("SPOT Flow Rate"), Steps(0.1, 10, 0.1), real("%.1f kg/second"),
                      s.SPOT_FLOW_KG_PER_SECOND, false);
        break;
    case fiNoGpsSpeed:
        ShowValueList(T("Fixed Speed equivalent for NO GPS"), Steps(10, 120, 1), whole("%D knots"),
                      s.NO_GPS_FLOW_SPEED, false);
        break;
    case fiDensity:
        ShowValueList(T("Volume Density of Material"), Steps(0.5, 2, 0.05), real("%.2F kg/litre"),
                      s.FLOW_VOLUME_DENSITY, false);
        break;
    default: // fiVolumeRate
        // This list is in litres per hectare, so the current mass rate is divided by the density
        // to find the nearest row; SetFlowValue multiplies back.
        ShowValueList(T("Flow Rate"), Steps(10, 1000, 10), whole("%D litres/hectare"),
                      s.FLOWRATE_SELECTED / s.FLOW_VOLUME_DENSITY, false);
        break;
    }
    // Set after the list is shown, so FlowSettingChosen reads the next selection as a value for
    // this item.
    FlowMenuPage = Item;
}

void TFormFlight_Bag::SetFlowValue(uint8_t Item, double Value) {
    TCockpitSettings& s = Settings;
    switch (Item) {
    case fiMassRate:
    case fiVolumeRate:
        // Only the mass rate is stored, and a volume choice is converted with the current density:
        // 200 litres per hectare at 1.5 kg per litre stores 300. Changing the density later keeps
        // the mass rate and changes the volume rate shown.
        s.FLOWRATE_SELECTED = Item == fiMassRate ? Value : Value * s.FLOW_VOLUME_DENSITY;
        // Each setting is saved through a pointer to its field together with a type tag matching
        // that field.
        SaveSetting("FLOWRATE_SELECTED", &s.FLOWRATE_SELECTED, stReal);
        break;
    case fiSpotRate:
        s.SPOT_FLOW_KG_PER_SECOND = Value;
        SaveSetting("SPOT_FLOW_KG_PER_SECOND", &s.SPOT_FLOW_KG_PER_SECOND, stReal);
        break;
    case fiNoGpsSpeed:
        // Rounded because the field is saved as an integer.
        s.NO_GPS_FLOW_SPEED = Whole(Value);
        SaveSetting("NO_GPS_FLOW_SPEED", &s.NO_GPS_FLOW_SPEED, stInteger);
        break;
    case fiDensity:
        s.FLOW_VOLUME_DENSITY = Value;
        SaveSetting("FLOW_VOLUME_DENSITY", &s.FLOW_VOLUME_DENSITY, stReal);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- pilot settings

void TFormFlight_Bag::ApplyNavWindowSet() {
    // Set 2 drops the line bar, leaving two panels. Sets 0, 1 and 3 show all three, and any other
    // value leaves NavWindowPanelIds as it was.
    switch (Settings.NAV_WINDOW_SET) {
    case 2:
        NavWindowPanelIds = PanelSet({pnSwathSide, pnSwath});
        break;
    case 0:
    case 1:
    case 3:
        NavWindowPanelIds = PanelSet({pnLineBar, pnSwathSide, pnSwath});
        break;
    default:
        break;
    }
}

void TFormFlight_Bag::ShowPilotSettings() {
    const TCockpitSettings& s = Settings;
    // Only the label is translated; the formatted value is appended as is.
    auto value = [](const char* what, const std::string& shown) {
        return T(what) + ": " + shown + " ->";
    };
    std::vector<std::string> items;
    // Labels are built in PilotMenuOrder so that row i matches the code at position i of
    // PilotItemCodes. Every code in the order needs a case here, or later rows would no longer
    // line up with their codes.
    for (int32_t code : PilotMenuOrder) {
        switch (code) {
        case piCancel:
            items.push_back(T("Cancel"));
            break;
        case piUnits:
            items.push_back(T("Change Units used"));
            break;
        case piNavWindows:
            items.push_back(T("Select Nav Windows and Order -->"));
            break;
        case piMaxPixels:
            items.push_back(
                value("Largest Swath on Job Bar", Format("%d pixels", s.MAX_PIXELS_PER_SWATH)));
            break;
        case piMinPixels:
            items.push_back(
                value("Smallest Swath on Job Bar", Format("%d pixels", s.MIN_PIXELS_PER_SWATH)));
            break;
        case piFieldBounds:
            items.push_back(T("Toggle Drawing Field Bounds"));
            break;
        case piRoadway:
            items.push_back(T("Toggle Special Roadway Display"));
            break;
        case piPylons:
            items.push_back(T("Toggle Using Pylons"));
            break;
        case piRoadlineWidth:
            items.push_back(value("Roadline Width", Format("%d pixels", s.ROADLINE_WIDTH)));
            break;
        case piRoadwayWidth:
            items.push_back(value("Roadway Width", Format("%D m", Whole(s.WIDTH_OF_ROADWAY))));
            break;
        case piStartMultiplier:
            items.push_back(value("Start Track Multiplier",
                                  Format("%.1f", s.START_ROADWAY_FORWARD_MULTIPLIER)));
            break;
        case piMultiplier:
            items.push_back(
                value("Track Multiplier", Format("%D", Whole(s.ROADWAY_FORWARD_MULTIPLIER))));
            break;
        // The angle is stored as a sine and shown in degrees: a stored 0.0872 gives asin × 180 /
        // Pi ≈ 5.0, shown as 5 degrees.
        case piRoadAngle:
            items.push_back(value(
                "Maximum Road Angle",
                Format("%D degrees", Whole(std::asin(s.MAXIMUM_OFFSET_ROADWAY_SIN) * 180 / Pi))));
            break;
        case piRoadFraction:
            items.push_back(
                value("Maximum Road Fraction", Format("%.1f", s.MAX_ROADWIDTH_FRACTION)));
            break;
        case piTicklers:
            items.push_back(T("Toggle Ticklers"));
            break;
        case piAutoAdvance:
            items.push_back(T("Auto Advance Swath"));
            break;
        case piAngleSensitivity:
            items.push_back(
                value("Angle Sensitivity", Format("%d", s.CURRENT_ANGLE_SENSITIVITY_INDEX)));
            break;
        case piSprayLogic:
            items.push_back(T("Change Spray Logic"));
            break;
        default:
            break;
        }
    }
    PilotItemCodes.assign(std::begin(PilotMenuOrder), std::end(PilotMenuOrder));
    int selected = 0;
    // Highlights the row whose code is in ListSubMode, the setting just edited. If none matches,
    // row 0 (Cancel) stays selected.
    for (size_t i = 0; i < PilotItemCodes.size(); ++i)
        if (PilotItemCodes[i] == ListSubMode)
            selected = static_cast<int>(i);
    ShowSettingsList();
    SharedList().SetCaption(T("Pilot Settings") + ":");
    FillSharedList(items, selected);
    // Cleared after drawing so the next selection is taken as a menu choice.
    ListSubMode = 0;
    ListMode = lmPilot;
}

void TFormFlight_Bag::PilotSettingChosen(int Index) {
    // 0 while the menu shows; the code of the open setting while its value list shows.
    const int32_t page = ListSubMode;
    if (page == 0) {
        if (Index >= 0 && static_cast<size_t>(Index) < PilotItemCodes.size())
            PilotItemChosen(PilotItemCodes[static_cast<size_t>(Index)]);
        return;
    }
    if (Index >= 0 && static_cast<size_t>(Index) < ValueListValues.size())
        SetPilotValue(page, ValueListValues[static_cast<size_t>(Index)]);
    // Restores the code so ShowPilotSettings highlights the edited row, which then clears it
    // again.
    ListSubMode = static_cast<uint8_t>(page);
    ShowPilotSettings();
}

void TFormFlight_Bag::PilotItemChosen(int32_t Code) {
    TCockpitSettings& s = Settings;
    // A toggle flips and saves the flag at once, then redraws the menu with the same row selected;
    // it never opens a value list.
    auto toggle = [&](const char* key, bool& flag) {
        flag = !flag;
        SaveSetting(key, &flag, stBoolean);
        ListSubMode = Code;
        ShowPilotSettings();
    };
    auto list = [&](const char* caption, std::vector<double> values, const char* format,
                    double current) {
        // A format without an 'f' is treated as whole-number, so the value is rounded with Whole
        // first; "%.1f" formats the double directly.
        const bool whole = std::string(format).find('f') == std::string::npos;
        ShowValueList(
            T(caption), values,
            [format, whole](double v) {
                return whole ? Format(format, Whole(v)) : Format(format, v);
            },
            current, true);
        // Set after the list is shown, so PilotSettingChosen treats the next selection as a value
        // for Code.
        ListSubMode = static_cast<uint8_t>(Code);
    };
    switch (Code) {
    case piCancel:
        HandleStatsRequest();
        return;
    case piUnits:
        // ListSubMode is 0 here because ShowPilotSettings cleared it, so the units menu opens on
        // Cancel.
        ShowUnitsSettings();
        return;
    case piFieldBounds:
        return toggle("DRAWING_PERSISTANT_LAYER", s.DRAWING_PERSISTANT_LAYER);
    case piRoadway:
        return toggle("NEW_ROADWAY_ON", s.NEW_ROADWAY_ON);
    case piPylons:
        return toggle("USING_PYLONS", s.USING_PYLONS);
    case piTicklers:
        return toggle("TICKLER_ENABLED", s.TICKLER_ENABLED);
    case piAutoAdvance:
        return toggle("AUTO_ADVANCE_ENABLED", s.AUTO_ADVANCE_ENABLED);
    case piSprayLogic:
        // The controller gets the negation of the setting before toggle flips it, so both end with
        // the same new value. Without a button loader or controller, only the setting changes.
        if (ButtonLoader != nullptr && ButtonLoader->LptCtrl() != nullptr)
            ButtonLoader->LptCtrl()->SprayLogicIsInverted = !s.SPRAY_SWITCH_LOGIC_IS_INVERTED;
        return toggle("SPRAY_SWITCH_LOGIC_IS_INVERTED", s.SPRAY_SWITCH_LOGIC_IS_INVERTED);
    case piNavWindows:
        // Offers sets 0 to 3, the range ApplyNavWindowSet handles.
        return list("Select Nav Windows and Order -->", Steps(0, 3, 1), "Nav Window Set %d",
                    s.NAV_WINDOW_SET);
    case piMaxPixels:
        return list("Largest Swath on Job Bar", Steps(10, 100, 5), "%d pixels",
                    s.MAX_PIXELS_PER_SWATH);
    case piMinPixels:
        return list("Smallest Swath on Job Bar", Steps(2, 50, 2), "%d pixels",
                    s.MIN_PIXELS_PER_SWATH);
    case piRoadlineWidth:
        return list("Roadline Width", Steps(3, 7, 2), "%d pixels", s.ROADLINE_WIDTH);
    case piRoadwayWidth:
        return list("Roadway Width", Steps(2, 20, 1), "%D m", s.WIDTH_OF_ROADWAY);
    case piStartMultiplier:
        return list("Start Track Multiplier", Steps(1, 5, 0.5), "%.1f",
                    s.START_ROADWAY_FORWARD_MULTIPLIER);
    case piMultiplier:
        return list("Track Multiplier", Steps(1, 15, 1), "%D", s.ROADWAY_FORWARD_MULTIPLIER);
    case piRoadAngle:
        // The current angle is turned from the stored sine into degrees; SetPilotValue turns the
        // chosen degrees back into a sine.
        return list("Maximum Road Angle", Steps(1, 8, 1), "%D degrees",
                    std::asin(s.MAXIMUM_OFFSET_ROADWAY_SIN) * 180 / Pi);
    case piRoadFraction:
        return list("Maximum Road Fraction", Steps(0.2, 2, 0.1), "%.1f", s.MAX_ROADWIDTH_FRACTION);
    case piAngleSensitivity:
        return list("Angle Sensitivity", Steps(0, 9, 1), "%d", s.CURRENT_ANGLE_SENSITIVITY_INDEX);
    default:
        return;
    }
}

void TFormFlight_Bag::SetPilotValue(int32_t Code, double Value) {
    TCockpitSettings& s = Settings;
    auto whole = [&](const char* key, int32_t& field) {
        // Rounds the chosen double into the integer field before saving.
        field = Whole(Value);
        SaveSetting(key, &field, stInteger);
    };
    auto real = [&](const char* key, double& field, double value) {
        field = value;
        SaveSetting(key, &field, stReal);
    };
    switch (Code) {
    case piNavWindows:
        whole("NAV_WINDOW_SET", s.NAV_WINDOW_SET);
        // Applied at once so the panel set follows the new value.
        ApplyNavWindowSet();
        break;
    case piMaxPixels:
        whole("MAX_PIXELS_PER_SWATH", s.MAX_PIXELS_PER_SWATH);
        break;
    case piMinPixels:
        whole("MIN_PIXELS_PER_SWATH", s.MIN_PIXELS_PER_SWATH);
        break;
    case piRoadlineWidth:
        whole("ROADLINE_WIDTH", s.ROADLINE_WIDTH);
        break;
    case piRoadwayWidth:
        real("WIDTH_OF_ROADWAY", s.WIDTH_OF_ROADWAY, Value);
        break;
    // Choosing 4.5 while the track multiplier is 3 stores 3.
    case piStartMultiplier:
        // The start of a track never looks further ahead than the rest of it.
        real("START_ROADWAY_FORWARD_MULTIPLIER", s.START_ROADWAY_FORWARD_MULTIPLIER,
             std::min(Value, s.ROADWAY_FORWARD_MULTIPLIER));
        break;
    case piMultiplier:
        real("ROADWAY_FORWARD_MULTIPLIER", s.ROADWAY_FORWARD_MULTIPLIER, Value);
        // Lowering the track multiplier below the start multiplier pulls the start down with it.
        // Choosing 2 with a start of 3.5 stores 2 for both, so the start stays no greater than the
        // track.
        if (s.START_ROADWAY_FORWARD_MULTIPLIER > Value)
            real("START_ROADWAY_FORWARD_MULTIPLIER", s.START_ROADWAY_FORWARD_MULTIPLIER, Value);
        break;
    case piRoadAngle:
        // Stores the sine of the chosen angle: 5 degrees becomes sin(0.0873) ≈ 0.0872.
        real("MAXIMUM_OFFSET_ROADWAY_SIN", s.MAXIMUM_OFFSET_ROADWAY_SIN,
             std::sin(Value * Pi / 180));
        break;
    case piRoadFraction:
        real("MAX_ROADWIDTH_FRACTION", s.MAX_ROADWIDTH_FRACTION, Value);
        break;
    case piAngleSensitivity:
        whole("CURRENT_ANGLE_SENSITIVITY_INDEX", s.CURRENT_ANGLE_SENSITIVITY_INDEX);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- display units

void TFormFlight_Bag::ApplyDisplayUnits() {
    // Nothing is applied without instruments, and the converter and point navigation are each
    // skipped when absent.
    if (Instruments == nullptr)
        return;
    const TBagConstants& k = BagConstants();
    if (Instruments->Converter != nullptr) {
        // The same length unit index feeds both the converter and point navigation, each of which
        // casts it to its own type.
        Instruments->Converter->LengthUnit = static_cast<uint8_t>(k.CHOSEN_UNITS);
        Instruments->Converter->AreaUnit = static_cast<uint8_t>(k.CHOSEN_AREA_UNITS);
    }
    if (Instruments->PointNav != nullptr) {
        Instruments->PointNav->LengthUnits = static_cast<TLengthUnits>(k.CHOSEN_UNITS);
        Instruments->PointNav->SpeedUnits = static_cast<TSpeedUnits>(k.SPEED_UNITS_FOR_NAVINST);
    }
}

void TFormFlight_Bag::ShowUnitsSettings() {
    ShowSettingsList();
    SharedList().SetCaption(T("Displayed Units Settings:"));
    FillSharedList({T("Cancel"), T("Length Units"), T("Area Units"), T("Speed Units")},
                   ListSubMode <= 3 ? ListSubMode : 0);
    ListSubMode = 0;
    ListMode = lmUnits;
}

void TFormFlight_Bag::UnitsSettingChosen(int Index) {
    TBagConstants& k = BagConstants();
    struct TPage {
        const char* Key;
        int32_t* Value;
        std::vector<const char*> Names;
    };
    // Entry i serves units menu row i + 1: length, area and speed, each with its save key, its
    // stored index and its unit names.
    const TPage pages[] = {
        {"CHOSEN_UNITS", &k.CHOSEN_UNITS, {LengthUnitNames.begin(), LengthUnitNames.end()}},
        {"CHOSEN_AREA_UNITS", &k.CHOSEN_AREA_UNITS, {AreaUnitNames.begin(), AreaUnitNames.end()}},
        {"SPEED_UNITS_FOR_NAVINST",
         &k.SPEED_UNITS_FOR_NAVINST,
         {SpeedUnitNames.begin(), SpeedUnitNames.end()}},
    };
    // 0 means the units menu is showing; 1 to 3 mean that row's unit list is open.
    const uint8_t page = ListSubMode;
    if (page == 0) {
        if (Index == 0) {
            // Cancel returns to the pilot settings with the Units row selected.
            ListSubMode = static_cast<uint8_t>(piUnits);
            ShowPilotSettings();
        } else if (Index >= 1 && Index <= 3) {
            const TPage& p = pages[Index - 1];
            std::vector<std::string> names;
            for (const char* name : p.Names)
                names.push_back(T(name));
            SharedList().SetCaption(T(Index == 1   ? "Length Units"
                                      : Index == 2 ? "Area Units"
                                                   : "Speed Units"));
            // The stored index is clamped into the list, so a stored 7 with three names selects
            // the last row.
            FillSharedList(names, std::clamp(*p.Value, 0, static_cast<int32_t>(names.size()) - 1));
            ListSubMode = static_cast<uint8_t>(Index);
        }
        return;
    }
    // The non-zero page here is the one the branch above stored, 1 to 3, so it indexes pages
    // directly.
    const TPage& p = pages[page - 1];
    // The row index itself becomes the stored unit value; it is saved and applied to the
    // instruments at once.
    if (Index >= 0 && static_cast<size_t>(Index) < p.Names.size()) {
        *p.Value = Index;
        SaveSetting(p.Key, p.Value, stInteger);
        ApplyDisplayUnits();
    }
    // Restores the page so the units menu highlights the row just edited.
    ListSubMode = page;
    ShowUnitsSettings();
}
