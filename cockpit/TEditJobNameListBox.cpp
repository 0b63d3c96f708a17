/*
 * Owner-draws each line through the position list's DrawCursorText, black on white with the
 * character at CursorPos inverted; an index outside the items draws nothing.
 */
#include "cockpit/TEditJobNameListBox.h"

#include "cockpit/TEditLatLongListBox.h"

TEditJobNameListBox::TEditJobNameListBox(TComponent* owner) : TListBox(owner) {
    SetStyle(lbOwnerDrawFixed);
    OnDrawItem = [this](TWinControl*, int index, TRect rect, TOwnerDrawState) {
        DrawItem(index, rect);
    };
}

void TEditJobNameListBox::DrawItem(int Index, const TRect& Rect) {
    if (Index < 0 || Index >= Items().Count())
        return;
    TEditLatLongListBox::DrawCursorText(*Canvas(), Rect, Items()[Index], CursorPos, clBlack,
                                        clWhite);
}
