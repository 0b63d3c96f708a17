/*
 * Screen() returns the single process-wide screen. It tracks all forms, a stack of modal forms,
 * the active form and the main form. The screen size comes from the primary display when windowed,
 * and is 1024x768 otherwise.
 */
#include "platform/gui/TScreen.h"

#include "platform/gui/TGuiHost.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <memory>

// Never destroyed: its key-repeat timer belongs to the application object, which
// may be gone first when statics are destroyed at exit.
TScreen& Screen() {
    static TScreen& screen = *std::make_unique<TScreen>().release();
    return screen;
}

int TScreen::Width() const {
    if (TGuiHost::Windowed())
        if (QScreen* s = QGuiApplication::primaryScreen())
            return s->geometry().width();
    return 1024;
}

int TScreen::Height() const {
    if (TGuiHost::Windowed())
        if (QScreen* s = QGuiApplication::primaryScreen())
            return s->geometry().height();
    return 768;
}

void TScreen::AddForm(TForm* form) {
    forms_.push_back(form);
    // The first form added becomes the main form. If the main form is removed, the next form added
    // takes its place.
    if (!main_)
        main_ = form;
}

void TScreen::RemoveForm(TForm* form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    // A removed form leaves both lists and every role, and the keyboard state is told it is gone.
    modal_.erase(std::remove(modal_.begin(), modal_.end(), form), modal_.end());
    if (active_ == form)
        active_ = nullptr;
    if (main_ == form)
        main_ = nullptr;
    keyboard_.FormGone(form);
}

void TScreen::PopModal(TForm* form) {
    // Pops only when the form is on top of the stack; otherwise the stack is left as it is.
    if (!modal_.empty() && modal_.back() == form)
        modal_.pop_back();
}
