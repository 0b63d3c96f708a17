/*
 * Shows the cockpit pad as nine owned speed buttons, held in a fixed array indexed by location and
 * sized to the cells of a normalised 3x3 grid. StoreState and SetselectedState copy a stored state
 * into displayed_. DrawState then repaints each enabled button and makes the enabled set the
 * existing set. A button's picture is a copy of its glyph (or of the default bitmap) with its
 * caption ANDed over it; info text is instead merged white onto black. A click on the selected
 * button runs FireButton, which animates the press and then calls onButtonFired.
 */
#include "cockpit/TButtonPanel.h"

#include "cockpit/TLocalSpeedButton.h"
#include "core/ReRaise.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/gui/TImage.h"

#include <algorithm>

namespace {

// Rounds a size down to the form 3 x cell + 12, after first raising it to MinimumSize. For
// example, 100 gives cell (100 - 12) / 3 = 29 and a size of 99, while 30 is taken as 50 and gives
// cell 12 and a size of 48.
int NormalisedSize(int size) {
    const int cell = (std::max(size, TButtonPanel::MinimumSize) - 12) / 3;
    return 3 * cell + 12;
}

// A wide pad (the large layouts) writes its captions bigger.
constexpr int WidePadWidth = 500;
// DrawCaption uses this size in place of the caller's whenever the pad is wider than WidePadWidth.
constexpr int WidePadFontSize = 18;

} // namespace

TButtonPanel::TButtonPanel(TComponent* owner) : TCustomControl(owner) {
    SetColor(clWhite);
    // Runs the current size through the normalising SetBounds so that the cell size is set before
    // the buttons below are made and given it.
    SetBounds(Left(), Top(), Width(), Height());
    for (int location = 0; location < PadButtonCount; ++location)
        CreatePadButton(static_cast<TButtonPositions>(location));
    SetTabStop(true);
    SetSelectedButton(bpNone);
}

// Frees every button still in the array; slots emptied by DestroyPadButton are null and skipped.
TButtonPanel::~TButtonPanel() {
    for (int location = 0; location < PadButtonCount; ++location)
        if (buttons_[location] != nullptr)
            FreeComponent(buttons_[location]);
}

void TButtonPanel::CreatePadButton(TButtonPositions location) {
    // at() throws std::out_of_range for a location beyond the array; an occupied slot is left as
    // it is.
    auto& slot = buttons_.at(location);
    if (slot != nullptr)
        return;
    slot = TComponent::CreateOwned<TLocalSpeedButton>(this, location);
    slot->SetParent(this);
    slot->SetCellSize(cellWidth_, cellHeight_);
    // The lambda captures the location, so a click tells ImageClicked which cell was hit.
    slot->Image().OnClick = [this, location](TObject*) { ImageClicked(location); };
}

void TButtonPanel::DestroyPadButton(TButtonPositions location) {
    auto& slot = buttons_.at(location);
    if (slot == nullptr)
        return;
    FreeComponent(slot);
    // A null slot makes Button return nullptr, so drawing and selection skip this location until
    // CreatePadButton fills it again.
    slot = nullptr;
}

TLocalSpeedButton* TButtonPanel::Button(TButtonPositions location) const {
    // Returns nullptr for any location at or beyond PadButtonCount and for a destroyed slot.
    return location < PadButtonCount ? buttons_[location] : nullptr;
}

void TButtonPanel::SetBounds(int left, int top, int width, int height) {
    width = NormalisedSize(width);
    height = NormalisedSize(height);
    TCustomControl::SetBounds(left, top, width, height);
    // Each dimension keeps 12 pixels outside the cells, and the remainder is split into three; the
    // new cell size is pushed to every live button.
    cellWidth_ = (width - 12) / 3;
    cellHeight_ = (height - 12) / 3;
    for (auto* button : buttons_)
        if (button != nullptr)
            button->SetCellSize(cellWidth_, cellHeight_);
}

// Only fills the background with the control's colour; each button's image shows its own picture.
void TButtonPanel::Paint() {
    TCanvas& c = *Canvas();
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(ClientRect());
}

void TButtonPanel::SetDefaultBitmap(const TBitmap& bitmap) {
    defaultBitmap_.Assign(bitmap);
}

