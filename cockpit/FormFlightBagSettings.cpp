// The settings menus and value lists on the shared list panel: checklists,
// the laser altimeter's display settings, the service items, the receiver's
// differential source and the moving map's scale. One selection handler serves
// them all; ListMode says which list is shown. Every setting chosen is applied
// at once and written back to the data safe. Also the start-up operations that
// go with them: the menus' settings read back, the translate hook, and the
// backup of the aircraft computer's Windows files onto the card. Main thread
// only.

#include "cockpit/CockpitErrors.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/ErrorLog.h"
#include "core/FileUtils.h"
#include "core/OperatorText.h"
#include "core/TBAGConstantReader.h"
#include "core/TDataModuleAg.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TNovatel4Com.h"
#include "display/MeasurementUnits.h"
#include "display/TListPanel.h"
#include "display/TMap.h"
#include "display/TMapCode.h"
#include "display/TVisPanelHandler.h"
#include "platform/gui/TStrings.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "platform/os/TFileStream.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cmath>

namespace {

// Folder on the card that BackupSpecialFiles copies the Windows files into; ForceDirectories makes
// it on each call, so a missing folder is not an error.
constexpr const char* WindowsBackupFolder = "d:\\windback";

} // namespace

// ---------------------------------------------------------------- start-up

void TFormFlight_Bag::ReadMenuSettings() {
    // With no constant reader, nothing is read and every setting keeps the value it already holds
    // in memory.
    if (ConstantReader == nullptr)
        return;
    // The four laser settings and DIFFERENTIAL_IS_DISABLED are written back when
    // chosen but not read here: a choice lasts until the program ends, and
    // each start begins with the laser shown and the differential on.
    const std::pair<const char*, TSettingRef> settings[] = {
        {"BUTTON_RESET_RECEIVER_ONESHOT", &Settings.BUTTON_RESET_RECEIVER_ONESHOT},
        {"FLOWRATE_SELECTED", &Settings.FLOWRATE_SELECTED},
        {"SPOT_FLOW_KG_PER_SECOND", &Settings.SPOT_FLOW_KG_PER_SECOND},
        {"NO_GPS_FLOW_SPEED", &Settings.NO_GPS_FLOW_SPEED},
        {"FLOW_VOLUME_DENSITY", &Settings.FLOW_VOLUME_DENSITY},
        {"NAV_WINDOW_SET", &Settings.NAV_WINDOW_SET},
        {"MAX_PIXELS_PER_SWATH", &Settings.MAX_PIXELS_PER_SWATH},
        {"MIN_PIXELS_PER_SWATH", &Settings.MIN_PIXELS_PER_SWATH},
        {"DRAWING_PERSISTANT_LAYER", &Settings.DRAWING_PERSISTANT_LAYER},
        {"NEW_ROADWAY_ON", &Settings.NEW_ROADWAY_ON},
        {"USING_PYLONS", &Settings.USING_PYLONS},
        {"ROADLINE_WIDTH", &Settings.ROADLINE_WIDTH},
        {"WIDTH_OF_ROADWAY", &Settings.WIDTH_OF_ROADWAY},
        {"START_ROADWAY_FORWARD_MULTIPLIER", &Settings.START_ROADWAY_FORWARD_MULTIPLIER},
        {"ROADWAY_FORWARD_MULTIPLIER", &Settings.ROADWAY_FORWARD_MULTIPLIER},
        {"MAXIMUM_OFFSET_ROADWAY_SIN", &Settings.MAXIMUM_OFFSET_ROADWAY_SIN},
        {"MAX_ROADWIDTH_FRACTION", &Settings.MAX_ROADWIDTH_FRACTION},
        {"TICKLER_ENABLED", &Settings.TICKLER_ENABLED},
        {"AUTO_ADVANCE_ENABLED", &Settings.AUTO_ADVANCE_ENABLED},
        {"CURRENT_ANGLE_SENSITIVITY_INDEX", &Settings.CURRENT_ANGLE_SENSITIVITY_INDEX},
    };
    // The reader's field name, target pointer and type are shared state, so all three are set
    // again before each ReadConstant. The type follows what the reference holds: a bool gives
    // stBoolean, an int32_t gives stInteger, and anything else is read as stReal.
    for (const auto& [key, value] : settings) {
        ConstantReader->DataFieldName = key;
        ConstantReader->DataPtr = value;
        ConstantReader->DataType = value.As<bool>() != nullptr      ? stBoolean
                                   : value.As<int32_t>() != nullptr ? stInteger
                                                                    : stReal;
        ConstantReader->ReadConstant();
    }
    // Runs after the loop so that it works on the values just read rather than on the ones held
    // before.
    ApplyNavWindowSet();
}

