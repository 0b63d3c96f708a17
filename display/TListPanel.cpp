/*
 * A white panel that stacks a caption label on top, a hidden description memo at the bottom and an
 * owner-drawn list box filling the rest, and lets the button pad move the list's selection.
 * HandlePadButton turns a pad button into a signed step through NextScrollStep, applies it with
 * MoveSelection and refreshes the description through ShowItemMemo. SpecialIndex and SpecialText
 * track one marked item: SetSpecialSelectedIndex stores that item's plain text, SetNavIsFrozen
 * prefixes the mark, and RestoreSpecialText writes the plain text back before the special item
 * changes or is dropped.
 */
#include "display/TListPanel.h"

#include "core/TConstantReader.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TListBox.h"
#include "platform/gui/TMemo.h"

#include <algorithm>
#include <cmath>

namespace {

// Font sizes are points at this resolution.
constexpr int PixelsPerInch = 96;

} // namespace

TListPanel::TListPanel(TComponent* owner) : TPanel(owner) {
    SetColor(clWhite);
    CaptionLine = TComponent::CreateOwned<TLabel>(this);
    CaptionLine->SetParent(this);
    CaptionLine->Font().SetName("system");
    CaptionLine->Font().SetSize(10);
    CaptionLine->SetAlignment(taCenter);
    CaptionLine->SetAlign(alTop);
    CaptionLine->SetCaption("");

    Description = TComponent::CreateOwned<TMemo>(this);
    Description->SetParent(this);
    Description->SetVisible(false);
    Description->SetAlign(alBottom);
    Description->SetHeight(90);
    Description->SetWordWrap(true);
    Description->SetReadOnly(true);

    List = TComponent::CreateOwned<TListBox>(this);
    List->SetParent(this);
    List->SetColor(clWhite);
    List->SetAlign(alClient);
    List->SetBorderStyle(bsSingle);
    List->SetSorted(false);
    List->SetStyle(lbOwnerDrawFixed);
    // The owner-draw style set just above makes the list box call this for each row, so
    // DrawListItem paints every row.
    List->OnDrawItem = [this](TWinControl*, int index, TRect rect, TOwnerDrawState state) {
        DrawListItem(index, rect, state);
    };
}

TListPanel::~TListPanel() = default;

TListPanel* TListPanel::CreateFrom(TListPanel& templ) {
    // The copy is owned by the template's owner, so a template without one cannot be copied;
    // items, descriptions and OnSelectItem are not carried over.
    if (templ.Owner() == nullptr)
        throw EListPanelError("A list panel without owner cannot be copied");
    auto* panel = TComponent::CreateOwned<TListPanel>(templ.Owner());
    panel->SetParent(templ.Parent());
    panel->EnabledButtons = templ.EnabledButtons;
    panel->SetListFont(templ.GetListFont());
    panel->SetBounds(templ.Left(), templ.Top(), templ.Width(), templ.Height());
    panel->SetVisible(false);
    panel->ConstantReader = templ.ConstantReader;
    return panel;
}

void TListPanel::SetCaption(std::string value) {
    CaptionText = std::move(value);
    CaptionLine->SetCaption(CaptionText);
    CaptionLine->Repaint();
}

void TListPanel::StoreSetting(const std::string& keyName, TSettingRef value, uint8_t typeCode) {
    if (ConstantReader == nullptr)
        return;
    // WriteConstant takes no arguments and writes what these three fields describe, so all of them
    // are set before the call.
    ConstantReader->DataFieldName = keyName;
    ConstantReader->DataPtr = value;
    ConstantReader->DataType = typeCode;
    ConstantReader->WriteConstant();
}

void TListPanel::DoSelectItem() {
    const int index = GetSelectedIndex();
    if (!OnSelectItem || index < 0)
        return;
    // LastSelected changes only when a handler is attached and something is selected, so
    // ScrollToSelection returns to the last item actually handed to a handler.
    LastSelected = index;
    OnSelectItem(this, index);
}

TStrings& TListPanel::GetItems() {
    return List->Items();
}

int TListPanel::IndexOf(const std::string& text) {
    return List->Items().IndexOf(text);
}

int TListPanel::GetSelectedIndex() const {
    return List->ItemIndex();
}

void TListPanel::SetSelectedIndex(int index) {
    List->SetItemIndex(index);
    ShowItemMemo();
}

const TFont& TListPanel::GetListFont() const {
    return List->Font();
}

void TListPanel::SetListFont(const TFont& font) {
    List->Font().Assign(font);
    CaptionLine->Font().Assign(font);
    const double size = font.Size();
    // Only size 18 is enlarged. For size 12 the row is 12 * 96 / 72 = 16 pixels; for size 18 it is
    // 18 * 1.2 * 96 / 72 = 28.8, rounded to 29.
    const double factor = font.Size() == 18 ? 1.2 : 1.0;
    List->SetItemHeight(static_cast<int>(std::lround(size * factor * PixelsPerInch / 72)));
}

void TListPanel::HandlePadButton(TButtonPositions position) {
    // Buttons not in EnabledButtons, and any button while the list is hidden, leave the selection
    // and the step untouched.
    if (!InPadSet(EnabledButtons, position) || !List->Visible())
        return;
    switch (position) {
    case bpUM:
        MoveSelection(NextScrollStep(sdUp));
        break;
    case bpLM:
        MoveSelection(NextScrollStep(sdDown));
        break;
    case bpML:
        MoveSelection(NextScrollStep(sdPageUp));
        break;
    case bpMR:
        MoveSelection(NextScrollStep(sdPageDown));
        break;
    default:
        break;
    }
    ShowItemMemo();
}

