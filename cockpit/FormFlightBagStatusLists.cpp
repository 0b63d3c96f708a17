// The statistics list, the pilot's way to the state of the system and to the
// maintenance menus: one line per status item, most of them opening a further
// list on the shared list panel. Its texts show the state at the moment it is
// built; they are not refreshed while it is shown. Main thread only.

#include "cockpit/CockpitErrors.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TCoordConvert.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TNovatel4Com.h"
#include "display/TListPanel.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"
#include "platform/rtl/Format.h"

namespace {

// Upper limits used by AddStatusItem; longer titles and texts are cut, shorter ones are kept
// whole.
constexpr size_t ItemTitleLength = 40;
constexpr size_t ItemTextLength = 80;

// Translation with context 0, the same context the other cockpit texts use.
std::string Tr(const char* text) {
    return Translate(0, text);
}

// Values 0 to 2 have their own text; every other value, 3 and above, reads as RTK. The caller
// translates the returned English.
const char* ServiceText(uint8_t gpsStatus) {
    switch (gpsStatus) {
    case 0:
        return "No GPS Service Available at present";
    case 1:
        return "Running Stand-Alone GPS Service";
    case 2:
        return "Running Differential GPS Service";
    default:
        return "Running RTK Differential Service";
    }
}

} // namespace

// Throws EMainFormError when the panel is missing; the list builders below rely on their callers'
// try blocks to turn it into the form's error.
TListPanel& TFormFlight_Bag::SharedList() const {
    if (ListPanel == nullptr)
        throw EMainFormError("The list panel does not exist");
    return *ListPanel;
}

// Clears the memo strings as well as the items, so that descriptions of an earlier list do not sit
// beside the new lines; then it adds each item in order and selects Selected.
void TFormFlight_Bag::FillSharedList(const std::vector<std::string>& Items, int Selected) {
    TListPanel& list = SharedList();
    list.Clear();
    list.MemoStringsList().clear(); // no descriptions of an earlier list
    for (const std::string& item : Items)
        list.GetItems().Add(item);
    list.SetSelectedIndex(Selected);
}

// Builds the items, routes picks to SettingChosen, fills the shared list with the item texts and
// shows the stats panel. Any exception, including a missing list panel, is re-raised as
// EMainFormError tagged with the method name.
void TFormFlight_Bag::HandleStatsRequest() {
    try {
        if (!BuildStatusItems())
            return;
        TListPanel& list = SharedList();
        // Replaces whatever handler an earlier list on the shared panel had installed, so picks
        // here reach SettingChosen.
        list.OnSelectItem = [this](TObject* sender, int index) { SettingChosen(sender, index); };
        list.SetCaption(Tr("Job Statistics"));
        FillSharedList(StatusItemTexts, 0);
        PanelHandler->ShowPanel(pnStats);
        // Without a Novatel link, the list is shown without asking for these reports.
        if (TNovatel4Com* link = Novatel4Com()) {
            // Their answers are written to the report files while the list is shown.
            link->RequestLBandStatus();
            link->RequestReceiverStatus();
        }
    } catch (...) {
        ReRaise<EMainFormError>("HandleStatsRequest");
    }
}

// Cuts Title to 40 and Text to 80 characters, so a 95-character text keeps its first 80. A null
// Action marks a line that shows information only.
void TFormFlight_Bag::AddStatusItem(const std::string& Title, const std::string& Text,
                                    std::function<void()> Action) {
    StatusItems.push_back(
        {Title.substr(0, ItemTitleLength), Text.substr(0, ItemTextLength), std::move(Action)});
}