// The hook is cleared first, so Translate runs without a hook unless the translation table's file
// exists and its rows were fetched.
void TFormFlight_Bag::InstallTranslateHook() {
    TSkyrowGlobals& g = Globals();
    g.TranslateHook = nullptr;
    TDataModuleAg* dm = DataModuleAg;
    if (dm == nullptr || dm->TableTranslation == nullptr)
        return;
    // The table's file is its database folder joined to its table name by a backslash.
    const std::string file =
        dm->TableTranslation->DatabaseName() + "\\" + dm->TableTranslation->TableName();
    if (!FileExists(file) || !dm->FetchTranslations())
        return;
    // The hook keeps the data module pointer and uses it on every call, so the module must outlive
    // the hook. The context is cut to eight bits before the lookup.
    g.TranslateHook = [dm](int32_t context, const std::string& text, std::string& result) {
        dm->LookupTranslation(static_cast<uint8_t>(context), text, result);
    };
}

// The three files are copied in turn inside one try, so a failure on any file also skips the files
// after it.
void TFormFlight_Bag::BackupSpecialFiles() {
    // A failed copy is logged and the start-up goes on: the cockpit must not
    // stay half started for the sake of a backup of the machine's own files.
    try {
        ForceDirectories(WindowsBackupFolder);
        // The message is shown before the copying starts, so it stays on screen while the copies
        // run.
        ShowMessageFmt("%s", Translate(0, "Backing Up Special Files"));
        for (const char* name : {"system.ini", "user.dat", "system.dat"}) {
            const std::string source = std::string("c:\\windows\\") + name;
            const std::string target = std::string(WindowsBackupFolder) + "\\" + name;
            CopyFileByBlocks(source, target);
            // The date is copied after the content, so the copy carries the source's timestamp
            // instead of the time it was written.
            CopyFileDate(source, target);
        }
    } catch (const std::exception& e) {
        LogException(nullptr, std::string(e.what()) + ":BackupSpecialFiles");
    }
}

// ---------------------------------------------------------------- the selection handler

void TFormFlight_Bag::SettingChosen(TObject*, int Index) {
    // ListMode decides which list the index belongs to; each list mode hands the index to its own
    // handler.
    switch (ListMode) {
    case lmStats:
        // Out-of-range indexes and items without an action are ignored.
        if (Index >= 0 && static_cast<size_t>(Index) < StatusItems.size() &&
            StatusItems[Index].ItemAction) {
            // A copy: the action may rebuild the items.
            const std::function<void()> action = StatusItems[Index].ItemAction;
            action();
        }
        break;
    // The shown name may carry the '>' done mark; ShowChecklist strips it. The mode and the
    // remembered index change only when the checklist could be shown.
    case lmChecklistFiles:
        if (Index >= 0 && Index < SharedList().GetItems().Count() &&
            ShowChecklist(SharedList().GetItems()[Index])) {
            ListMode = lmChecklist;
            ChecklistChosen = Index;
        }
        break;
    case lmChecklist:
        ChecklistLineChosen(Index);
        break;
    case lmDifferential:
        DifferentialChosen(Index);
        break;
    case lmService:
        ServiceItemChosen(Index);
        break;
    case lmLaser:
        LaserSettingChosen(Index);
        break;
    case lmFlow:
        FlowSettingChosen(Index);
        break;
    case lmPilot:
        PilotSettingChosen(Index);
        break;
    case lmUnits:
        UnitsSettingChosen(Index);
        break;
    default:
        break; // the other lists have no selection meaning here
    }
}

