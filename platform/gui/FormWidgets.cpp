/*
 * Connects Qt widgets to a TForm. TFormWindow is the top-level window and TFormSurface is the area
 * the form paints into. Both forward user input and window changes to the form, and both do
 * nothing when they hold no form. Key events from both go through KeyEvent to Screen().Keyboard().
 */
#include "platform/gui/FormWidgets.h"

#include "platform/gui/QtKeys.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TScreen.h"

#include <QCloseEvent>
#include <QPainter>

namespace formwidgets {

void KeyEvent(TForm* form, QKeyEvent* event, bool pressed) {
    // The event is accepted before any check, so even a dropped event does not travel on to a
    // parent widget.
    event->accept();
    if (!form || event->isAutoRepeat()) // the layer makes its own repeat
        return;
    const WORD key = qtkeys::VirtualKeyOf(*event);
    const TShiftState shift = qtkeys::ShiftOf(event->modifiers(), Qt::NoButton);
    if (pressed)
        Screen().Keyboard().Press(key, shift, form, qtkeys::CharOf(*event));
    else
        Screen().Keyboard().Release(key, shift, form);
}

} // namespace formwidgets

TFormWindow::TFormWindow(TForm* form) : form_(form) {
    setFocusPolicy(Qt::StrongFocus);
}

void TFormWindow::closeEvent(QCloseEvent* event) {
    event->ignore(); // the form decides
    if (form_)
        form_->Close();
}

void TFormWindow::moveEvent(QMoveEvent*) {
    // Only a top-level window reports its position, since an embedded widget's x and y are
    // relative to its parent.
    if (form_ && isWindow())
        form_->WindowMoved(x(), y());
}

void TFormWindow::resizeEvent(QResizeEvent*) {
    if (form_)
        form_->WindowResized(width(), height());
}

void TFormWindow::keyPressEvent(QKeyEvent* event) {
    formwidgets::KeyEvent(form_, event, true);
}
void TFormWindow::keyReleaseEvent(QKeyEvent* event) {
    formwidgets::KeyEvent(form_, event, false);
}

void TFormWindow::changeEvent(QEvent* event) {
    // ActivationChange arrives both when the window gains activation and when it loses it. The
    // isActiveWindow test keeps only the gain, so OnActivate fires once per activation.
    if (form_ && event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Screen().SetActiveForm(form_);
        if (form_->OnActivate)
            form_->OnActivate(form_);
    }
    QWidget::changeEvent(event);
}

TFormSurface::TFormSurface(TForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    setFocusPolicy(Qt::StrongFocus);
    // Mouse tracking delivers moves even with no button held, so DispatchMouseMove sees plain
    // hovering.
    setMouseTracking(true);
    // Qt skips erasing the background before painting, because paintEvent draws the form's image
    // over it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFormSurface::paintEvent(QPaintEvent*) {
    if (!form_)
        return;
    // The form renders into its image first, and the image is then copied at the widget's origin.
    form_->PaintSurface();
    QPainter p(this);
    p.drawImage(0, 0, form_->SurfaceImage());
}

void TFormSurface::mousePressEvent(QMouseEvent* e) {
    if (form_)
        form_->DispatchMouseDown(qtkeys::ButtonOf(e->button()),
                                 qtkeys::ShiftOf(e->modifiers(), e->buttons()),
                                 e->position().toPoint().x(), e->position().toPoint().y());
}

void TFormSurface::mouseReleaseEvent(QMouseEvent* e) {
    if (form_)
        form_->DispatchMouseUp(qtkeys::ButtonOf(e->button()),
                               qtkeys::ShiftOf(e->modifiers(), e->buttons()),
                               e->position().toPoint().x(), e->position().toPoint().y());
}

void TFormSurface::mouseMoveEvent(QMouseEvent* e) {
    if (form_)
        form_->DispatchMouseMove(qtkeys::ShiftOf(e->modifiers(), e->buttons()),
                                 e->position().toPoint().x(), e->position().toPoint().y());
}

void TFormSurface::mouseDoubleClickEvent(QMouseEvent* e) {
    if (form_)
        form_->DispatchDblClick(e->position().toPoint().x(), e->position().toPoint().y());
}

void TFormSurface::keyPressEvent(QKeyEvent* event) {
    formwidgets::KeyEvent(form_, event, true);
}
void TFormSurface::keyReleaseEvent(QKeyEvent* event) {
    formwidgets::KeyEvent(form_, event, false);
}
