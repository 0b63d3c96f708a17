#pragma once

#include "core/TSettingRef.h"
#include "display/PadPositions.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TStrings.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TConstantReader;
class TLabel;
class TListBox;
class TMemo;

class EListPanelError : public Exception {
    using Exception::Exception;
};

using TItemSelectEvent = std::function<void(TObject* Sender, int itemSelected)>;

// The one list component of the cockpit: a white panel with a caption line, an
// owner-drawn list and, below it, a word-wrapped description of the selected
// item. The button pad drives it: up and down move the selection by one, left
// and right page with a step that grows on repeated presses. One item may be
// the "special" item (the current target); freezing it marks its text with
// "*~*" while LastSelectedItem keeps the plain text. Main thread only.
class TListPanel : public TPanel {
public:
    static constexpr const char* FrozenMark = "*~*";
    static constexpr int MaxScrollStep = 256;

    explicit TListPanel(TComponent* owner);
    ~TListPanel() override;
    // A hidden panel like `templ`: same owner, parent, enabled buttons, list
    // font and bounds, and its constant reader. The owner destroys it.
    static TListPanel* CreateFrom(TListPanel& templ);

    TSButtonPositions EnabledButtons = 0;
    TItemSelectEvent OnSelectItem;

    const std::string& caption() const { return CaptionText; }
    void SetCaption(std::string value) override;
    int specialSelectedIndex() const { return SpecialIndex; }
    void SetSpecialSelectedIndex(int value);
    bool navIsFrozen() const { return Frozen; }
    void SetNavIsFrozen(bool value);
    int lastSelected() const { return LastSelected; }
    const std::string& LastSelectedItem() const { return SpecialText; }
    // Description texts, one per item, in item order.
    std::vector<std::string>& MemoStringsList() { return MemoStrings; }

    // Not owned; StoreSetting writes through it when set.
    TConstantReader* ConstantReader = nullptr;
    void StoreSetting(const std::string& keyName, TSettingRef value, uint8_t typeCode);

    // Fires OnSelectItem with the selected index (when one is selected).
    virtual void DoSelectItem();

    TStrings& GetItems();
    int IndexOf(const std::string& text);
    int GetSelectedIndex() const;
    void SetSelectedIndex(int index);
    const TFont& GetListFont() const;
    void SetListFont(const TFont& font);
    void HandlePadButton(TButtonPositions position);
    void ResetScrollStep() { ScrollStep = 0; }
    // Empties the items and forgets the special item (descriptions and the frozen flag stay).
    void Clear();
    void ScrollToSelection();
    void ShowItemMemo();

    TListBox& ListBox() { return *List; }
    TMemo& DescriptionBox() { return *Description; }
    TLabel& CaptionLabel() { return *CaptionLine; }
    int ScrollStepValue() const { return ScrollStep; }

private:
    enum TScrollDirection { sdUp, sdDown, sdPageUp, sdPageDown };
    int NextScrollStep(TScrollDirection direction);
    void MoveSelection(int delta);
    void DrawListItem(int index, TRect rect, TOwnerDrawState state);
    void RestoreSpecialText();

    std::string CaptionText;
    int SpecialIndex = -1;
    std::string SpecialText;
    bool Frozen = false;
    std::vector<std::string> MemoStrings;
    TMemo* Description;
    int LastSelected = 0;
    TLabel* CaptionLine;
    int ScrollStep = 0;
    int PreviousStep = 0;
    TListBox* List;
};