// ---------------------------------------------------------------- checklists

void TFormFlight_Bag::ShowChecklistMenu() {
    // The count and the mode are reset first, so a folder with no checklists leaves the panel in
    // lmStats with a count of 0.
    ChecklistFileCount = 0;
    ListMode = lmStats;
    const std::string folder = Globals().DataRoot + "\\Checklists";
    std::vector<std::string> files;
    if (DirectoryExists(folder))
        for (const TSearchRec& entry : TFileSearch::List(folder + "\\*.txt", 0))
            files.push_back(entry.Name);
    // ChecklistLineChosen uses this count to decide what happens after the last line of a list.
    ChecklistFileCount = static_cast<int32_t>(files.size());
    if (files.empty()) {
        ShowMessageFmt("%s", Translate(0, "No checklists were found."));
        return;
    }
    // A single checklist skips the menu. ChecklistChosen is not set here; with a count of 1, the
    // last line leaves through the next panel and never reaches the done list.
    if (files.size() == 1) {
        ListMode = ShowChecklist(files[0]) ? lmChecklist : lmStats;
        return;
    }
    // Finished checklists get a '>' prefix. Indexes beyond the current file list are skipped.
    // Example: done {0,1} with files a, b, c gives ">a", ">b", "c", and the selection starts at 2,
    // the entry after the last one finished.
    for (int32_t done : ChecklistsDone)
        if (done >= 0 && static_cast<size_t>(done) < files.size())
            files[done] = ">" + files[done];
    FillSharedList(files, ChecklistsDone.empty() ? 0 : ChecklistsDone.back() + 1);
    ListMode = lmChecklistFiles;
    // Each hint bit in HintsShown is set the first time its hint is shown, so each hint appears
    // only once.
    if ((HintsShown & hsChecklistMenu) == 0) {
        HintsShown |= hsChecklistMenu;
        ShowMessageFmt("%s",
                       Translate(0, "Change window to exit.  Fire button selects a List") + ".");
    }
}

// Name is taken by value because the done mark is removed from it before the path is built.
bool TFormFlight_Bag::ShowChecklist(std::string Name) {
    if (!Name.empty() && Name[0] == '>')
        Name.erase(0, 1);
    const std::string file = Globals().DataRoot + "\\Checklists\\" + Name;
    TStrings lines;
    try {
        TFileStream stream(file, fmOpenRead | fmShareDenyNone);
        // The string is sized to the whole stream and ReadBuffer fills it, so the checklist is
        // read in one piece.
        std::string text(static_cast<size_t>(stream.Size()), '\0');
        stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
        lines.SetText(text);
    } catch (const std::exception&) {
        // A checklist that cannot be read counts as empty.
    }
    // An empty or unreadable file returns false, and the caller keeps its previous list mode.
    if (lines.Count() == 0) {
        ShowMessageFmt("%s", Translate(0, "The selected list was empty.  Change window to exit."));
        return false;
    }
    std::vector<std::string> items;
    for (int i = 0; i < lines.Count(); ++i)
        items.push_back(lines[i]);
    FillSharedList(items, 0);
    if ((HintsShown & hsChecklist) == 0) {
        HintsShown |= hsChecklist;
        ShowMessageFmt("%s", Translate(0, "Use fire button to mark and advance in List, or "
                                          "Window button to abandon."));
    }
    return true;
}

