// Cues of a scripted joystick (the demo's pilot): each names a screen or a
// state of the cockpit that the script waits for before its next input, so a
// scripted flight does the same on a slow machine as on a fast one.
//
//   released      no key is held: the next press counts as a new one
//   panel N       panel N is the visible one
//   selected TEXT the visible list's highlighted item reads TEXT
//   near M        the point-navigation target is a bag less than M metres away
//   placed N      at least N bags of the area are placed (and not retrieved)
//   retrieved N   at least N bags of the area are retrieved
//   retrieving    retrieve mode is on
//   quitting      the quit question is shown
//   mapbase       the background map is on
//   mapscale N    the moving map is at scale index N
//   shot LABEL    saves every visible window as LABEL-<window>.png into the
//                 folder SCREENSHOTS of the drive map (met at once)
//   key DIR       presses and releases the pad's stick key DIR (up, down,
//                 left, right), as a tap on the keyboard (met at once)
//   key DIR held  presses DIR and holds it until the cockpit has selected
//                 with it (the pad's delayed select of a held stick key),
//                 then releases it (met then)
//
// A held key repeats once a cycle, before the cycle looks for a released key
// (RepeatScriptedKey), as a keyboard's repeats that came while the program
// did not run are read before the cycle. So a cockpit stopped for a while (a
// busy machine) does not take the pause for a release, and no hold lasts a
// length of time: each ends on what the cockpit did with the key.

#include "cockpit/TButtonPanel.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TSimulatorWindow.h"
#include "core/Diagnostics.h"
#include "core/TBagConstants.h"
#include "core/TSkyrowGlobals.h"
#include "display/TListPanel.h"
#include "display/TVisPanelHandler.h"
#include "platform/gui/TScreen.h"
#include "platform/gui/TScreenshots.h"
#include "platform/os/TMachineConfig.h"
#include "platform/rtl/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

// Returns the path of `cockpit`'s picture, empty when it has none.
std::string SaveVisibleForms(const std::string& label, const TForm* cockpit = nullptr) {
    const auto folder = TMachineConfig::Current()->Value("SCREENSHOTS");
    if (!folder || folder->empty())
        return {};
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    TScreen& screen = Screen();
    std::string cockpitPicture;
    for (int i = 0; i < screen.FormCount(); ++i) {
        TForm* form = screen.Forms(i);
        const std::string name = TScreenshots::PictureName(*form);
        if (!form->Visible() || name.empty())
            continue;
        const std::string path =
            (std::filesystem::path(*folder) / (label + "-" + name + ".png")).string();
        try {
            form->SaveToPng(path);
            if (form == cockpit)
                cockpitPicture = path;
        } catch (const std::exception&) {
            // A picture is a courtesy: the flight matters more.
        }
    }
    return cockpitPicture;
}

// The keyboard's arrow key of a stick direction's name; 0 for another name.
WORD StickKeyOf(const std::string& name) {
    static constexpr std::pair<const char*, WORD> Keys[] = {
        {"up", 38}, {"down", 40}, {"left", 37}, {"right", 39}};
    for (const auto& [text, key] : Keys)
        if (name == text)
            return key;
    return 0;
}

// The key of a key cue's words after "key" ("down", "right held") and whether
// it is held; key 0 when the words are no key cue.
std::pair<WORD, bool> KeyCueOf(const std::string& args) {
    std::istringstream words(args);
    std::string name, how, more;
    words >> name >> how >> more;
    const WORD key = StickKeyOf(name);
    if (key == 0 || !(how.empty() || how == "held") || !more.empty())
        return {0, false};
    return {key, how == "held"};
}

// Writes one line on the standard output for each cue the script meets (but
// "released" and the stick keys, which are the pilot's own inputs), so that
// whoever runs a scripted flight sees it go on.
void ReportCueMet(const std::string& cue, bool met) {
    static std::string lastMet;
    if (!met || cue == lastMet)
        return;
    lastMet = cue;
    if (cue != "released" && cue.rfind("key ", 0) != 0) {
        std::printf("skyrow: pilot: %s\n", cue.c_str());
        std::fflush(stdout);
    }
}

} // namespace