void TButtonPanel::StoreState(const TPadState& state) {
    // try_emplace keeps an already stored state with the same StateIndex. Unless OverwriteStates
    // is set, the old copy is the one displayed.
    auto [it, inserted] = states_.try_emplace(state.StateIndex, state);
    if (!inserted && OverwriteStates)
        it->second = state;
    displayed_ = it->second;
    DrawState();
}

void TButtonPanel::SetselectedState(int value) {
    const auto it = states_.find(value);
    // An index that was never stored throws ENoSuchState and leaves the displayed state unchanged.
    if (it == states_.end())
        throw ENoSuchState("State called for that doesn't exist: " + std::to_string(value));
    displayed_ = it->second;
    DrawState();
}

void TButtonPanel::StoreImage(const TPadImage& image) {
    // A state image without a bitmap is ignored.
    if (!image.Bitmap)
        return;
    auto& stored = glyphs_[image.ImageID];
    // Reuses the bitmap already stored for this ImageID and copies into it, so the map entry keeps
    // its object.
    if (!stored)
        stored = std::make_unique<TBitmap>();
    stored->Assign(*image.Bitmap);
}

void TButtonPanel::SetSelectedButton(TPossibleIndexs value) {
    try {
        // Ignores a value that is already selected or is not in the existing set; any failure is
        // passed to ReRaise<EBPadError> with the method's name.
        if (value == selected_ || !InPadSet(existing_, value))
            return;
        ForceSelectedButton(value);
    } catch (...) {
        ReRaise<EBPadError>("SetSelectedButton");
    }
}

void TButtonPanel::ForceSelectedButton(TPossibleIndexs value) {
    try {
        // The old selection is redrawn from the displayed state, which drops its inverted picture,
        // before it is deselected; unlike SetSelectedButton, no check is made on the new value.
        if (InPadSet(existing_, selected_) && buttons_[selected_] != nullptr) {
            DrawButton(selected_);
            buttons_[selected_]->Selected = false;
        }
        selected_ = value;
        // A value with no button, such as one at or beyond PadButtonCount, only clears the
        // selection.
        if (value < PadButtonCount && buttons_[value] != nullptr) {
            buttons_[value]->Selected = true;
            buttons_[value]->InvertImage();
        }
    } catch (...) {
        ReRaise<EBPadError>("ForceSelectedButton");
    }
}

void TButtonPanel::SetexistingButtons(TSButtonPositions value) {
    // The same set changes nothing; otherwise each live button is told whether its location's bit
    // is in the new set.
    if (value == existing_)
        return;
    existing_ = value;
    for (int location = 0; location < PadButtonCount; ++location)
        if (auto* button = buttons_[location])
            button->SetExists(InPadSet(value, location));
}

void TButtonPanel::ShowInfoText(TButtonPositions location, const std::string& text) {
    TLocalSpeedButton* button = Button(location);
    if (button == nullptr)
        return;
    // Adds the location to the existing set. The picture is not kept in displayed_, so the next
    // DrawButton of this location replaces it.
    SetexistingButtons(static_cast<TSButtonPositions>(existing_ | PadBit(location)));
    button->SetCellSize(cellWidth_, cellHeight_);
    TBitmap picture;
    picture.Assign(defaultBitmap_);
    picture.Canvas()->Brush = TBrush{clBlack, bsSolid};
    picture.Canvas()->FillRect(Rect(0, 0, picture.Width(), picture.Height()));
    DrawInfoText(text, "System", picture, 8);
    button->Image().Picture()->Assign(picture);
    button->Image().Invalidate();
}

void TButtonPanel::DrawState() {
    TSButtonPositions enabled = 0;
    // Only enabled buttons are repainted; a disabled one keeps its old picture but leaves the
    // existing set. Because the set is replaced rather than merged, locations added by
    // ShowInfoText drop out unless they are enabled.
    for (int location = 0; location < PadButtonCount; ++location)
        if (displayed_.Buttons[location].Enabled) {
            DrawButton(static_cast<TButtonPositions>(location));
            enabled = static_cast<TSButtonPositions>(enabled | PadBit(location));
        }
    SetexistingButtons(enabled);
}

