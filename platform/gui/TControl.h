#pragma once

#include "platform/gui/ControlTypes.h"
#include "platform/gui/TCanvas.h"
#include "platform/gui/TFont.h"
#include "platform/rtl/TComponent.h"

#include <string>

class QWidget;
class TForm;
class TWinControl;

// Base of everything placed on a form: position (relative to the parent's
// client area), size, visibility, alignment, colour, font, caption and mouse
// events.
//
// Most controls are drawn by this layer itself onto their form's surface, in
// parent-to-child and back-to-front order, like windows on one screen: a
// control that draws in NOT or XOR mode inverts what lies under it. Edits,
// buttons, check boxes and combo boxes are toolkit widgets placed over that
// surface (NativeWidget()).
// GUI code runs in the main thread only.
class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);
    // The form the control sits on (the form itself for a form); nullptr when none.
    virtual TForm* ParentForm() const;

    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return bounds_; }
    virtual int ClientWidth() const { return Width(); }
    virtual int ClientHeight() const { return Height(); }
    void SetClientWidth(int w) { SetWidth(w + Width() - ClientWidth()); }
    void SetClientHeight(int h) { SetHeight(h + Height() - ClientHeight()); }
    TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }
    // Where the control's (0, 0) lies on its form's client area.
    TPoint FormOrigin() const;

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible itself and every parent up to a visible form.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    // Colour; with ParentColor (the default for labels) the parent's.
    TColor Color() const;
    virtual void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value);
    // Font; with ParentFont (the default) a copy of the parent's, following it
    // until the control's own font is changed.
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool value);

    const std::string& Caption() const { return caption_; }
    virtual void SetCaption(std::string caption);
    virtual std::string Text() const { return caption_; }
    virtual void SetText(const std::string& text) { SetCaption(text); }

    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    int Cursor() const { return cursor_; }
    void SetCursor(int cursor) { cursor_ = cursor; }

    virtual void BringToFront();
    void SendToBack();
    // Asks for a repaint from the event loop.
    void Invalidate();
    // Repaints at once.
    void Repaint();
    void Refresh() { Repaint(); }
    virtual void Update() { Repaint(); }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Fires OnClick (buttons also set their form's modal result).
    virtual void Click();

    // Delivery of mouse input, in control coordinates. The layer calls these
    // for real input; tests call them (or the form's Dispatch functions) directly.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void DblClick();

    // Renders the control as it shows on its form (with what overlaps it) to a PNG file.
    void SaveToPng(const std::string& path);

    virtual QWidget* NativeWidget() const { return nullptr; }
    virtual bool IsWinControl() const { return false; }

    // Draws the control onto its form's surface. The layer calls it while it
    // paints the form; the canvas is then clipped to the visible part.
    virtual void Paint() {}

protected:
    // The canvas on the form's surface at the control's place.
    TCanvas& SurfaceCanvas();
    virtual void Resize();
    virtual void FontChanged();
    // Called when the control was moved, sized, shown, hidden or re-parented.
    void LayoutChanged();

private:
    friend class TWinControl;
    friend class TForm;
    void ParentFontChanged();
    void BindSurfaceCanvas(const TRect& visible);

    TWinControl* parent_ = nullptr;
    TRect bounds_;
    bool visible_ = true;
    bool enabled_ = true;
    TAlign align_ = alNone;
    TColor color_ = clBtnFace;
    bool parentColor_ = false;
    TFont font_;
    bool parentFont_ = true;
    bool inParentFont_ = false;
    std::string caption_;
    int tag_ = 0;
    int cursor_ = 0;
    TCanvas surfaceCanvas_;
};
