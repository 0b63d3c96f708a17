/*
 * Backs a form with a Qt window that holds a surface widget and, when a menu is set, a menu bar.
 * Drawn controls are painted in paint order into an off-screen QImage that the surface shows.
 * Native toolkit controls are reparented onto the surface and masked wherever drawn controls
 * painted after them overlap. Geometry flows both ways: SetBounds and the style setters push
 * bounds out through ApplyWindowGeometry, and WindowMoved and WindowResized pull window changes
 * back in, with applyingGeometry stopping the echo. The Dispatch methods route keys and mouse
 * input to the active, captured or topmost drawn control. ShowModal runs the message loop until
 * CloseModalIfDone agrees to close.
 */
#include "platform/gui/TForm.h"

#include "platform/gui/FormWidgets.h"
#include "platform/gui/GuiExceptions.h"
#include "platform/gui/QtGlue.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TGuiHost.h"
#include "platform/gui/TMainMenu.h"
#include "platform/gui/TScreen.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/rtl/TScopeGuard.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <functional>

namespace {

// Form bounds include this frame, so the client width is Width minus FrameWidth. With a border and
// a menu, the frame adds 8 pixels across and 20 + 8 + 19 = 47 pixels down.
constexpr int kMenuHeight = 20;
constexpr int kBorder = 4;
constexpr int kCaption = 19;

QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// Every control of a tree in paint order: parent first, children back to front.
void Walk(TControl* control, const std::function<void(TControl*)>& visit) {
    visit(control);
    if (control->IsWinControl()) {
        auto* win = static_cast<TWinControl*>(control);
        for (int i = 0; i < win->ControlCount(); ++i)
            Walk(win->Controls(i), visit);
    }
}

} // namespace

// dirty means the image must be repainted. painting blocks re-entrant paints. applyingGeometry
// stops window and bounds updates from feeding back into each other. menuDirty coalesces menu
// rebuilds. mdiChild is the single child form this frame holds.
struct TForm::Impl {
    TQtOwned<TFormWindow> window;
    QPointer<TFormSurface> surface;
    QPointer<QMenuBar> menuBar;
    QImage image;
    bool dirty = true;
    bool painting = false;
    bool applyingGeometry = false;
    bool menuDirty = false;
    TForm* mdiChild = nullptr;
    // An MDI child's bounds before it was maximised, to go back to.
    TRect normalBounds;
};

// The window must exist before the surface, because the surface is created as its child.
TForm::TForm(TComponent* owner) : TWinControl(owner), impl_(std::make_unique<Impl>()) {
    impl_->window.reset(new TFormWindow(this));                   // held by TQtOwned
    impl_->surface = new TFormSurface(this, impl_->window.get()); // child of the window
    Font().SetName("MS Sans Serif");
    Font().SetSize(8);
    // The TControl base call is used so that none of TForm::SetVisible's show logic runs during
    // construction.
    TControl::SetVisible(false);
    Screen().AddForm(this);
    // A 320x240 client area; with the default border the bounds are 328x267.
    TWinControl::SetBounds(0, 0, 320 + FrameWidth(), 240 + FrameHeight());
    ApplyWindowFlags();
    ApplyWindowGeometry();
}

TForm::~TForm() {
    if (menu_) // the menu may outlive this part of the form (it is freed with its owner)
        menu_->SetForm(nullptr);
    menu_ = nullptr;
    Screen().RemoveForm(this);
    // Other frames may still point at this form as their child; the links are cleared so that they
    // do not dangle.
    for (int i = 0; i < Screen().FormCount(); ++i)
        if (Screen().Forms(i)->impl_->mdiChild == this)
            Screen().Forms(i)->impl_->mdiChild = nullptr;
    // The child's window is a Qt child of this form's surface; reparenting it to null keeps it
    // from being deleted together with this window.
    if (impl_->mdiChild)
        impl_->mdiChild->impl_->window->setParent(nullptr);
    if (impl_->surface)
        impl_->surface->Detach();
    if (impl_->window)
        impl_->window->Detach();
    impl_->window.reset();
}

