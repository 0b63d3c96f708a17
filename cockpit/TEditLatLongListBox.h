#pragma once

#include "platform/gui/TListBox.h"

#include <string>

class TCanvas;

// The position-entry list of the navigation form: a format line, then the
// latitude and the longitude being typed, with a character cursor on the line
// being edited. The form builds it on a panel outside its visible area and no
// operation of the cockpit brings it into view; it is kept so that a later
// position entry finds it ready.
class TEditLatLongListBox : public TListBox {
public:
    enum : int { elFormat = 0, elLatitude = 1, elLongitude = 2 };

    explicit TEditLatLongListBox(TComponent* owner);

    // Moves editing to another line: the format line takes up to 100
    // characters with the cursor at its start; latitude and longitude edit one
    // character at a time, the latitude with its cursor at its end when
    // editing comes back from the longitude. The same line only repaints.
    void SetEditLine(int Line);
    int EditLine() const { return editLine_; }

    int CursorPos = 1; // 1-based character index
    int Limit = 100;

    // Draws `text` from 2 pixels into `rect` in `fore` on `back`; with a cursor
    // (1-based, 0 none) that one character is drawn inverted.
    static void DrawCursorText(TCanvas& canvas, const TRect& rect, const std::string& text,
                               int cursor, TColor fore, TColor back);

private:
    int editLine_ = elFormat;
};
