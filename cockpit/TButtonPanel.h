#pragma once

#include "cockpit/TPadState.h"
#include "display/PadPositions.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TWinControl.h"
#include "platform/rtl/Exception.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class TLocalSpeedButton;

class EBPadError : public Exception {
    using Exception::Exception;
};
class ENoSuchState : public Exception {
    using Exception::Exception;
};

using TButtonFiredEvent =
    std::function<void(TObject* Sender, TButtonPositions selectedButton, int padState)>;
using TStatechangeEvent = std::function<void(TObject* Sender, TPadState& fromState,
                                             TPadState& tostate, TButtonPositions selectedButton)>;

// The cockpit's 3x3 pad of picture buttons. It holds a store of pad states
// (each describing all nine buttons) and of glyph bitmaps, shows one state,
// draws the selected button inverted and animates a press. What a button
// means is its users' business: the loader fills states and glyphs, the
// navigation form moves the selection and reacts to presses.
// Main thread only.
class TButtonPanel : public TCustomControl {
public:
    static constexpr int MinimumSize = 50;
    static constexpr int PressMs = 100;

    explicit TButtonPanel(TComponent* owner);
    ~TButtonPanel() override;

    // Width and height become 3 x cell + 12 (at least 50); every button takes a cell.
    void SetBounds(int left, int top, int width, int height) override;
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }

    bool OverwriteStates = false;
    TButtonFiredEvent onButtonFired;
    TStatechangeEvent onStateChange; // declared for users; the pad never fires it

    int selectedState() const { return displayed_.StateIndex; }
    void SetselectedState(int value);
    TSButtonPositions existingButtons() const { return existing_; }
    void SetexistingButtons(TSButtonPositions value);
    TPossibleIndexs SelectedButton() const { return selected_; }
    void SetSelectedButton(TPossibleIndexs value);
    void ForceSelectedButton(TPossibleIndexs value);

    void SetDefaultBitmap(const TBitmap& bitmap);
    const TBitmap& DefaultBitmap() const { return defaultBitmap_; }
    // Stores a copy of the state (replacing a stored one only with
    // OverwriteStates) and shows the stored copy.
    void StoreState(const TPadState& state);
    void StoreImage(const TPadImage& image);
    // White text on black on a status button.
    void ShowInfoText(TButtonPositions location, const std::string& text);
    void DrawState();
    void DrawButton(TButtonPositions location);
    // The press of the selected button: inverted back, lowered, 100 ms on the
    // GPS clock, then restored and onButtonFired.
    bool FireButton();

    const TPadState& DisplayedState() const { return displayed_; }
    TLocalSpeedButton* Button(TButtonPositions location) const;
    // Destroys (and recreates) the button of a location.
    void DestroyPadButton(TButtonPositions location);
    void CreatePadButton(TButtonPositions location);

    void Paint() override;

private:
    void AddButtonTextToBMP(const std::string& text, const std::string& fontName, TBitmap& picture,
                            int fontSize);
    void DrawInfoText(const std::string& text, const std::string& fontName, TBitmap& picture,
                      int fontSize);
    void DrawCaption(const std::string& text, const std::string& fontName, int fontSize,
                     TBitmap& work);
    void ImageClicked(TButtonPositions location);

    std::array<TLocalSpeedButton*, PadButtonCount> buttons_{};
    TPossibleIndexs selected_ = bpNone;
    TSButtonPositions existing_ = AllPadButtons;
    std::map<int32_t, TPadState> states_;
    std::map<int32_t, std::unique_ptr<TBitmap>> glyphs_;
    TBitmap defaultBitmap_;
    TPadState displayed_;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
};