QWidget* TForm::WindowWidget() const {
    return impl_->window.get();
}
QWidget* TForm::SurfaceWidget() const {
    return impl_->surface.data();
}

int TForm::FrameWidth() const {
    if (borderStyle_ == bsNone || formStyle_ == fsMDIChild)
        return 0;
    return 2 * kBorder;
}

int TForm::FrameHeight() const {
    // The menu counts only once the bar widget exists, so a menu set on a form with no bar adds no
    // height.
    int h = (menu_ && impl_->menuBar) ? kMenuHeight : 0;
    if (borderStyle_ != bsNone && formStyle_ != fsMDIChild)
        h += 2 * kBorder + kCaption;
    return h;
}

int TForm::ClientWidth() const {
    return std::max(0, Width() - FrameWidth());
}
int TForm::ClientHeight() const {
    return std::max(0, Height() - FrameHeight());
}

void TForm::SetBounds(int left, int top, int width, int height) {
    TWinControl::SetBounds(left, top, width, height);
    ApplyWindowGeometry();
}

void TForm::ApplyWindowGeometry() {
    // Returns when already applying geometry, which blocks recursion from the nested SetBounds
    // below, and when the window is gone.
    if (impl_->applyingGeometry || !impl_->window)
        return;
    impl_->applyingGeometry = true;
    const int menuH = (menu_ && impl_->menuBar) ? kMenuHeight : 0;
    QWidget* w = impl_->window.get();
    // A maximised MDI child takes the frame's client area that its bands (the
    // status bar, tool bars) leave, and lays its own controls out in it.
    if (formStyle_ == fsMDIChild && windowState_ == wsMaximized)
        if (const TForm* frame = MDIFrame()) {
            const TRect area = frame->BandFreeRect();
            // The base SetBounds is used so that TForm::SetBounds does not recurse back into this
            // method.
            TWinControl::SetBounds(area.Left, area.Top, area.Width(), area.Height());
        }
    w->move(Left(), Top());
    // The window itself has no frame here; it is sized to the client area plus the menu bar, and
    // each size is kept at least 1.
    w->resize(std::max(1, ClientWidth()), std::max(1, ClientHeight() + menuH));
    if (impl_->menuBar)
        impl_->menuBar->setGeometry(0, 0, std::max(1, ClientWidth()), kMenuHeight);
    impl_->surface->setGeometry(0, menuH, std::max(1, ClientWidth()), std::max(1, ClientHeight()));
    impl_->applyingGeometry = false;
    // Invalidation runs after the flag is cleared, so a client size change also reallocates and
    // repaints the image.
    InvalidateSurface();
}

