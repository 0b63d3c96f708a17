/*
 * Tracks which of three lines is being edited, with its cursor and limit, and draws a line as
 * three runs with the cursor character in swapped colours; the job-name list reuses this drawing.
 */
#include "cockpit/TEditLatLongListBox.h"

#include "platform/gui/TCanvas.h"

#include <algorithm>

TEditLatLongListBox::TEditLatLongListBox(TComponent* owner) : TListBox(owner) {
    SetStyle(lbOwnerDrawFixed);
}

void TEditLatLongListBox::SetEditLine(int Line) {
    if (Line == editLine_) {
        Invalidate();
        return;
    }
    switch (Line) {
    case elFormat:
        Limit = 100;
        CursorPos = 1;
        break;
    case elLatitude:
        Limit = 1;
        // Coming back from the longitude, the cursor lands on the latitude's last character; for
        // example, "45N" gives 3.
        CursorPos = editLine_ == elLongitude && Items().Count() > elLatitude
                        ? static_cast<int>(Items()[elLatitude].size())
                        : 1;
        break;
    case elLongitude:
        Limit = 1;
        CursorPos = 1;
        break;
    default:
        // Any other value changes nothing, not even the repaint.
        return; // there are only three lines
    }
    editLine_ = Line;
    SetItemIndex(Line);
    Invalidate();
}

void TEditLatLongListBox::DrawCursorText(TCanvas& canvas, const TRect& rect,
                                         const std::string& text, int cursor, TColor fore,
                                         TColor back) {
    canvas.Brush = TBrush{back, bsSolid};
    canvas.FillRect(rect);
    // A cursor of 0 or less puts the split at the text's end, so the whole text is drawn plainly.
    // For example, "ABC" with cursor 2 splits into "A", "B" and "C".
    const size_t at = cursor >= 1 ? static_cast<size_t>(cursor - 1) : text.size();
    const std::string pieces[3] = {text.substr(0, std::min(at, text.size())),
                                   at < text.size() ? text.substr(at, 1) : std::string(),
                                   at + 1 < text.size() ? text.substr(at + 1) : std::string()};
    int x = rect.Left + 2;
    for (int i = 0; i < 3; ++i) {
        if (pieces[i].empty())
            continue;
        const bool inverted = i == 1;
        canvas.Brush = TBrush{inverted ? fore : back, bsSolid};
        canvas.Font.SetColor(inverted ? back : fore);
        canvas.TextOut(x, rect.Top, pieces[i]);
        // Advancing by each run's drawn width makes the three runs join without gaps.
        x += canvas.TextWidth(pieces[i]);
    }
}
