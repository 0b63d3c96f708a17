/*
 * Sizes a form's client area from the extent of its visible controls; hidden controls do not
 * count.
 */
#include "core/FitFormToControls.h"

#include "platform/gui/TForm.h"

#include <algorithm>

void FitFormToControls(TForm& form) {
    // The values 15000 and 0 seed the minimum and maximum searches. For example, controls running
    // from left 8 to right 200 give a client width of 200 + 8 + 10 = 218.
    int left = 15000, top = 15000, right = 0, bottom = 0;
    for (int i = 0; i < form.ControlCount(); ++i) {
        const TControl* control = form.Controls(i);
        if (!control->Visible())
            continue;
        left = std::min(left, control->Left());
        top = std::min(top, control->Top());
        right = std::max(right, control->Left() + control->Width());
        bottom = std::max(bottom, control->Top() + control->Height());
    }
    form.SetClientWidth(right + left + 10);
    form.SetClientHeight(bottom + top + 10);
}
