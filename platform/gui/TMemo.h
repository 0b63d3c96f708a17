#pragma once

#include "platform/gui/TStrings.h"
#include "platform/gui/TWinControl.h"

// Multi-line text shown with alignment and word wrap. Every change of Lines
// repaints and fires OnChange. The text is set by the program; typing into a
// memo is not offered (the forms that use one only show messages with it).
class TMemo : public TCustomControl {
public:
    explicit TMemo(TComponent* owner);

    TStrings& Lines() { return lines_; }
    std::string Text() const override { return lines_.Text(); }
    void SetText(const std::string& text) override { lines_.SetText(text); }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    // Whether text taller than the memo is drawn in a smaller font (down to
    // 6 points) so that every line shows; the memo's own font stays as set.
    bool ShrinkToFit() const { return shrinkToFit_; }
    void SetShrinkToFit(bool value);
    // The height the memo needs at `width` to show every line in its own font.
    int ContentHeight(int width);

    TNotifyEvent OnChange;
    void Paint() override;

private:
    TStrings lines_;
    TAlignment alignment_ = taLeftJustify;
    bool wordWrap_ = true;
    TBorderStyle borderStyle_ = bsSingle;
    bool readOnly_ = false;
    bool shrinkToFit_ = false;

    // The lines sit this far inside the border.
    static constexpr int TextInsetX = 2;
    static constexpr int TextInsetTop = 1;
    static constexpr int SunkenFrameWidth = 2;

    unsigned TextFlags() const;
    // The height the lines take in the canvas's font, within `width`.
    int LinesHeight(TCanvas& c, int width, unsigned flags);
};