// Paging accelerates: 1, 4, 4, 8, 8, 16, 16, ... up to 256 items per press; a
// reversal halves the step, and a single up or down press returns to one.
int TListPanel::NextScrollStep(TScrollDirection direction) {
    int& s = ScrollStep;
    int& p = PreviousStep;
    // A step of 0 means no paging since construction, Clear or ResetScrollStep, so the first press
    // of any kind moves by one item.
    if (s == 0) {
        s = direction == sdUp || direction == sdPageUp ? -1 : 1;
        p = s;
        return s;
    }
    switch (direction) {
    case sdUp:
        p = s;
        s = -1;
        break;
    case sdDown:
        p = s;
        s = 1;
        break;
    case sdPageUp:
        // Paging up after paging down at 16 gives min(-8, -4) = -8, and at 4 gives min(-2, -4) =
        // -4, so a reversal never drops below four items.
        if (s > 0) {
            p = s;
            s = std::min(-(s / 2), -4);
        } else if (s == -1) {
            p = s;
            s = -4;
        } else if (s == p) {
            p = s;
            s = 2 * s;
        } else {
            p = s;
        }
        break;
    case sdPageDown:
        if (s < 0) {
            p = s;
            s = std::max(-(s / 2), 4);
        } else if (s == 1) {
            p = s;
            s = 4;
        } else if (s == p) {
            p = s;
            s = 2 * s;
        } else {
            p = s;
        }
        break;
    }
    // At 256 with p = 256 a further page would double to 512, which is clamped back to 256.
    s = std::clamp(s, -MaxScrollStep, MaxScrollStep);
    return s;
}

void TListPanel::MoveSelection(int delta) {
    const int count = List->Items().Count();
    if (count == 0)
        return;
    const int selected = List->ItemIndex();
    int target;
    // Moving up from item 3 by 4 stops at item 0, and with nothing selected any upward step
    // selects item 0.
    if (delta < 0)
        target = selected >= 0 && selected + delta >= 0 ? selected + delta : 0;
    else
        target = selected < 0 ? 0 : std::min(selected + delta, count - 1);
    List->SetItemIndex(target);
}

void TListPanel::Clear() {
    List->Items().Clear();
    SpecialIndex = -1;
    SpecialText.clear();
    // Resetting the step makes the next pad press after a refill start again at one item.
    ScrollStep = 0;
}

void TListPanel::ScrollToSelection() {
    const int index = SpecialIndex != -1 ? SpecialIndex : LastSelected;
    List->SetTopIndex(index - 7);
    List->SetItemIndex(index);
    ShowItemMemo();
}

void TListPanel::RestoreSpecialText() {
    if (SpecialIndex >= 0 && SpecialIndex < List->Items().Count())
        List->Items().SetStrings(SpecialIndex, SpecialText);
}

void TListPanel::SetSpecialSelectedIndex(int value) {
    if (value == SpecialIndex)
        return;
    RestoreSpecialText();
    // A negative value drops the special item after its plain text has been put back; only -1 also
    // ends freezing.
    if (value < 0) {
        SpecialIndex = value;
        if (value == -1)
            Frozen = false;
        return;
    }
    SpecialText = List->Items()[value]; // raises for an index beyond the items
    SpecialIndex = value;
    ScrollToSelection();
}

void TListPanel::SetNavIsFrozen(bool value) {
    Frozen = value;
    if (value) {
        if (SpecialIndex < 0 || SpecialIndex >= List->Items().Count())
            Frozen = false;
        else
            List->Items().SetStrings(SpecialIndex, FrozenMark + SpecialText);
        return;
    }
    if (SpecialIndex < 0)
        return;
    // Unfreezing ends the special item too; the selection read before the text is restored is set
    // again afterwards.
    const int selected = List->ItemIndex();
    RestoreSpecialText();
    SpecialIndex = -1;
    List->SetItemIndex(selected);
}

void TListPanel::ShowItemMemo() {
    Description->SetVisible(false);
    const int selected = List->ItemIndex();
    // The memo stays hidden when nothing is selected or the selected item has no description; an
    // empty description also leaves it hidden.
    if (selected < 0 || MemoStrings.empty() || selected >= static_cast<int>(MemoStrings.size()))
        return;
    const std::string& text = MemoStrings[selected];
    Description->Lines().Clear();
    Description->SetHeight(List->Height() / 3);
    Description->Font().Assign(List->Font());
    Description->SetText(text);
    if (!text.empty())
        Description->SetVisible(true);
}

void TListPanel::DrawListItem(int index, TRect rect, TOwnerDrawState state) {
    TCanvas& c = *List->Canvas();
    // A row that is neither selected nor backed by an item keeps its background; the clear brush
    // then lets the text go over the fill without a box of its own.
    if (state & odSelected) {
        c.Brush.Color = clBlack;
        c.FillRect(rect);
    } else if (index >= 0) {
        c.Brush.Color = clWhite;
        c.FillRect(rect);
    }
    c.Brush.Style = bsClear;
    c.TextOut(rect.Left, rect.Top, List->Items()[index]);
    c.Brush.Style = bsSolid;
}
