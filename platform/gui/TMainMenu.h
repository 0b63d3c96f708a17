#pragma once

#include "platform/gui/TMenuItem.h"
#include "platform/rtl/TComponent.h"

class QMenuBar;
class TForm;

// The menu bar of a form (TForm::SetMenu). Items() is the invisible root
// whose children are the bar's entries.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;

    TMenuItem* Items() const { return root_; }

    // For the form.
    void SetForm(TForm* form) { form_ = form; }
    void Changed();
    void BuildInto(QMenuBar* bar);

private:
    struct Built;
    TMenuItem* root_;
    TForm* form_ = nullptr;
    std::unique_ptr<Built> built_;
};
