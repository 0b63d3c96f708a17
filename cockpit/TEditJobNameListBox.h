#pragma once

#include "platform/gui/TListBox.h"

// The job-name entry of the navigation form: a single line drawn black on
// white with the character at the cursor inverted. Like the position-entry
// list it lives on a panel outside the form's visible area.
class TEditJobNameListBox : public TListBox {
public:
    explicit TEditJobNameListBox(TComponent* owner);

    int CursorPos = 1; // 1-based character index

private:
    void DrawItem(int Index, const TRect& Rect);
};
