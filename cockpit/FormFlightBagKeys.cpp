// Key input of the navigation form. The stick, fire and window keys come from
// the keyboard (the form previews every key), from the button loader's port
// thread (the same key codes) and from the simulator's joystick. The handlers
// only record a pending pad action for the main cycle: they map keys to pad
// positions, pace a held key's repeats, make a stick direction on the pad act
// only once it was held for BUTTON_HIT_DELAY, and write the simulated bag
// triggers. KeyLock keeps the port thread's events and the cycle apart.

#include "cockpit/TButtonLoader.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TSimulatorWindow.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/app/TApplication.h"

namespace {

constexpr int64_t HoldThresholdMs = 500;
constexpr int64_t FastRepeatMs = 80;
constexpr int32_t NewKeyInterval = 700;
constexpr int32_t JoystickKeyInterval = 150;
constexpr int32_t HeldKeyInterval = 150;
constexpr int32_t KeyUpInterval = 70;
constexpr int32_t PelletStep = 32767 / 4;

constexpr TShiftState AnyShift = ssShift | ssAlt | ssCtrl | ssLeft | ssRight | ssMiddle;

// The pad position of a direction code (fire and window use code 0).
TButtonPositions PositionOfCode(uint8_t code) {
    static constexpr TButtonPositions Positions[] = {bpMM, bpUL, bpUM, bpUR, bpML,
                                                     bpMR, bpLL, bpLM, bpLR};
    return code < 9 ? Positions[code] : static_cast<TButtonPositions>(bpMM);
}

} // namespace

void TFormFlight_Bag::WireKeyInput() {
    OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        FormKeyDown(sender, key, shift);
    };
    OnKeyUp = [this](TObject* sender, WORD& key, TShiftState shift) {
        FormKeyUp(sender, key, shift);
    };
    OnKeyPress = [this](TObject* sender, char& key) { FormKeyPress(sender, key); };
    OnResize = [this](TObject* sender) { FormResize(sender); };
    if (TFormWarning* warning = Globals().WarningForm) {
        warning->OnKeyDownForward = OnKeyDown;
        warning->OnKeyUp = OnKeyUp;
        warning->OnKeyPress = OnKeyPress;
    }
    if (ButtonLoader != nullptr) {
        ButtonLoader->OnKeyDown = OnKeyDown;
        ButtonLoader->OnKeyUp = OnKeyUp;
        ButtonLoader->GetInputSource = [this] { return InputSource.load(); };
    }
}

// The simulator window takes the keyboard (only the main thread may move it).
void TFormFlight_Bag::FocusSimulatorWindow() {
    if (SimulatorWindow != nullptr && Application != nullptr && Application->IsMainThread())
        SimulatorWindow->TakeKeyFocus();
}

void TFormFlight_Bag::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    FocusSimulatorWindow();
    if ((Shift & AnyShift) != 0)
        return;
    const bool fromLoader = Sender != nullptr && Sender == ButtonLoader.get();
    std::unique_lock<std::mutex> hold(KeyLock);
    auto buttonKey = [&](TButtonKeyKind kind) {
        if (!AcceptKey(Key, true, false))
            return;
        switch (kind) {
        case bkFire:
            PadInput.FromButtonLoader = fromLoader;
            PadInput.FirePressed = true;
            PadInput.WindowPressed = false;
            break;
        case bkWindow:
            PadInput.WindowPressed = true;
            PadInput.FirePressed = false;
            break;
        case bkDeploy:
            SimulateDeployTrigger(!DeployInputOn);
            break;
        case bkRetrieve:
            SimulateRetrieveTrigger(!RetrieveInputOn);
            break;
        }
        PadInput.StickDirection = 0;
        SetPendingPadAction(bpMM);
    };
    auto directionKey = [&](uint8_t code) {
        const bool canRepeat = !InPanelSet(PadPanelIds, VisiblePanelId);
        if (!AcceptKey(Key, canRepeat, IsFastRepeatKey(code)))
            return;
        PadInput.FirePressed =
            (KeyRepeat.Armed && !KeyRepeat.PadActionDone) || (KeyRepeat.Held && KeyRepeat.Fast);
        PadInput.StickDirection = code;
        SetPendingPadAction(PositionOfCode(code));
    };
    switch (Key) {
    case 13:
        buttonKey(bkFire);
        break;
    case 12:
    case 87:
    case 101:
        buttonKey(bkWindow);
        break;
    case 38:
    case 104:
        directionKey(2);
        break;
    case 37:
    case 100:
        directionKey(4);
        break;
    case 39:
    case 102:
        directionKey(5);
        break;
    case 40:
    case 98:
        directionKey(7);
        break;
    case 68:
        buttonKey(bkDeploy);
        break;
    case 82:
        buttonKey(bkRetrieve);
        break;
    case 67:
    case 90:
    case 88:
        hold.unlock();
        if (!PelletControllerOn)
            break;
        Pellet.Rate = Key == 67 ? PelletStep : Key == 90 ? -PelletStep : 0;
        SendPelletRate();
        if (Key == 88) {
            PelletSettings();
            Pellet.Estimate = Pellet.Target;
        }
        break;
    default:
        break;
    }
}

