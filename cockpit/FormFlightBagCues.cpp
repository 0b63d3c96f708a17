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
//   key DIR [MS]  presses the pad's stick key DIR (up, down, left, right) as
//                 the keyboard does: once (met at once), or held for MS
//                 milliseconds, the key repeated at every ask (met after MS)

#include "cockpit/TFormFlight_Bag.h"
#include "core/Diagnostics.h"
#include "core/TBagConstants.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "display/TListPanel.h"
#include "display/TVisPanelHandler.h"
#include "platform/gui/TScreen.h"
#include "platform/gui/TScreenshots.h"
#include "platform/os/TMachineConfig.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

void SaveVisibleForms(const std::string& label) {
    const auto folder = TMachineConfig::Current()->Value("SCREENSHOTS");
    if (!folder || folder->empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    TScreen& screen = Screen();
    for (int i = 0; i < screen.FormCount(); ++i) {
        TForm* form = screen.Forms(i);
        const std::string name = TScreenshots::PictureName(*form);
        if (!form->Visible() || name.empty())
            continue;
        try {
            form->SaveToPng(
                (std::filesystem::path(*folder) / (label + "-" + name + ".png")).string());
        } catch (const std::exception&) {
            // A picture is a courtesy: the flight matters more.
        }
    }
}

// The keyboard's arrow key of the stick direction that `args` (a key cue's
// words after "key") starts with; 0 for another name.
WORD StickKeyOf(const std::string& args) {
    static constexpr std::pair<const char*, WORD> Keys[] = {
        {"up", 38}, {"down", 40}, {"left", 37}, {"right", 39}};
    std::string name;
    std::istringstream(args) >> name;
    for (const auto& [text, key] : Keys)
        if (name == text)
            return key;
    return 0;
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

bool TFormFlight_Bag::ScriptKeyDone(const std::string& Cue, const std::string& Args) {
    std::string name;
    int64_t holdMs = 0;
    std::istringstream(Args) >> name >> holdMs;
    WORD key = StickKeyOf(Args);
    if (ScriptKey.Cue != Cue) {
        ScriptKey.Cue = Cue;
        ScriptKey.Until = Clock().MakeTimeWindow(holdMs);
    }
    FormKeyDown(this, key, 0);
    if (holdMs > 0 && Clock().IsInWindow(ScriptKey.Until))
        return false;
    ScriptKey.Cue.clear();
    return true;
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
        if (kind == "key" && StickKeyOf(rest) != 0)
            return ScriptKeyDone(Cue, rest);
        if (Cue != UnknownCue) {
            UnknownCue = Cue;
            DebugMessage("The joystick script waits for an unknown cue: " + Cue);
        }
        return false;
    }();
    ReportCueMet(Cue, met);
    return met;
}
