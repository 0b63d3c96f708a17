#pragma once

#include "platform/gui/TDialogScript.h"
#include "platform/gui/TKeyboard.h"

#include <vector>

class TForm;

// The screen: every form, the active, main and modal forms, the keyboard and
// the dialog script. One per program (Screen()). Main thread only.
class TScreen {
public:
    int FormCount() const { return static_cast<int>(forms_.size()); }
    TForm* Forms(int index) const { return forms_.at(index); }
    TForm* ActiveForm() const { return active_; }
    void SetActiveForm(TForm* form) { active_ = form; }
    // The first form created, unless set otherwise; closing it ends the program.
    TForm* MainForm() const { return main_; }
    void SetMainForm(TForm* form) { main_ = form; }
    // The innermost form in ShowModal; nullptr when none.
    TForm* ModalForm() const { return modal_.empty() ? nullptr : modal_.back(); }

    // Size of the screen (1024 x 768 headless).
    int Width() const;
    int Height() const;

    TKeyboard& Keyboard() { return keyboard_; }
    TDialogScript& Script() { return script_; }

    // For TForm.
    void AddForm(TForm* form);
    void RemoveForm(TForm* form);
    void PushModal(TForm* form) { modal_.push_back(form); }
    void PopModal(TForm* form);

private:
    std::vector<TForm*> forms_;
    std::vector<TForm*> modal_;
    TForm* active_ = nullptr;
    TForm* main_ = nullptr;
    TKeyboard keyboard_;
    TDialogScript script_;
};

TScreen& Screen();