// Rebuilds both vectors from scratch and resets ListMode, so the index of a picked line is also
// the index of its TStatusItem. Fixed lines come first, then the optional laser, flow and receiver
// lines. The checklist hint bits are cleared so those hints can show again.
bool TFormFlight_Bag::BuildStatusItems() {
    TSkyrowGlobals& g = Globals();
    HintsShown &= static_cast<uint8_t>(~(hsChecklist | hsChecklistMenu));
    StatusItems.clear();
    StatusItemTexts.clear();
    ListMode = 0;

    TGPSClock* clock = g.GPSClock;
    // A value of -1 or less from GetPreciseMilliseconds, or a missing clock, is shown as the timer
    // not enabled.
    const bool precise = clock != nullptr && clock->GetPreciseMilliseconds() > -1;
    AddStatusItem(Tr("PercisionTimer"), Tr("HPT is") + (precise ? " enabled" : " not enabled"),
                  nullptr);
    AddStatusItem(Tr("Checklists"), Tr("Run Checklists") + " ->", [this] { ShowChecklistMenu(); });
    if (AltitudeLaserOn) {
        std::string text;
        if (Settings.LASER_ALTI_HOLD_ENABLED) {
            TCoordConvert own;
            own.LengthUnit = static_cast<uint8_t>(BagConstants().CHOSEN_UNITS);
            // The instruments' converter is preferred; otherwise a local one set to the chosen
            // units formats the distance. The reference stays valid because own lives until the
            // end of this block.
            const TCoordConvert& converter =
                Instruments != nullptr && Instruments->Converter != nullptr
                    ? *Instruments->Converter
                    : own;
            converter.FormatLength(Tr("Laser Distance Center at ") + "%.1f", text,
                                   Settings.LASER_ALTI_HOLD);
        } else {
            text = Tr("Laser Distance DISABLED") + " ->";
        }
        AddStatusItem(Tr("Altitude Over Ground"), text, [this] { ShowLaserSettings(); });
    }
    AddStatusItem(Tr("Service"), Tr("Fixing Problems") + " ->", [this] { ShowServiceItems(); });
    if (FlowControllerOn || PelletControllerOn)
        AddStatusItem(Tr("FlowControl"), Tr("Change Flow Control Settings") + " ->",
                      [this] { ShowFlowSettings(); });

    // The satellite and differential lines appear only when a receiver link exists.
    if (TGeneralCom* link = ReceiverCom()) {
        AddStatusItem(Tr("Vehicle State"),
                      Format(Tr("SVs") + ": %D GPS, %D Glonass ", link->Position.GpsSatellites,
                             link->Position.GlonassSatellites),
                      nullptr);
        TNovatel4Com* oem4 = Novatel4Com();
        // In simulator mode the text is the fixed "WAAS" and oem4 is not used, so the other branch
        // of the ternary only runs with a non-null oem4.
        if (oem4 != nullptr || g.SimulatorMode) {
            const std::string type = g.SimulatorMode ? "WAAS" : oem4->GetPositionTypeText();
            AddStatusItem(Tr("Diff Status"), type + ". " + Tr("More") + ":->",
                          [this] { ShowExtraDiffInfo(); });
            AddStatusItem(Tr("Novatel Diff Choice"), Tr("Choose Differential Source") + " ->",
                          [this] { ShowDifferentialList(); });
        } else {
            AddStatusItem(Tr("Diff Status"), Tr(ServiceText(GPSStatus)), nullptr);
        }
    }
    // Copied only after every item is added, so StatusItemTexts has the same order and count as
    // StatusItems.
    for (const TStatusItem& item : StatusItems)
        StatusItemTexts.push_back(item.ItemText);
    return true;
}

// In simulator mode this only shows a message. Without a Novatel link the list is left as it was.
void TFormFlight_Bag::ShowExtraDiffInfo() {
    if (Globals().SimulatorMode) {
        ShowMessageFmt("%s", Tr("In the actual unit WAAS stats would be given"));
        return;
    }
    TNovatel4Com* link = Novatel4Com();
    if (link == nullptr)
        return; // the receiver was replaced since the list was built
    // ListMode stays 0 while the list is refilled and becomes lmExtraDiffInfo only once the new
    // lines are in place.
    ListMode = 0;
    // Copies: the decoder overwrites its records with the next reports.
    const TNovatel4Decoding& d = *link->Decoder();
    const TLBandInfo info = d.LBandInfo;
    const TLBandStat stat = d.LBandStat;
    const double vbsExpiry = d.VbsExpiry, hpExpiry = d.HpExpiry;
    const std::string hpSubscription = d.HpSubscription;
    // Thirteen lines, with the first one selected.
    FillSharedList(
        {
            Format("Serial No: %s", info.SerialNumber),
            Format("Carrier-to-Noise Ratio (min needed is 5): %.1F", stat.Real1),
            Format("Lock Time (s): %.0F", stat.Real2),
            Format("VBS Subscription Type: %s", info.VbsSubscription),
            Format("VBS Expiry: %s", FormatDateTime("mmm dd,yyyy", vbsExpiry)),
            Format("Standard Updates received/missed: %d/%d", stat.Integer2, stat.Integer3),
            Format("HP Subscription Type: %s", hpSubscription),
            Format("HP Expiry: %s", FormatDateTime("mmm dd,yyyy", hpExpiry)),
            Format("Bytes fed to HP or XP process: %d", stat.Integer4),
            Format("L-Band Signal Status: %s", stat.Text1),
            Format("VBS Tracking Status: %s", stat.Text2),
            Format("Status from the HP or XP process: %s", stat.Text3),
            Format("HP Status: %s", stat.Text4),
        },
        0);
    ListMode = lmExtraDiffInfo;
}
