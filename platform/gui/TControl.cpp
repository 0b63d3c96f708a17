/*
 * Base control behaviour: parent link, bounds, visibility, colour and font, with each visible
 * change routed to the form the control sits on. Most setters end by asking that form to repaint
 * or re-lay out through Invalidate, Repaint or LayoutChanged, and each of these does nothing when
 * there is no form. An aligned control makes its parent Realign when its bounds or visibility
 * change. The surface canvas is rebound on each SurfaceCanvas call, so it follows the control's
 * current place and visible part.
 */
#include "platform/gui/TControl.h"

#include "platform/gui/GuiExceptions.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TGuiHost.h"
#include "platform/gui/TWinControl.h"

TControl::TControl(TComponent* owner) : TComponent(owner) {
    TGuiHost::Start();
    // A font change drops ParentFont unless it comes from ParentFontChanged copying the parent's
    // font, which inParentFont_ marks.
    font_.OnChange = [this] {
        if (!inParentFont_)
            parentFont_ = false;
        FontChanged();
    };
}

TControl::~TControl() {
    if (parent_)
        parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
    // Order: leave the old parent, join the new one, copy its font if ParentFont is set, then
    // report the layout change. Only direct self-parenting is rejected here.
    if (parent == parent_)
        return;
    if (parent == this)
        throw EInvalidOperation("A control cannot be its own parent");
    if (parent_)
        parent_->RemoveControl(this);
    parent_ = parent;
    if (parent_) {
        parent_->InsertControl(this);
        if (parentFont_)
            ParentFontChanged();
    }
    LayoutChanged();
}

// Walks to the top control, then asks that control's virtual ParentForm. In this base version a
// control with no parent answers nullptr.
TForm* TControl::ParentForm() const {
    const TControl* c = this;
    while (c->parent_)
        c = c->parent_;
    return c == this ? nullptr : c->ParentForm();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Negative sizes clamp to 0, so SetBounds(10, 10, -5, 20) gives a 0 by 20 rectangle. An
    // unchanged rectangle returns early, and Resize fires only when width or height changes, not
    // on a pure move.
    width = std::max(0, width);
    height = std::max(0, height);
    const TRect next{left, top, left + width, top + height};
    if (next == bounds_)
        return;
    const bool resized = next.Width() != bounds_.Width() || next.Height() != bounds_.Height();
    bounds_ = next;
    if (parent_ && align_ != alNone)
        parent_->Realign();
    if (resized)
        Resize();
    LayoutChanged();
}

// Sums Left and Top for each level below the top control; the top's own position is not part of
// its client area. A panel at (8, 8) holding a button at (4, 2) gives (12, 10) for the button.
TPoint TControl::FormOrigin() const {
    TPoint p{0, 0};
    for (const TControl* c = this; c && c->parent_; c = c->parent_) {
        p.X += c->bounds_.Left;
        p.Y += c->bounds_.Top;
    }
    return p;
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_)
        return;
    visible_ = visible;
    if (parent_ && align_ != alNone)
        parent_->Realign();
    LayoutChanged();
}

// Every level must be visible and the top of the chain must be this control's form, so a visible
// chain that ends in a parentless non-form is not showing.
bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_) {
        if (!c->visible_)
            return false;
        if (!c->parent_)
            return c == ParentForm();
    }
    return false;
}

void TControl::SetEnabled(bool enabled) {
    // There is no equality check, so each call reports a layout change.
    enabled_ = enabled;
    LayoutChanged();
}

void TControl::SetAlign(TAlign align) {
    if (align == align_)
        return;
    align_ = align;
    if (parent_)
        parent_->Realign();
}

TColor TControl::Color() const {
    // With ParentColor set but no parent, the control's own colour_ is used.
    if (parentColor_ && parent_)
        return parent_->Color();
    return color_;
}

void TControl::SetColor(TColor color) {
    color_ = color;
    // Setting an own colour turns ParentColor off.
    parentColor_ = false;
    Invalidate();
}

void TControl::SetParentColor(bool value) {
    parentColor_ = value;
    Invalidate();
}

void TControl::SetParentFont(bool value) {
    // Turning ParentFont on copies the parent's font at once; turning it off keeps the current
    // font.
    parentFont_ = value;
    if (value)
        ParentFontChanged();
}

void TControl::ParentFontChanged() {
    if (!parentFont_ || !parent_)
        return;
    // Marks this assignment as inherited, so the font's OnChange handler leaves ParentFont on.
    inParentFont_ = true;
    font_.Assign(parent_->Font());
    inParentFont_ = false;
}

void TControl::FontChanged() {
    Invalidate();
}

void TControl::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Invalidate();
}

void TControl::BringToFront() {
    if (parent_)
        parent_->ChildMovedInZ(this, true);
    LayoutChanged();
}

void TControl::SendToBack() {
    if (parent_)
        parent_->ChildMovedInZ(this, false);
    LayoutChanged();
}

void TControl::Invalidate() {
    if (TForm* form = ParentForm())
        form->InvalidateSurface();
}

void TControl::Repaint() {
    if (TForm* form = ParentForm())
        form->RepaintSurface();
}

void TControl::LayoutChanged() {
    if (TForm* form = ParentForm())
        form->SurfaceLayoutChanged();
}

void TControl::Resize() {
    if (OnResize)
        OnResize(this);
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::DblClick() {
    if (OnDblClick)
        OnDblClick(this);
}

// With no form the canvas is unbound. Otherwise it draws on the form's surface image, offset by
// FormOrigin and limited to `visible`, which SurfaceCanvas takes from the form's VisibleRectOf.
void TControl::BindSurfaceCanvas(const TRect& visible) {
    TForm* form = ParentForm();
    if (!form) {
        surfaceCanvas_.Bind(nullptr, false);
        return;
    }
    const TPoint origin = FormOrigin();
    surfaceCanvas_.Bind(&form->SurfaceImage(), false);
    surfaceCanvas_.SetWindow(origin.X, origin.Y, visible);
    // Drawing outside a paint shows at once and stays until the next repaint.
    surfaceCanvas_.OnChange = [form] { form->PresentSurface(); };
}

TCanvas& TControl::SurfaceCanvas() {
    TForm* form = ParentForm();
    if (form)
        BindSurfaceCanvas(form->VisibleRectOf(this));
    else
        surfaceCanvas_.Bind(nullptr, false);
    return surfaceCanvas_;
}

// Renders the whole client area and cuts out the control's rectangle at its form origin, so
// whatever overlaps the control shows in the PNG. Throws when the control has no form.
void TControl::SaveToPng(const std::string& path) {
    TForm* form = ParentForm();
    if (!form)
        throw EInvalidOperation("Control " + Name() + " is not on a form");
    TBitmap whole;
    form->RenderClient(whole);
    const TPoint origin = FormOrigin();
    TBitmap part(Width(), Height(), pf24bit);
    part.Canvas()->CopyRect(Rect(0, 0, Width(), Height()), *whole.Canvas(),
                            Bounds(origin.X, origin.Y, Width(), Height()));
    part.SaveToPng(path);
}
