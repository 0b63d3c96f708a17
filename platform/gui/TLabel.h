#pragma once

#include "platform/gui/TWinControl.h"

// A text label. With AutoSize (the default) it takes the size of its text
// (keeping its width when WordWrap is set); unless Transparent it fills its
// area with its colour (its parent's by default).
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* owner);

    void SetCaption(std::string caption) override;
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    // Vertical centring of the text in the label's height.
    bool CenterVertically() const { return vcenter_; }
    void SetCenterVertically(bool value);

    void Paint() override;

protected:
    void FontChanged() override;

private:
    void AdjustBounds();

    TAlignment alignment_ = taLeftJustify;
    bool wordWrap_ = false;
    bool autoSize_ = true;
    bool transparent_ = false;
    bool vcenter_ = false;
};