void TFormFlight_Bag::FormKeyUp(TObject*, WORD&, TShiftState) {
    FocusSimulatorWindow();
    std::lock_guard<std::mutex> hold(KeyLock);
    if (KeyRepeat.HeldKey != 0)
        KeyRepeat.PadActionWindow = Clock().MakeTimeWindow(KeyUpInterval);
}

void TFormFlight_Bag::FormKeyPress(TObject*, char& Key) {
    Key = 0; // no key types into the cockpit
}

void TFormFlight_Bag::FormResize(TObject*) {
    if (Globals().WarningForm != nullptr)
        PlaceWarningForm(false);
}

bool TFormFlight_Bag::IsFastRepeatKey(uint8_t Code) const {
    const uint8_t panel = VisiblePanelId;
    if (Code == 2 || Code == 7)
        return panel == 1 || (panel >= 3 && panel <= 5) || (panel >= 7 && panel <= 11) ||
               panel == 13 || panel == 14 || (panel >= 16 && panel <= 19);
    if (Code == 4 || Code == 5)
        return panel == pnMovingMap || panel == pnSwath;
    return false;
}

// Decides whether this key event acts. A new key always does; the repeats of a
// held key act once BUTTON_HIT_DELAY has passed when they could not repeat
// (the one delayed select of a pad button), and every 80 ms once the hold
// threshold has passed when they repeat fast. The caller holds KeyLock.
bool TFormFlight_Bag::AcceptKey(WORD Key, bool CanRepeat, bool Fast) {
    TGPSClock& clock = Clock();
    TKeyRepeat& r = KeyRepeat;
    bool result = false;
    if (Key != r.HeldKey) {
        if (r.HeldKey != 0)
            ResetKeyRepeat();
        r.HeldKey = Key;
        r.HoldThresholdWindow = clock.MakeTimeWindow(HoldThresholdMs);
        r.RepeatWindow = clock.MakeTimeWindow(BagConstants().BUTTON_HIT_DELAY);
        r.Fast = Fast;
        r.Armed = CanRepeat;
        r.Interval = InputSource == srcJoystick ? JoystickKeyInterval : NewKeyInterval;
        result = true;
    } else {
        r.Interval = HeldKeyInterval;
        if (!r.Armed) {
            if (!clock.IsInWindow(r.RepeatWindow)) {
                r.Armed = true;
                r.Interval = static_cast<int32_t>(FastRepeatMs);
                result = true;
            }
        } else {
            if (!r.Held)
                r.Held = !clock.IsInWindow(r.HoldThresholdWindow);
            result = r.Fast && !clock.IsInWindow(r.RepeatWindow);
            if (result)
                r.RepeatWindow = clock.MakeTimeWindow(FastRepeatMs);
        }
    }
    r.PadActionWindow = clock.MakeTimeWindow(r.Interval);
    return result;
}

void TFormFlight_Bag::ResetKeyRepeat() {
    TKeyRepeat& r = KeyRepeat;
    r.HeldKey = 0;
    r.Armed = false;
    r.Held = false;
    r.Fast = false;
    r.PadActionDone = false;
    const TTimeWindow now = Clock().MakeTimeWindow(0);
    r.HoldThresholdWindow = now;
    r.RepeatWindow = now;
    PendingPadButton = bpMM;
    PadInput.StickDirection = 0;
    PadInput.WindowPressed = false;
    PadInput.FirePressed = false;
}
