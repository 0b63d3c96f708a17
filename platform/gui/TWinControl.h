#pragma once

#include "platform/gui/TControl.h"

#include <vector>

// A control that holds other controls and takes keyboard input.
// Children are kept in z-order (last on top); aligned children are laid out
// in AdjustClientRect() whenever the control or one of them changes.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner) : TControl(owner) {}
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(index); }
    bool IsWinControl() const override { return true; }

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value) { tabStop_ = value; }
    virtual bool CanFocus() const;
    void SetFocus();
    bool Focused() const;

    // Key delivery to this control (after the form's key preview); the
    // defaults fire the events. A handler that sets Key to 0 consumes it.
    virtual void KeyDown(WORD& key, TShiftState shift);
    virtual void KeyUp(WORD& key, TShiftState shift);
    virtual void KeyPress(char& key);

    // Lays the aligned children out again.
    void Realign();
    // The part of the client area that the visible top, bottom, left and right
    // bands leave: where a client-filling control (or a maximised MDI child) goes.
    TRect BandFreeRect() const;

protected:
    // The area aligned children share (the client rect less borders and bevels).
    virtual TRect AdjustClientRect() const { return ClientRect(); }
    // Called once the aligned children have been laid out again.
    virtual void Realigned() {}
    void Resize() override;
    void FontChanged() override;

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void ChildMovedInZ(TControl* control, bool toFront);

    std::vector<TControl*> controls_;
    bool tabStop_ = false;
    bool aligning_ = false;
};

// A control with a canvas of its own area that draws itself in Paint().
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* owner) : TWinControl(owner) {}
    TCanvas* Canvas() { return &SurfaceCanvas(); }
};

// A control that draws itself but holds no children and takes no keys.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner) : TControl(owner) {}
    TCanvas* Canvas() { return &SurfaceCanvas(); }
};
