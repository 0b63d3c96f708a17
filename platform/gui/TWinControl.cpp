/*
 * A control that owns a child list kept in z-order (last on top). It routes focus through its
 * parent form's active control and forwards keys to handlers. TControl, as a friend, calls
 * InsertControl, RemoveControl and ChildMovedInZ. Adding or removing an aligned child, and any
 * resize, lays the aligned children out again through Realign.
 */
#include "platform/gui/TWinControl.h"

#include "platform/gui/TForm.h"

#include <algorithm>

TWinControl::~TWinControl() {
    // Children may outlive their parent (their owner frees them later).
    for (TControl* child : controls_)
        child->parent_ = nullptr;
    if (TForm* form = ParentForm())
        form->ControlGone(this);
}

void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    // Only aligned children need a layout; alNone children keep their bounds.
    if (control->Align() != alNone)
        Realign();
}

void TWinControl::RemoveControl(TControl* control) {
    // Removes every occurrence of the control, then tells the parent form.
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    if (TForm* form = ParentForm())
        form->ControlGone(control);
    if (control->Align() != alNone)
        Realign();
}

void TWinControl::ChildMovedInZ(TControl* control, bool toFront) {
    // Moving to the front puts the control last, which is drawn on top; moving to the back puts it
    // first.
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    if (toFront)
        controls_.push_back(control);
    else
        controls_.insert(controls_.begin(), control);
}

bool TWinControl::CanFocus() const {
    return Showing() && Enabled();
}

void TWinControl::SetFocus() {
    // Focus is held per form: with no parent form, SetFocus does nothing and Focused is false.
    if (TForm* form = ParentForm())
        form->SetActiveControl(this);
}

bool TWinControl::Focused() const {
    const TForm* form = ParentForm();
    return form && form->ActiveControl() == this;
}

void TWinControl::KeyDown(WORD& key, TShiftState shift) {
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift) {
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TWinControl::FontChanged() {
    // Children hear about the font before this control's own FontChanged runs.
    for (TControl* child : controls_)
        child->ParentFontChanged();
    TControl::FontChanged();
}

void TWinControl::Resize() {
    // Children are laid out before the base class handles the resize.
    Realign();
    TControl::Resize();
}

// Top and bottom bands first (in their current order), then left and right,
// then one client-filling control takes what is left.
void TWinControl::Realign() {
    // Calls made while children are being placed return at once, so a child's SetBounds that leads
    // back here cannot recurse.
    if (aligning_)
        return;
    aligning_ = true;
    TRect area = AdjustClientRect();
    auto ordered = [&](TAlign align) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->Align() == align && c->Visible())
                list.push_back(c);
        // Within a band, order follows current position. Top bands sort by ascending Top, bottom
        // bands by descending Top so the lowest stays at the edge, and likewise for left and
        // right. stable_sort keeps list order on ties.
        std::stable_sort(list.begin(), list.end(), [align](TControl* a, TControl* b) {
            switch (align) {
            case alTop:
                return a->Top() < b->Top();
            case alBottom:
                return a->Top() > b->Top();
            case alLeft:
                return a->Left() < b->Left();
            case alRight:
                return a->Left() > b->Left();
            default:
                return false;
            }
        });
        return list;
    };
    // Example: a 300 x 200 area with a 20-high top band and a 19-high bottom band leaves 20–181. A
    // 50-wide left band then gets 0,20 at 50 x 161, and a client control gets 50,20 at 250 x 161.
    for (TControl* c : ordered(alTop)) {
        c->SetBounds(area.Left, area.Top, area.Width(), c->Height());
        area.Top += c->Height();
    }
    for (TControl* c : ordered(alBottom)) {
        c->SetBounds(area.Left, area.Bottom - c->Height(), area.Width(), c->Height());
        area.Bottom -= c->Height();
    }
    for (TControl* c : ordered(alLeft)) {
        // max(0) keeps heights from going negative when bands overfill the area.
        c->SetBounds(area.Left, area.Top, c->Width(), std::max(0, area.Height()));
        area.Left += c->Width();
    }
    for (TControl* c : ordered(alRight)) {
        c->SetBounds(area.Right - c->Width(), area.Top, c->Width(), std::max(0, area.Height()));
        area.Right -= c->Width();
    }
    // Each alClient control gets the same remaining rectangle.
    for (TControl* c : ordered(alClient))
        c->SetBounds(area.Left, area.Top, std::max(0, area.Width()), std::max(0, area.Height()));
    aligning_ = false;
    // Runs after the guard is cleared, so Realigned may trigger another layout.
    Realigned();
}

// Uses the children's list order and current sizes without laying anything out; hidden bands are
// skipped.
TRect TWinControl::BandFreeRect() const {
    TRect area = AdjustClientRect();
    for (const TControl* c : controls_) {
        if (!c->Visible())
            continue;
        switch (c->Align()) {
        case alTop:
            area.Top += c->Height();
            break;
        case alBottom:
            area.Bottom -= c->Height();
            break;
        case alLeft:
            area.Left += c->Width();
            break;
        case alRight:
            area.Right -= c->Width();
            break;
        default:
            break;
        }
    }
    // The clamp keeps width and height from going negative: bands wider than the area give a
    // zero-width rectangle at Left.
    area.Right = std::max(area.Left, area.Right);
    area.Bottom = std::max(area.Top, area.Bottom);
    return area;
}