void TForm::ApplyWindowFlags() {
    QWidget* w = impl_->window.get();
    // An MDI child keeps the plain Qt::Widget flags that SetFormStyle gave it.
    if (formStyle_ == fsMDIChild)
        return;
    Qt::WindowFlags flags = Qt::Window;
    if (borderStyle_ == bsDialog)
        flags = Qt::Dialog;
    if (borderStyle_ == bsNone)
        flags |= Qt::FramelessWindowHint;
    if (formStyle_ == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    // Qt hides a visible window when its flags change, so the window is shown again if it was
    // shown before.
    const bool shown = w->isVisible();
    w->setWindowFlags(flags);
    if (shown)
        w->show();
}

void TForm::WindowMoved(int left, int top) {
    // An MDI child's position comes from its own bounds, so moves reported by its widget are
    // ignored.
    if (impl_->applyingGeometry || formStyle_ == fsMDIChild)
        return;
    impl_->applyingGeometry = true;
    TWinControl::SetBounds(left, top, Width(), Height());
    impl_->applyingGeometry = false;
}

// The client height reported here includes the menu bar. Example: a 400x320 report with a menu and
// a border gives bounds of 408 by 320 - 20 + 47 = 347, which is a client area of 400x300.
void TForm::WindowResized(int clientWidth, int clientHeight) {
    if (impl_->applyingGeometry)
        return;
    const int menuH = (menu_ && impl_->menuBar) ? kMenuHeight : 0;
    impl_->applyingGeometry = true;
    TWinControl::SetBounds(Left(), Top(), clientWidth + FrameWidth(),
                           clientHeight - menuH + FrameHeight());
    impl_->applyingGeometry = false;
    if (impl_->menuBar)
        impl_->menuBar->setGeometry(0, 0, clientWidth, kMenuHeight);
    impl_->surface->setGeometry(0, menuH, clientWidth, std::max(1, clientHeight - menuH));
    // A maximised MDI child follows the frame's new client area.
    if (impl_->mdiChild && impl_->mdiChild->WindowState() == wsMaximized)
        impl_->mdiChild->ApplyWindowGeometry();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    // The client size is captured before the style changes the frame, so the form keeps its client
    // area and its outer size changes instead.
    const int cw = ClientWidth(), ch = ClientHeight();
    borderStyle_ = style;
    TWinControl::SetBounds(Left(), Top(), cw + FrameWidth(), ch + FrameHeight());
    ApplyWindowFlags();
    ApplyWindowGeometry();
}

void TForm::SetFormStyle(TFormStyle style) {
    if (style == formStyle_)
        return;
    const int cw = ClientWidth(), ch = ClientHeight();
    if (style == fsMDIChild) {
        // Only the main form can host a child, only when that form is an MDI form other than this
        // one, and only when it holds no other child.
        TForm* frame = Screen().MainForm();
        if (!frame || frame == this || frame->FormStyle() != fsMDIForm)
            throw EInvalidOperation("Cannot create form. No MDI forms are currently active");
        if (frame->impl_->mdiChild && frame->impl_->mdiChild != this)
            throw EInvalidOperation("The MDI frame already holds a child form");
        frame->impl_->mdiChild = this;
        formStyle_ = style;
        // The child's window becomes a plain widget on the frame's surface, so it is moved and
        // clipped within the frame.
        impl_->window->setParent(frame->SurfaceWidget());
        impl_->window->setWindowFlags(Qt::Widget);
    } else {
        formStyle_ = style;
        ApplyWindowFlags();
    }
    TWinControl::SetBounds(Left(), Top(), cw + FrameWidth(), ch + FrameHeight());
    ApplyWindowGeometry();
    if (Visible())
        impl_->window->show();
}

void TForm::SetWindowState(TWindowState state) {
    if (formStyle_ == fsMDIChild) {
        // The bounds are saved on entering the maximised state and restored on leaving it; changes
        // between two other states keep the current bounds.
        if (state == wsMaximized && windowState_ != wsMaximized)
            impl_->normalBounds = BoundsRect();
        else if (state != wsMaximized && windowState_ == wsMaximized) {
            const TRect& r = impl_->normalBounds;
            TWinControl::SetBounds(r.Left, r.Top, r.Width(), r.Height());
        }
        windowState_ = state;
        ApplyWindowGeometry();
        return;
    }
    windowState_ = state;
    QWidget* w = impl_->window.get();
    // Without a display, the state is only recorded.
    if (!TGuiHost::Windowed())
        return;
    if (state == wsMaximized)
        w->setWindowState(Qt::WindowMaximized);
    else if (state == wsMinimized)
        w->setWindowState(Qt::WindowMinimized);
    else
        w->setWindowState(Qt::WindowNoState);
}

void TForm::SetCaption(std::string caption) {
    TWinControl::SetCaption(caption);
    impl_->window->setWindowTitle(qtglue::ToQString(caption));
}

void TForm::SetColor(TColor color) {
    TWinControl::SetColor(color);
    InvalidateSurface();
}

void TForm::SetVisible(bool visible) {
    // Showing a form that is already shown only raises it.
    if (visible == Visible()) {
        if (visible && TGuiHost::Windowed())
            impl_->window->raise();
        return;
    }
    // Integer centring: a 1024-pixel-wide screen and a 328-pixel-wide form give a left edge of
    // 348.
    if (visible && position_ == poScreenCenter && formStyle_ != fsMDIChild)
        TWinControl::SetBounds((Screen().Width() - Width()) / 2, (Screen().Height() - Height()) / 2,
                               Width(), Height());
    // OnShow runs before the form becomes visible, so the handler can still change bounds and
    // controls.
    if (visible && OnShow)
        OnShow(this);
    // The order of these steps matters: the native widgets are placed for the new visibility
    // before the window appears.
    TWinControl::SetVisible(visible);
    ApplyWindowGeometry();
    RelayoutNatives();
    impl_->window->setVisible(visible);
    if (visible) {
        if (TGuiHost::Windowed())
            impl_->window->raise();
        Screen().SetActiveForm(this);
    } else {
        // The active form is cleared only if it is this one; OnHide runs after the window is
        // hidden.
        if (Screen().ActiveForm() == this)
            Screen().SetActiveForm(nullptr);
        if (OnHide)
            OnHide(this);
    }
}

void TForm::BringToFront() {
    // An MDI child is not raised as a window; it only becomes the active form, and only when
    // visible.
    if (formStyle_ != fsMDIChild && TGuiHost::Windowed()) {
        impl_->window->raise();
        impl_->window->activateWindow();
    }
    if (Visible())
        Screen().SetActiveForm(this);
}

TForm* TForm::MDIChild() const {
    return impl_->mdiChild;
}

TForm* TForm::MDIFrame() const {
    // The frame is found by searching all forms for the one whose child link points at this form.
    for (int i = 0; i < Screen().FormCount(); ++i)
        if (Screen().Forms(i)->impl_->mdiChild == this)
            return Screen().Forms(i);
    return nullptr;
}

void TForm::Realigned() {
    // Called after the frame's controls re-align, so that a maximised child refits the space its
    // bands leave.
    if (impl_->mdiChild && impl_->mdiChild->WindowState() == wsMaximized)
        impl_->mdiChild->ApplyWindowGeometry();
}

void TForm::SetActiveControl(TWinControl* control) {
    if (control == activeControl_)
        return;
    TWinControl* old = activeControl_;
    activeControl_ = control;
    // The old control's OnExit runs before focus moves and before the new control's OnEnter.
    if (old && old->OnExit)
        old->OnExit(old);
    if (control) {
        if (QWidget* w = control->NativeWidget())
            w->setFocus();
        else if (impl_->surface)
            impl_->surface->setFocus();
        if (control->OnEnter)
            control->OnEnter(control);
    }
    InvalidateSurface();
}

void TForm::SetMenu(TMainMenu* menu) {
    // The client size is kept across adding or removing the menu; the bounds grow or shrink by the
    // bar's height.
    const int cw = ClientWidth(), ch = ClientHeight();
    if (menu_)
        menu_->SetForm(nullptr);
    menu_ = menu;
    if (menu_) {
        menu_->SetForm(this);
        if (!impl_->menuBar)
            impl_->menuBar = new QMenuBar(impl_->window.get()); // child of the window
        impl_->menuBar->setFixedHeight(kMenuHeight);
        impl_->menuBar->show();
        MenuChanged();
    } else if (impl_->menuBar) {
        impl_->menuBar->hide();
        // QPointer clears itself when the bar is deleted, so later checks see that there is no
        // bar.
        delete impl_->menuBar.data();
    }
    TWinControl::SetBounds(Left(), Top(), cw + FrameWidth(), ch + FrameHeight());
    ApplyWindowGeometry();
}

// Rebuilt from the event loop, not inside the click of an item that changed it.
void TForm::MenuChanged() {
    // If a rebuild is already queued, further calls add nothing.
    if (!menu_ || !impl_->menuBar || impl_->menuDirty)
        return;
    impl_->menuDirty = true;
    // The call is queued on the bar, so it does not run if the bar is deleted first.
    QMetaObject::invokeMethod(
        impl_->menuBar.data(), [this] { RebuildMenu(); }, Qt::QueuedConnection);
}

void TForm::RebuildMenu() {
    // Does nothing unless a rebuild is pending; WindowImage calls it to flush a queued rebuild.
    if (!impl_->menuDirty)
        return;
    impl_->menuDirty = false;
    if (menu_ && impl_->menuBar)
        menu_->BuildInto(impl_->menuBar.data());
}

bool TForm::CloseQuery() {
    bool canClose = true;
    // The handler may set canClose to false to veto the close.
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close() {
    // A modal form only records mrCancel, and only if no result is set; the ShowModal loop
    // finishes the close.
    if (modal_) {
        if (modalResult_ == mrNone)
            modalResult_ = mrCancel;
        return;
    }
    if (!CloseQuery())
        return;
    // caHide is the default. Only caNone cancels and caMinimize minimises; every other action
    // hides the form.
    TCloseAction action = TCloseAction::caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == TCloseAction::caNone)
        return;
    if (action == TCloseAction::caMinimize)
        SetWindowState(wsMinimized);
    else
        Hide();
    // Closing the main form ends the application even when it was only minimised.
    if (Screen().MainForm() == this)
        TGuiHost::Terminate();
}

bool TForm::CloseModalIfDone() {
    // Termination forces a cancel so that the modal loop cannot outlive the application.
    if (TGuiHost::Terminated() && modalResult_ == mrNone)
        modalResult_ = mrCancel;
    if (modalResult_ == mrNone)
        return false;
    TCloseAction action = TCloseAction::caHide;
    if (!CloseQuery())
        action = TCloseAction::caNone;
    else if (OnClose)
        OnClose(this, action);
    if (action == TCloseAction::caNone) {
        // A veto resets the result, so the loop keeps running until a new result is set.
        modalResult_ = mrNone;
        return false;
    }
    return true;
}

TModalResult TForm::ShowModal() {
    // A form that is already visible or already modal is rejected.
    if (Visible() || modal_)
        throw EInvalidOperation("Cannot make a visible window modal");
    modalResult_ = mrNone;
    modal_ = true;
    Screen().PushModal(this);
    if (formStyle_ != fsMDIChild)
        impl_->window->setWindowModality(Qt::ApplicationModal);
    // Undoes the modal state on both the normal path and the exception path.
    auto finish = [this] {
        modal_ = false;
        Screen().PopModal(this);
        Hide();
        impl_->window->setWindowModality(Qt::NonModal);
    };
    try {
        Show();
        // A script handler answers the form synchronously; after that, the loop checks the result
        // it left.
        const auto handler = Screen().Script().TakeModalHandler();
        if (handler)
            handler(*this);
        // Without a display nobody could answer the form: only a script may.
        if (!handler && !TGuiHost::Windowed())
            throw EGuiScriptError("The form \"" + Caption() +
                                  "\" was shown modally without a display and no script "
                                  "answers it");
        // Each pass handles one message until a result survives CloseQuery and OnClose.
        while (!CloseModalIfDone())
            TGuiHost::HandleMessage();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return modalResult_;
}

bool TForm::DispatchKeyDown(WORD key, TShiftState shift) {
    // Keys go to the active control when it can take focus; otherwise they go to the form.
    TWinControl* target = (activeControl_ && activeControl_ != this && activeControl_->CanFocus())
                              ? activeControl_
                              : this;
    // With key preview, the form sees the key first; a handler that zeroes it stops the key there.
    if (keyPreview_ && target != this) {
        TWinControl::KeyDown(key, shift);
        if (key == 0)
            return false;
    }
    target->KeyDown(key, shift);
    if (key != VK_RETURN && key != VK_ESCAPE)
        return false;
    // Dialog keys: Enter clicks the focused or the default button, Escape the cancel button.
    if (key == VK_RETURN)
        if (auto* focused = dynamic_cast<TButton*>(target)) {
            focused->Click();
            return true;
        }
    TButton* chosen = nullptr;
    Walk(this, [&](TControl* c) {
        auto* b = dynamic_cast<TButton*>(c);
        if (!chosen && b && b->Showing() && b->Enabled() &&
            (key == VK_RETURN ? b->Default() : b->Cancel()))
            chosen = b;
    });
    // Returns false when no button takes the key.
    if (!chosen)
        return false;
    chosen->Click();
    return true;
}

void TForm::DispatchKeyUp(WORD key, TShiftState shift) {
    // The same routing and key preview as in DispatchKeyDown, without the dialog keys.
    TWinControl* target = (activeControl_ && activeControl_ != this && activeControl_->CanFocus())
                              ? activeControl_
                              : this;
    if (keyPreview_ && target != this) {
        TWinControl::KeyUp(key, shift);
        if (key == 0)
            return;
    }
    target->KeyUp(key, shift);
}

void TForm::DispatchKeyPress(char key) {
    // The same routing and key preview as in DispatchKeyDown; a preview handler that zeroes the
    // character consumes it.
    TWinControl* target = (activeControl_ && activeControl_ != this && activeControl_->CanFocus())
                              ? activeControl_
                              : this;
    if (keyPreview_ && target != this) {
        TWinControl::KeyPress(key);
        if (key == 0)
            return;
    }
    target->KeyPress(key);
}

TControl* TForm::ControlAtPos(int x, int y) const {
    TControl* found = nullptr;
    // The last drawn control under the point is the topmost.
    Walk(const_cast<TForm*>(this), [&](TControl* c) {
        // Native widgets receive their own mouse input from Qt, so only drawn, showing and enabled
        // controls are hit-tested.
        if (c == this || c->NativeWidget() || !c->Showing() || !c->Enabled())
            return;
        const TPoint o = c->FormOrigin();
        // The point must lie in the control's own bounds and in the part its ancestors leave
        // visible.
        if (Bounds(o.X, o.Y, c->Width(), c->Height()).Contains(x, y) &&
            VisibleRectOf(c).Contains(x, y))
            found = c;
    });
    return found;
}

void TForm::DispatchMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TControl* c = ControlAtPos(x, y);
    if (!c)
        c = this;
    // The pressed control captures the mouse, so later moves and the release go to it even outside
    // its bounds.
    mouseCapture_ = c;
    captureButton_ = button;
    // Clicking a tab-stop control also focuses it.
    if (c != this && c->IsWinControl() && static_cast<TWinControl*>(c)->TabStop())
        SetActiveControl(static_cast<TWinControl*>(c));
    const TPoint o = c->FormOrigin();
    // Coordinates are converted from form to control-local.
    c->MouseDown(button, shift, x - o.X, y - o.Y);
}

void TForm::DispatchMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TControl* c = mouseCapture_ ? mouseCapture_ : ControlAtPos(x, y);
    if (!c)
        c = this;
    // A click needs the same control and the same button as at the press.
    const bool captured = mouseCapture_ == c && captureButton_ == button;
    mouseCapture_ = nullptr;
    const TPoint o = c->FormOrigin();
    c->MouseUp(button, shift, x - o.X, y - o.Y);
    // The release must also fall inside the control. Example: with origin (10,10) and width 50, a
    // release at x = 70 gives a local x of 60, which is not less than 50, so there is no click.
    if (captured && button == mbLeft && x - o.X >= 0 && y - o.Y >= 0 && x - o.X < c->Width() &&
        y - o.Y < c->Height())
        c->Click();
}

