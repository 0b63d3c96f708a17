#pragma once

// The toolkit widgets behind a form. Internal to platform/gui.

#include <QMenuBar>
#include <QPointer>
#include <QWidget>

class TForm;

// Deletes a widget it holds unless the toolkit deleted it first (a parent widget
// deletes its children).
template <class T>
class TQtOwned {
public:
    TQtOwned() = default;
    explicit TQtOwned(T* widget) : widget_(widget) {}
    ~TQtOwned() { reset(); }
    TQtOwned(const TQtOwned&) = delete;
    TQtOwned& operator=(const TQtOwned&) = delete;
    void reset(T* widget = nullptr) {
        if (widget_)
            delete widget_.data();
        widget_ = widget;
    }
    T* get() const { return widget_.data(); }
    T* operator->() const { return widget_.data(); }
    explicit operator bool() const { return !widget_.isNull(); }

private:
    QPointer<T> widget_;
};

// The window of a form: closing asks the form, moves and resizes update it,
// keys go to the keyboard.
class TFormWindow : public QWidget {
public:
    explicit TFormWindow(TForm* form);
    void Detach() { form_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TForm* form_;
};

// The client area: shows the surface the form's controls are painted on and
// turns mouse events into the form's Dispatch calls.
class TFormSurface : public QWidget {
public:
    TFormSurface(TForm* form, QWidget* parent);
    void Detach() { form_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    TForm* form_;
};

namespace formwidgets {
// Key events of any widget of a form go through the layer's keyboard.
void KeyEvent(TForm* form, QKeyEvent* event, bool pressed);
} // namespace formwidgets