bool TFormFlight_Bag::ScriptKeyDone(WORD Key, bool Held) {
    WORD key = Key;
    if (!Held) {
        FormKeyDown(this, key, 0);
        FormKeyUp(this, key, 0);
        return true;
    }
    if (ScriptKey.Key != Key) {
        ScriptKey = {Key, false};
        FormKeyDown(this, key, 0);
        return false;
    }
    if (!ScriptKeySelected())
        return false;
    ScriptKey = {};
    FormKeyUp(this, key, 0);
    return true;
}

// Remembered once seen: the cockpit forgets the key soon after its select.
bool TFormFlight_Bag::ScriptKeySelected() {
    if (!ScriptKey.Selected) {
        std::lock_guard<std::mutex> hold(KeyLock);
        ScriptKey.Selected = KeyRepeat.HeldKey == ScriptKey.Key && KeyRepeat.PadActionDone;
    }
    return ScriptKey.Selected;
}

void TFormFlight_Bag::RepeatScriptedKey() {
    if (ScriptKey.Key == 0 || ScriptKeySelected())
        return;
    WORD key = ScriptKey.Key;
    FormKeyDown(this, key, 0);
}

std::string TFormFlight_Bag::ScreenForPilot() {
    std::string text =
        "panel " + std::to_string(PanelHandler != nullptr ? PanelHandler->CurrentPanel : -1);
    if (auto* list = dynamic_cast<TListPanel*>(ActivePanelControl)) {
        const int index = list->GetSelectedIndex();
        if (index >= 0 && index < list->GetItems().Count())
            text += ", list item \"" + Cp1252ToUtf8(list->GetItems()[index]) + "\" highlighted";
    } else if (Pad != nullptr && InPanelSet(PadPanelIds, VisiblePanelId)) {
        text += ", pad page \"" + Cp1252ToUtf8(Pad->DisplayedState().StateName) + "\"";
    }
    return text;
}

void TFormFlight_Bag::ReportScriptedFlightCut() {
    const std::string where =
        SimulatorWindow != nullptr ? SimulatorWindow->JoystickWhereInScript() : std::string();
    if (where.empty())
        return;
    std::string text = "skyrow: pilot: ended at " + where + "; the screen: " + ScreenForPilot();
    const std::string picture = SaveVisibleForms("ended", this);
    if (!picture.empty())
        text += " (" + picture + ")";
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

int TFormFlight_Bag::CountAreaBags(bool Retrieved) const {
    return static_cast<int>(
        std::count_if(AreaBagList.begin(), AreaBagList.end(), [Retrieved](const TBagRecord& bag) {
            return Retrieved ? bag.IsRetrieved != 0 : bag.IsPlaced != 0 && bag.IsRetrieved == 0;
        }));
}

bool TFormFlight_Bag::JoystickCueMet(const std::string& Cue) {
    const bool met = [&] {
        std::istringstream words(Cue);
        std::string kind;
        words >> kind;
        std::string rest;
        std::getline(words >> std::ws, rest);
        const double number = std::atof(rest.c_str());
        if (kind == "released") {
            std::lock_guard<std::mutex> hold(KeyLock);
            return KeyRepeat.HeldKey == 0;
        }
        if (kind == "panel")
            return PanelHandler != nullptr && PanelHandler->CurrentPanel == number;
        if (kind == "selected") {
            auto* list = dynamic_cast<TListPanel*>(ActivePanelControl);
            if (list == nullptr)
                return false;
            const int index = list->GetSelectedIndex();
            return index >= 0 && index < list->GetItems().Count() &&
                   list->GetItems()[index] == rest;
        }
        if (kind == "near")
            return TargetIsBag && TargetDistance < number;
        if (kind == "placed")
            return CountAreaBags(false) >= number;
        if (kind == "retrieved")
            return CountAreaBags(true) >= number;
        if (kind == "retrieving")
            return !DeployMode;
        if (kind == "mapbase")
            return BagConstants().BACKGROUNDMAP_IS_ENABLED;
        if (kind == "mapscale")
            return MapScaleIndex == number;
        if (kind == "quitting")
            return Globals().CycleState == csQuitPending;
        if (kind == "shot") {
            SaveVisibleForms(rest);
            return true;
        }
        if (kind == "key") {
            if (const auto [key, held] = KeyCueOf(rest); key != 0)
                return ScriptKeyDone(key, held);
        }
        if (Cue != UnknownCue) {
            UnknownCue = Cue;
            DebugMessage("The joystick script waits for an unknown cue: " + Cue);
        }
        return false;
    }();
    ReportCueMet(Cue, met);
    return met;
}