void TForm::DispatchMouseMove(TShiftState shift, int x, int y) {
    TControl* c = mouseCapture_ ? mouseCapture_ : ControlAtPos(x, y);
    if (!c)
        c = this;
    const TPoint o = c->FormOrigin();
    c->MouseMove(shift, x - o.X, y - o.Y);
}

void TForm::DispatchDblClick(int x, int y) {
    TControl* c = ControlAtPos(x, y);
    (c ? c : this)->DblClick();
}

void TForm::ControlGone(TControl* control) {
    // Clears the pointers to a control being removed, so that no later dispatch reaches it.
    if (mouseCapture_ == control)
        mouseCapture_ = nullptr;
    if (activeControl_ == control)
        activeControl_ = nullptr;
    SurfaceLayoutChanged();
}

QImage& TForm::SurfaceImage() {
    const int w = std::max(1, ClientWidth()), h = std::max(1, ClientHeight());
    // The image is reallocated and filled only when the client size changes, and it is then marked
    // for a full repaint.
    if (impl_->image.width() != w || impl_->image.height() != h) {
        impl_->image = QImage(w, h, QImage::Format_RGB32);
        impl_->image.fill(qtglue::ToPixel(Color()));
        impl_->dirty = true;
    }
    return impl_->image;
}

TRect TForm::VisibleRectOf(const TControl* control) const {
    // Starts from the client area and narrows it by each control's bounds up to the form.
    TRect visible{0, 0, ClientWidth(), ClientHeight()};
    for (const TControl* c = control; c && c != this; c = c->Parent()) {
        const TPoint o = c->FormOrigin();
        visible = visible.Intersect(Bounds(o.X, o.Y, c->Width(), c->Height()));
    }
    return visible;
}