// Index checks use the shared list's own items, which ShowChecklist filled with the checklist's
// lines.
void TFormFlight_Bag::ChecklistLineChosen(int Index) {
    TStrings& items = SharedList().GetItems();
    if (Index < 0 || Index >= items.Count())
        return;
    // The '>' mark is added only once, so choosing a marked line again does not double it.
    if (items[Index].empty() || items[Index][0] != '>')
        items.SetStrings(Index, ">" + items[Index]);
    // Every line except the last only moves the selection down one line.
    if (Index < items.Count() - 1) {
        SharedList().SetSelectedIndex(Index + 1);
        return;
    }
    // With only one checklist there is no menu to go back to, so the panel cycle moves on instead.
    if (ChecklistFileCount == 1) {
        PanelHandler->ShowNextPanel(PanelBit(23));
        return;
    }
    // Erasing before the push keeps each checklist in the list only once, with the latest at the
    // back. ShowChecklistMenu then selects the entry after it.
    std::erase(ChecklistsDone, ChecklistChosen);
    ChecklistsDone.push_back(ChecklistChosen);
    ShowChecklistMenu();
}

// ---------------------------------------------------------------- laser altimeter

bool TFormFlight_Bag::MetricUnits() const {
    // Only a CHOSEN_UNITS value of 1 means metres; every other value shows feet.
    return BagConstants().CHOSEN_UNITS == 1;
}

// The four rows match LaserSettingChosen's indexes 0 to 3 on page 0. Lengths are held in metres
// and converted for display only. In metres, a centre of 7.5 reads ": 7.5 Meters ->"; in feet, the
// value is rounded to a whole number of feet.
void TFormFlight_Bag::ShowLaserSettings() {
    const TCockpitSettings& s = Settings;
    const bool metric = MetricUnits();
    auto length = [&](const char* what, const char* metricFormat, double metres) {
        return metric ? Translate(0, what) + Format(metricFormat, metres) + Translate(0, "Meters") +
                            " ->"
                      : Translate(0, what) +
                            Format(": %D ",
                                   static_cast<int32_t>(std::lround(metres / MetersPerFoot))) +
                            Translate(0, "Feet") + " ->";
    };
    SharedList().SetCaption(Translate(0, "Laser Altimeter Settings"));
    FillSharedList(
        {
            Translate(0, s.LASER_ALTI_HOLD_ENABLED ? "Laser Distance Display ENABLED"
                                                   : "Laser Distance Display DISABLED"),
            length("Laser Distance Center", ": %.1f ", s.LASER_ALTI_HOLD),
            metric ? Translate(0, "Instrument Display Range") +
                         Format(": %D ", static_cast<int32_t>(std::lround(s.LASER_ALTI_RANGE))) +
                         Translate(0, "Meters") + " ->"
                   : length("Instrument Display Range", "", s.LASER_ALTI_RANGE),
            Translate(0, s.LASER_ALTI_DISPLAYED ? "Text of Laser Distance DISPLAYED"
                                                : "Text of Laser Distance NOT DISPLAYED"),
        },
        0);
    // LaserMenuPage tells LaserSettingChosen which of the three laser lists the index belongs to:
    // 0 for this page, 1 for the centre list, 2 for the range list.
    LaserMenuPage = 0;
    ListMode = lmLaser;
}

