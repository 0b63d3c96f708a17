#pragma once

#include "platform/gui/TWinControl.h"

#include <memory>
#include <string>

class QImage;
class TBitmap;
class TMainMenu;

// A window: a top-level form, a modal dialog, or the one child of an MDI frame.
//
// The form's client area is a surface the layer paints its controls onto (see
// TControl); toolkit widgets (edits, buttons, ...) sit over it. Width and
// Height include the frame of bordered styles (4 pixels each side, a 19-pixel
// caption) and the 20-pixel menu bar; ClientWidth and ClientHeight are the
// surface.
//
// Input arrives through the Dispatch functions, which the layer calls for
// real keyboard and mouse events and tests call directly: with KeyPreview the
// form's key events run before those of the focused control.
// Headless, every form renders to PNG (SaveToPng); windowed, forms are real
// windows. GUI code runs in the main thread only.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    TForm* ParentForm() const override { return const_cast<TForm*>(this); }

    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool visible) override;
    void SetCaption(std::string caption) override;
    void SetColor(TColor color) override;
    // Raises the window above the others and makes it the active form.
    void BringToFront() override;
    // The child form of an MDI frame (nullptr when none).
    TForm* MDIChild() const;

    // Hides the form after OnCloseQuery and OnClose agree; a modal form ends
    // its modal loop with mrCancel; closing the main form ends the program.
    void Close();
    bool CloseQuery();
    // Shows the form and runs a nested message loop until ModalResult is set.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }
    bool Modal() const { return modal_; }

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool value) { keyPreview_ = value; }
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState state);

    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* control);
    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);

    // The form's own canvas (its client area), for OnPaint.
    TCanvas* Canvas() { return &SurfaceCanvas(); }

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnPaint;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // Key input for the form: preview, then the focused control.
    // DispatchKeyDown returns true when the key was taken as a dialog key
    // (Enter for the default button, Escape for the cancel button): its
    // character is then not delivered.
    bool DispatchKeyDown(WORD key, TShiftState shift);
    void DispatchKeyUp(WORD key, TShiftState shift);
    void DispatchKeyPress(char key);
    // Mouse input in client coordinates, delivered to the topmost drawn
    // control under the point (the form itself when none); a control that
    // took the button down gets the moves and the release, and a release over
    // it clicks it.
    void DispatchMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void DispatchMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void DispatchMouseMove(TShiftState shift, int x, int y);
    void DispatchDblClick(int x, int y);
    TControl* ControlAtPos(int x, int y) const;

    // The client area as it shows (drawn controls and toolkit widgets).
    void RenderClient(TBitmap& out);
    // The whole window content (menu bar and client area) to a PNG file.
    void SaveToPng(const std::string& path);

    // For the layer's own use.
    QImage& SurfaceImage();
    TRect VisibleRectOf(const TControl* control) const;
    void InvalidateSurface();
    void RepaintSurface();
    // Shows what was drawn on the surface without painting the controls again.
    void PresentSurface();
    void SurfaceLayoutChanged();
    void ControlGone(TControl* control);
    void PaintSurface();
    void MenuChanged();
    void RebuildMenu();
    QWidget* WindowWidget() const;
    QWidget* SurfaceWidget() const;
    void WindowMoved(int left, int top);
    void WindowResized(int clientWidth, int clientHeight);

protected:
    void Paint() override;
    void Realigned() override;

private:
    struct Impl;
    TForm* MDIFrame() const;
    // The menu bar over the client area, as the window shows them.
    QImage WindowImage();
    int FrameWidth() const;
    int FrameHeight() const;
    void ApplyWindowGeometry();
    void ApplyWindowFlags();
    void RelayoutNatives();
    bool VisibleChain(const TControl* control) const;
    void PaintTree(TControl* control, const TRect& clip);
    void DoShow(bool visible);
    bool CloseModalIfDone();

    std::unique_ptr<Impl> impl_;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TFormStyle formStyle_ = fsNormal;
    bool keyPreview_ = false;
    TPosition position_ = poDesigned;
    TWindowState windowState_ = wsNormal;
    TWinControl* activeControl_ = nullptr;
    TMainMenu* menu_ = nullptr;
    TModalResult modalResult_ = mrNone;
    bool modal_ = false;
    TControl* mouseCapture_ = nullptr;
    TMouseButton captureButton_ = mbLeft;
};