void TForm::InvalidateSurface() {
    // Marks the image for repainting. Surface updates are not requested during a paint.
    impl_->dirty = true;
    if (impl_->surface && !impl_->painting)
        impl_->surface->update();
}

void TForm::PresentSurface() {
    // Requests a redraw of the image as it is, without marking it dirty.
    if (impl_->surface && !impl_->painting)
        impl_->surface->update();
}

// Paints immediately, whether or not the image was dirty.
void TForm::RepaintSurface() {
    impl_->dirty = true;
    PaintSurface();
    if (impl_->surface)
        impl_->surface->update();
}

void TForm::SurfaceLayoutChanged() {
    if (!impl_)
        return;
    RelayoutNatives();
    InvalidateSurface();
}

void TForm::Paint() {
    if (OnPaint)
        OnPaint(this);
}

void TForm::PaintTree(TControl* control, const TRect& clip) {
    // Native controls and hidden subtrees are skipped, so their children are not painted either.
    if (!control->Visible() || control->NativeWidget())
        return;
    const TPoint o = control->FormOrigin();
    // The clip narrows at each level, so a child never paints outside its ancestors.
    const TRect visible = Bounds(o.X, o.Y, control->Width(), control->Height()).Intersect(clip);
    if (visible.IsEmpty())
        return;
    // The canvas is bound to the visible part before Paint, so drawing is clipped to it.
    control->BindSurfaceCanvas(visible);
    control->Paint();
    if (control->IsWinControl()) {
        auto* win = static_cast<TWinControl*>(control);
        for (int i = 0; i < win->ControlCount(); ++i)
            PaintTree(win->Controls(i), visible);
    }
}