void TButtonPanel::DrawButton(TButtonPositions location) {
    TLocalSpeedButton* button = Button(location);
    if (button == nullptr)
        return;
    const TPadButton& face = displayed_.Buttons[location];
    const TBitmap* source = &defaultBitmap_;
    // The stored glyph is used only when the face has one, its index is not -1 and the index is
    // stored; otherwise the default bitmap is used. The work is done on a copy, so the stored
    // bitmap stays unmarked.
    if (face.HasGlyph && face.GlyphIndex != -1)
        if (const auto it = glyphs_.find(face.GlyphIndex); it != glyphs_.end())
            source = it->second.get();
    TBitmap picture;
    picture.Assign(*source);
    if (face.HasText)
        AddButtonTextToBMP(face.FaceText, face.TextFont, picture, face.FontSize);
    button->Image().Picture()->Assign(picture);
    button->Image().Invalidate();
}

void TButtonPanel::DrawCaption(const std::string& text, const std::string& fontName, int fontSize,
                               TBitmap& work) {
    TCanvas& c = *work.Canvas();
    c.Brush = TBrush{clWhite, bsSolid};
    c.FillRect(Rect(0, 0, work.Width(), work.Height()));
    if (!fontName.empty())
        c.Font.SetName(fontName);
    // On a pad wider than 500 pixels every caption is 18 point, whatever size the face asks for.
    c.Font.SetSize(Width() > WidePadWidth ? WidePadFontSize : fontSize);
    c.Font.SetColor(clBlack);
    c.Brush.Style = bsClear;
    const TRect clip = c.ClipRect();
    TRect measure{clip.Left + 2, clip.Top, clip.Right - 2, clip.Bottom};
    // With DT_CALCRECT this call only measures the wrapped text's height and draws nothing.
    const int textHeight =
        c.DrawText(text, measure, DT_WORDBREAK | DT_CENTER | DT_CALCRECT | DT_NOPREFIX);
    TRect r{clip.Left + 2, 0, clip.Right - 2, 0};
    // Centres the text vertically. For example, a clip 60 high with text 20 high gives Top 20 and
    // Bottom 42.
    r.Top = (clip.Height() - textHeight) / 2;
    r.Bottom = r.Top + textHeight + 2;
    c.DrawText(text, r, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
}

void TButtonPanel::AddButtonTextToBMP(const std::string& text, const std::string& fontName,
                                      TBitmap& picture, int fontSize) {
    try {
        TBitmap work(picture.Width(), picture.Height(), pf1bit);
        DrawCaption(text, fontName, fontSize, work);
        TCanvas& c = *picture.Canvas();
        const TCopyMode mode = c.CopyMode;
        // ANDing the 1-bit work bitmap keeps the glyph where the work bitmap is white and makes it
        // black where the caption is black.
        c.CopyMode = cmSrcAnd; // black text over the glyph
        c.Draw(0, 0, work);
        c.CopyMode = mode;
    } catch (...) {
        ReRaise<EBPadError>("AddButtonTextToBMP");
    }
}

void TButtonPanel::DrawInfoText(const std::string& text, const std::string& fontName,
                                TBitmap& picture, int fontSize) {
    TBitmap work(picture.Width(), picture.Height(), pf1bit);
    DrawCaption(text, fontName, fontSize, work);
    TCanvas& c = *picture.Canvas();
    const TCopyMode mode = c.CopyMode;
    // cmMergePaint ORs the inverted work bitmap into the picture: the black text becomes white and
    // the white background becomes black, leaving the black picture as it is.
    c.CopyMode = cmMergePaint; // white text on the black picture
    c.Draw(0, 0, work);
    c.CopyMode = mode;
}

void TButtonPanel::ImageClicked(TButtonPositions location) {
    // Only a click on the selected button, and only while it is marked Selected, fires; clicks on
    // other buttons do nothing here.
    if (location == selected_ && buttons_[location] != nullptr && buttons_[location]->Selected)
        FireButton();
}

bool TButtonPanel::FireButton() {
    // Returns false, and shows nothing, when no button is selected.
    TLocalSpeedButton* button = Button(static_cast<TButtonPositions>(selected_));
    if (button == nullptr)
        return false;
    // The selected button is shown inverted, so this first inversion shows it normally while it is
    // held down.
    button->InvertImage();
    button->SetBevelOuter(bvLowered);
    if (TGPSClock* clock = Globals().GPSClock)
        clock->Delay(PressMs, false);
    button->InvertImage();
    button->SetBevelOuter(bvRaised);
    if (onButtonFired)
        onButtonFired(this, static_cast<TButtonPositions>(selected_), selectedState());
    return true;
}
