#pragma once

#include "platform/gui/TForm.h"

// Makes a control owned by the form, named, shown on it and placed at the
// given bounds: how the dialogs lay out their controls in code.
template <class T>
T* PlaceControl(TForm* form, const char* name, int left, int top, int width, int height) {
    T* control = TComponent::CreateOwned<T>(form);
    control->SetName(name);
    control->SetParent(form);
    control->SetBounds(left, top, width, height);
    return control;
}