// Paints every drawn control onto the surface when something asked for it.
void TForm::PaintSurface() {
    // Fetching the image first lets a size change mark it dirty before the check.
    QImage& image = SurfaceImage();
    if (!impl_->dirty || impl_->painting)
        return;
    impl_->painting = true;
    impl_->dirty = false;
    image.fill(qtglue::ToPixel(Color()));
    // The guard clears painting even if a Paint handler throws.
    const TScopeGuard painted([this] { impl_->painting = false; });
    const TRect all{0, 0, image.width(), image.height()};
    BindSurfaceCanvas(all);
    // The form paints first, then each control tree in child order.
    Paint();
    for (int i = 0; i < ControlCount(); ++i)
        PaintTree(Controls(i), all);
}

// Places the toolkit widgets over the surface; drawn controls above one in
// paint order mask the part of it they cover.
void TForm::RelayoutNatives() {
    if (!impl_ || !impl_->surface)
        return;
    std::vector<TControl*> order;
    for (int i = 0; i < ControlCount(); ++i)
        Walk(Controls(i), [&](TControl* c) { order.push_back(c); });
    for (size_t i = 0; i < order.size(); ++i) {
        TControl* c = order[i];
        QWidget* w = c->NativeWidget();
        if (!w)
            continue;
        // Widgets are reparented onto the surface so their positions are surface coordinates.
        if (w->parentWidget() != impl_->surface)
            w->setParent(impl_->surface);
        if (!VisibleChain(c)) {
            w->hide();
            continue;
        }
        const TPoint o = c->FormOrigin();
        const TRect r = Bounds(o.X, o.Y, c->Width(), c->Height());
        QRegion region(ToQRect(VisibleRectOf(c)));
        for (size_t j = i + 1; j < order.size(); ++j) {
            TControl* above = order[j];
            if (above->NativeWidget() || !above->Visible() || !VisibleChain(above))
                continue;
            // Only drawn controls mask a widget; a later native widget overlaps it through Qt
            // stacking instead.
            region -= QRegion(ToQRect(VisibleRectOf(above)));
        }
        w->setGeometry(ToQRect(r));
        // Qt masks use widget-local coordinates.
        region.translate(-r.Left, -r.Top);
        if (region.isEmpty()) {
            w->hide();
            continue;
        }
        // A widget that is not covered gets no mask.
        if (region == QRegion(0, 0, r.Width(), r.Height()))
            w->clearMask();
        else
            w->setMask(region);
        bool enabled = true;
        // A widget is enabled only if it and every ancestor are enabled.
        for (TControl* p = c; p; p = p->Parent())
            enabled = enabled && p->Enabled();
        w->setEnabled(enabled);
        w->show();
    }
}