// The metric list has 32 quarter-metre entries from 2.00 to 9.75 (indexes 0 to 31), then whole
// metres from 10 to 200 (indexes 32 to 222). The feet list runs from 6 to 600 feet, with index =
// feet - 6.
void TFormFlight_Bag::ShowLaserCentreList() {
    const double hold = Settings.LASER_ALTI_HOLD;
    std::vector<std::string> items;
    int selected = 0;
    if (MetricUnits()) {
        for (int i = 0; i < 32; ++i)
            items.push_back(Format("%.2f ", 2.0 + i * 0.25) + Translate(0, "Meters"));
        for (int32_t metres = 10; metres <= 200; ++metres)
            items.push_back(Format("%D ", metres) + Translate(0, "Meters"));
        // Worked values: a centre of 3.5 m gives (3.5 - 2) * 4 = 6, and a centre of 15 m gives 15
        // + 22 = 37, the "15 Meters" row.
        selected = hold < 10.1 ? static_cast<int>(std::lround((hold - 2) * 4))
                               : static_cast<int>(std::lround(hold)) + 22;
    } else {
        for (int32_t feet = 6; feet <= 600; ++feet)
            items.push_back(Format("%D Feet", feet));
        selected = static_cast<int>(std::lround(hold / MetersPerFoot)) - 6;
    }
    SharedList().SetCaption(Translate(0, "Laser Altimeter Center Value"));
    FillSharedList(items, selected);
    LaserMenuPage = 1;
}

void TFormFlight_Bag::ShowLaserRangeList() {
    const double range = Settings.LASER_ALTI_RANGE;
    const bool metric = MetricUnits();
    std::vector<std::string> items;
    for (int32_t i = 1; i <= 50; ++i)
        items.push_back(Format("%D ", metric ? 2 * i : 5 * i) +
                        Translate(0, metric ? "Meters" : "Feet"));
    // The range list steps by 2 m or 5 ft from index 0. Example: a range of 20 m gives 20 * 0.5 -
    // 1 = 9, the "20 Meters" row.
    const int selected = metric ? static_cast<int>(std::lround(range * 0.5)) - 1
                                : static_cast<int>(std::lround(range / (MetersPerFoot * 5))) - 1;
    SharedList().SetCaption(Translate(0, "Laser Altimeter Display Range"));
    FillSharedList(items, selected);
    LaserMenuPage = 2;
}

