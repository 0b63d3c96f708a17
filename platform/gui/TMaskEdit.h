#pragma once

#include "platform/gui/TEdit.h"
#include "platform/gui/TEditMask.h"

#include <vector>

// An edit with an edit mask (see TEditMask): typing fills the input positions
// from the cursor on, skipping literals and refusing characters that do not
// fit; Backspace and Delete empty a position. Text follows the mask's rules;
// EditText is what shows. Without a mask it is a plain edit.
class TMaskEdit : public TEdit {
public:
    explicit TMaskEdit(TComponent* owner) : TEdit(owner) {}

    const std::string& EditMask() const { return maskText_; }
    void SetEditMask(const std::string& mask);
    bool IsMasked() const { return !mask_.Empty(); }
    std::string EditText() const;

    std::string Text() const override;
    void SetText(const std::string& text) override;

    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(char& key) override;

private:
    void Show();

    std::string maskText_;
    TEditMask mask_;
    std::vector<char> cells_;
};