bool TForm::VisibleChain(const TControl* control) const {
    for (const TControl* c = control; c && c != this; c = c->Parent())
        if (!c->Visible() || !c->Parent())
            return false;
    return true;
}

void TForm::RenderClient(TBitmap& out) {
    // Forces a fresh paint so the picture shows the current state.
    impl_->dirty = true;
    PaintSurface();
    out.SetPixelFormat(pf24bit);
    out.SetSize(impl_->image.width(), impl_->image.height());
    QImage& target = out.Image();
    target = impl_->image.copy();
    // Natives are re-laid out so that their masks and visibility match the fresh image.
    RelayoutNatives();
    QPainter p(&target);
    std::vector<TControl*> order;
    for (int i = 0; i < ControlCount(); ++i)
        Walk(Controls(i), [&](TControl* c) { order.push_back(c); });
    for (TControl* c : order) {
        QWidget* w = c->NativeWidget();
        if (!w || w->isHidden())
            continue;
        // An empty mask means the whole widget is shown.
        const QRegion mask = w->mask().isEmpty() ? QRegion(w->rect()) : w->mask();
        // Drawn over the surface as the window composes it (no background of its own).
        w->render(&p, w->pos(), mask, QWidget::DrawChildren);
    }
    // An MDI child shows with its menu bar, as in its own picture.
    if (TForm* child = impl_->mdiChild; child && child->Visible())
        p.drawImage(child->impl_->window->pos(), child->WindowImage());
}

QImage TForm::WindowImage() {
    TBitmap client;
    RenderClient(client);
    const int menuH = (menu_ && impl_->menuBar) ? kMenuHeight : 0;
    // Flushes a queued menu rebuild so that the picture shows the current items.
    RebuildMenu();
    QImage whole(client.Width(), client.Height() + menuH, QImage::Format_RGB32);
    // The fill covers any gap beside a menu bar narrower than the client.
    whole.fill(qtglue::ToPixel(clBtnFace));
    QPainter p(&whole);
    if (menuH)
        impl_->menuBar->render(&p, QPoint(0, 0));
    p.drawImage(0, menuH, client.Image());
    p.end();
    return whole;
}

void TForm::SaveToPng(const std::string& path) {
    // A failed write throws EInvalidGraphic carrying the path.
    if (!WindowImage().save(QString::fromStdString(path), "PNG"))
        throw EInvalidGraphic("Cannot write PNG file " + path);
}