// Page 0 toggles a setting or opens a value list; pages 1 and 2 store the chosen value and return
// to page 0.
void TFormFlight_Bag::LaserSettingChosen(int Index) {
    TCockpitSettings& s = Settings;
    const bool metric = MetricUnits();
    switch (LaserMenuPage) {
    case 0:
        if (Index == 0) {
            // The new state is saved, and the laser is started again so the change takes effect at
            // once.
            s.LASER_ALTI_HOLD_ENABLED = !s.LASER_ALTI_HOLD_ENABLED;
            SaveSetting("LASER_ALTI_HOLD_ENABLED", &s.LASER_ALTI_HOLD_ENABLED, stBoolean);
            StartAltitudeLaser();
            ShowLaserSettings();
        } else if (Index == 1) {
            ShowLaserCentreList();
        } else if (Index == 2) {
            ShowLaserRangeList();
        } else if (Index == 3) {
            s.LASER_ALTI_DISPLAYED = !s.LASER_ALTI_DISPLAYED;
            SaveSetting("LASER_ALTI_DISPLAYED", &s.LASER_ALTI_DISPLAYED, stBoolean);
            ShowLaserSettings();
            // ShowLaserSettings selects row 0, so the toggled row is selected again afterwards.
            SharedList().SetSelectedIndex(3);
        }
        break;
    case 1:
        // With no selection (a negative index), the stored value is kept, but the list still
        // returns to page 0.
        if (Index >= 0) {
            // The inverse of ShowLaserCentreList's index: metric index 6 gives 3.5 m and index 37
            // gives 15 m; feet index 94 gives 100 feet, stored in metres.
            s.LASER_ALTI_HOLD =
                metric ? (Index > 31 ? Index - 22 : Index * 0.25 + 2) : (Index + 6) * MetersPerFoot;
            SaveSetting("LASER_ALTI_HOLD", &s.LASER_ALTI_HOLD, stReal);
        }
        ShowLaserSettings();
        break;
    case 2:
        if (Index >= 0) {
            // Index 9 gives 20 m in metric, or 50 feet stored in metres.
            s.LASER_ALTI_RANGE = metric ? (Index + 1) * 2.0 : (Index + 1) * 5 * MetersPerFoot;
            SaveSetting("LASER_ALTI_RANGE", &s.LASER_ALTI_RANGE, stReal);
        }
        ShowLaserSettings();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- service items

void TFormFlight_Bag::ShowServiceItems() {
    // The row order must match ServiceItemChosen: 0 is Cancel, 1 is the receiver reset, 2 saves
    // diagnostics.
    SharedList().SetCaption(Translate(0, "Service Items") + ":");
    FillSharedList({Translate(0, "Cancel"), Translate(0, "Reset Receiver"),
                    Translate(0, "Save Diagnostics Information")},
                   0);
    ListMode = lmService;
}

// Both the reset and the save write diagnostics first. The reset then asks for confirmation
// through the choice message instead of going back to the stats list.
void TFormFlight_Bag::ServiceItemChosen(int Index) {
    switch (Index) {
    case 0:
        HandleStatsRequest();
        break;
    case 1:
        SaveDiagnostics();
        ChoiceMode = cmResetReceiver;
        ShowChoiceMessage();
        break;
    case 2:
        SaveDiagnostics();
        HandleStatsRequest();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- differential source

void TFormFlight_Bag::ShowDifferentialList() {
    // The order is fixed: 0 is no differential, 1 is WAAS, 2 to 5 are CDGPS beams 0 to 3, and 6 to
    // 13 are Omnistar regions 0 to 7. ShowDifferentialList and DifferentialChosen convert between
    // index and beam by these offsets.
    static const char* const Sources[] = {"NO Differential (not recommended!)",
                                          "Standard WAAS",
                                          "CDGPS East",
                                          "CDGPS East Central",
                                          "CDGPS West Central",
                                          "CDGPS West",
                                          "Omnistar Eastern US",
                                          "Omnistar Central US",
                                          "Omnistar Western US",
                                          "Omnistar North, Central, South America",
                                          "Omnistar Asia, Pacific Islands",
                                          "Omnistar Africa",
                                          "Omnistar East Africa, Middle East",
                                          "Omnistar Australia, Far East"};
    ListMode = lmStats;
    const TBagConstants& k = BagConstants();
    // A receiver that reports its channel configurations is offered only the
    // satellite-based choices.
    const size_t count = ChannelConfigKnown ? 2 : std::size(Sources);
    // Worked choice: disabled gives 0; Omnistar with DEFAULT_OMNISTAR 2 gives row 8; CDGPS beam 1
    // gives row 3; otherwise WAAS, row 1. With the channel configuration known, only rows 0 and 1
    // can be chosen.
    int selected = 1;
    if (Settings.DIFFERENTIAL_IS_DISABLED)
        selected = 0;
    else if (!ChannelConfigKnown && k.USING_OMNISTAR)
        selected = k.DEFAULT_OMNISTAR + 6;
    else if (!ChannelConfigKnown && k.DEFAULT_CDGPS >= 0)
        selected = k.DEFAULT_CDGPS + 2;
    FillSharedList(std::vector<std::string>(Sources, Sources + count), selected);
    ListMode = lmDifferential;
}

// The setting is saved and also passed to the receiver link when one exists.
void TFormFlight_Bag::SetDifferentialDisabled(bool Disabled) {
    Settings.DIFFERENTIAL_IS_DISABLED = Disabled;
    SaveSetting("DIFFERENTIAL_IS_DISABLED", &Settings.DIFFERENTIAL_IS_DISABLED, stBoolean);
    if (TGeneralCom* link = ReceiverCom())
        link->SatDiffDisabled = Disabled;
}

void TFormFlight_Bag::DifferentialChosen(int Index) {
    TBagConstants& k = BagConstants();
    // No L-band service: standard WAAS, or no differential at all.
    auto satelliteOnly = [&](bool disabled) {
        k.DEFAULT_CDGPS = -1;
        k.USING_OMNISTAR = false;
        SaveSetting("DEFAULT_CDGPS", &k.DEFAULT_CDGPS, stInteger);
        SaveSetting("USING_OMNISTAR", &k.USING_OMNISTAR, stBoolean);
        SetDifferentialDisabled(disabled);
    };
    // A negative index means nothing was chosen, so no setting changes and no message is shown.
    if (Index < 0)
        return;
    // With two rows, row 0 turns the differential off and row 1 turns it on. Nothing is written
    // when the choice matches the current state.
    if (ChannelConfigKnown) {
        if ((Index == 0) != Settings.DIFFERENTIAL_IS_DISABLED)
            satelliteOnly(Index == 0);
    } else {
        if (Index <= 1) {
            satelliteOnly(Index == 0);
        } else {
            SetDifferentialDisabled(false);
            // Example: row 3 gives CDGPS beam 1, and row 8 gives Omnistar region 2.
            const int32_t beam = Index - 2;
            TNovatel4Com* link = Novatel4Com();
            if (beam <= 3) {
                k.USING_OMNISTAR = false;
                k.DEFAULT_CDGPS = beam;
                SaveSetting("USING_OMNISTAR", &k.USING_OMNISTAR, stBoolean);
                SaveSetting("DEFAULT_CDGPS", &k.DEFAULT_CDGPS, stInteger);
                ShowMessageFmt("%s", Translate(0, "Selecting CDGPS Station"));
                // Without a Novatel link, the choice is still saved and only the receiver command
                // is skipped.
                if (link != nullptr)
                    link->SetCdgpsBeam(static_cast<uint8_t>(beam));
            } else {
                k.USING_OMNISTAR = true;
                k.DEFAULT_OMNISTAR = Index - 6;
                SaveSetting("USING_OMNISTAR", &k.USING_OMNISTAR, stBoolean);
                SaveSetting("DEFAULT_OMNISTAR", &k.DEFAULT_OMNISTAR, stInteger);
                ShowMessageFmt("%s", Translate(0, "Selecting Omnistar Station"));
                if (link != nullptr)
                    link->SetOmnistarBeam(static_cast<uint8_t>(k.DEFAULT_OMNISTAR));
            }
        }
        ShowPadPage();
    }
    // Every choice, including an unchanged one, ends with the restart notice and the stats list.
    ShowMessageFmt("%s", Translate(0, "Changes will take place on RESTART of system"));
    HandleStatsRequest();
}

// ---------------------------------------------------------------- map scales

void TFormFlight_Bag::ShowMapScaleList(const std::string& Caption) {
    // This replaces the shared list's selection handler, so a choice here goes to MapScaleChosen
    // and not to SettingChosen.
    TListPanel& list = SharedList();
    list.OnSelectItem = [this](TObject* sender, int index) { MapScaleChosen(sender, index); };
    std::vector<std::string> items{Translate(0, "Cancel")};
    for (int scale = 0; scale <= MaxMapScaleIndex; ++scale)
        items.push_back(Format("%d", scale));
    list.SetCaption(Caption);
    // Row 0 is Cancel, so scale n sits on row n + 1. Example: MapScaleIndex 3 selects row 4.
    FillSharedList(items, MapScaleIndex + 1);
    ShowOnly(pnMapScales);
}

void TFormFlight_Bag::MapScaleChosen(TObject*, int Index) {
    // The panel cycle is restored first, so Cancel and out-of-range rows also return to it.
    SetCycle(MapScaleReturnIds);
    if (Index <= 0 || Index > MaxMapScaleIndex + 1)
        return; // "Cancel" keeps the scale
    // Row 4 gives scale 3. The index is stored even when no map panel exists to take it.
    MapScaleIndex = Index - 1;
    if (TMapCode* map = MapCode(); map != nullptr && map->MapPanel != nullptr)
        map->MapPanel->SetScale(static_cast<TMapScales>(MapScaleIndex));
}
