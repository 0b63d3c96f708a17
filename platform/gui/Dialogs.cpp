/*
 * Implements the message and input boxes on top of the dialog script that Screen() holds. Each
 * entry point records the shown text and then tries a scripted answer first. Failing that, it
 * builds a modal TForm in code (ShowMessageForm or ShowInputForm) when the host is windowed or the
 * script handles modal forms. Otherwise it either counts the box as acknowledged or throws
 * EGuiScriptError. Each form is a local object, and its controls are created owned by it through
 * CreateOwned.
 */
#include "platform/gui/Dialogs.h"

#include "platform/app/TApplication.h"
#include "platform/gui/GuiExceptions.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TGuiHost.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TScreen.h"

#include <optional>
#include <vector>

namespace {

const char* TitleOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return "Warning";
    case mtError:
        return "Error";
    case mtInformation:
        return "Information";
    case mtConfirmation:
        return "Confirm";
    default:
        // mtCustom lands here, and ShowMessageForm replaces this empty title with the application
        // title when Application exists.
        return "";
    }
}

// A real dialog is possible with a display or when a script answers the form.
bool CanShowForm() {
    return TGuiHost::Windowed();
}

struct ButtonSpec {
    TMsgDlgButtons flag;
    const char* caption;
    TModalResult result;
};

// Buttons appear in this order whatever the flag values, so mbYesNoCancel shows Yes, No, Cancel.
const ButtonSpec kButtons[] = {
    {mbYes, "&Yes", mrYes},         {mbNo, "&No", mrNo},          {mbOK, "OK", mrOk},
    {mbCancel, "Cancel", mrCancel}, {mbAbort, "&Abort", mrAbort}, {mbRetry, "&Retry", mrRetry},
    {mbIgnore, "&Ignore", mrIgnore}};

TModalResult ShowMessageForm(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) {
    TForm form(nullptr);
    form.SetBorderStyle(bsDialog);
    form.SetPosition(poScreenCenter);
    form.SetCaption(type == mtCustom && Application != nullptr ? Application->Title
                                                               : std::string(TitleOf(type)));
    auto* label = TComponent::CreateOwned<TLabel>(&form);
    label->SetParent(&form);
    label->SetCaption(message);
    label->SetLeft(16);
    label->SetTop(16);
    std::vector<TButton*> made;
    for (const ButtonSpec& button : kButtons) {
        if (!(buttons & button.flag))
            continue;
        auto* b = TComponent::CreateOwned<TButton>(&form);
        b->SetParent(&form);
        b->SetCaption(button.caption);
        b->SetModalResult(button.result);
        b->SetName(std::string("Button") + std::to_string(made.size() + 1));
        // Both Cancel and No answer the cancel key, so when both are present each one is marked.
        b->SetCancel(button.result == mrCancel || button.result == mrNo);
        made.push_back(b);
    }
    // A button set with none of these flags, such as 0, shows no form and returns mrNone.
    if (made.empty())
        return mrNone;
    // The first button made, in kButtons order, becomes the default and takes focus.
    made.front()->SetDefault(true);
    // Each button takes 75 pixels plus an 8-pixel gap. For example, a 100-wide label with two
    // buttons gives width max(132, 190) = 190 and x = (190 - 166 + 8) / 2 = 16. The buttons then
    // sit at 16 and 99, leaving 16 pixels on the right as well.
    const int width = std::max(label->Width() + 32, static_cast<int>(made.size()) * 83 + 24);
    form.SetClientWidth(width);
    form.SetClientHeight(label->Height() + 72);
    int x = (width - static_cast<int>(made.size()) * 83 + 8) / 2;
    for (TButton* b : made) {
        b->SetBounds(x, label->Height() + 32, 75, 25);
        x += 83;
    }
    form.SetActiveControl(made.front());
    return form.ShowModal();
}

std::optional<std::string> ShowInputForm(const std::string& caption, const std::string& prompt,
                                         const std::string& value) {
    TForm form(nullptr);
    form.SetBorderStyle(bsDialog);
    form.SetPosition(poScreenCenter);
    form.SetCaption(caption);
    form.SetClientWidth(280);
    form.SetClientHeight(100);
    auto* label = TComponent::CreateOwned<TLabel>(&form);
    label->SetParent(&form);
    label->SetCaption(prompt);
    label->SetBounds(8, 8, 264, 13);
    auto* edit = TComponent::CreateOwned<TEdit>(&form);
    edit->SetName("Edit");
    edit->SetParent(&form);
    edit->SetBounds(8, 28, 264, 21);
    edit->SetText(value);
    auto* ok = TComponent::CreateOwned<TButton>(&form);
    ok->SetName("OKButton");
    ok->SetParent(&form);
    ok->SetCaption("OK");
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    ok->SetBounds(116, 64, 75, 25);
    auto* cancel = TComponent::CreateOwned<TButton>(&form);
    cancel->SetName("CancelButton");
    cancel->SetParent(&form);
    cancel->SetCaption("Cancel");
    cancel->SetModalResult(mrCancel);
    cancel->SetCancel(true);
    cancel->SetBounds(197, 64, 75, 25);
    form.SetActiveControl(edit);
    // Any modal result other than mrOk counts as a cancel.
    if (form.ShowModal() != mrOk)
        return std::nullopt;
    return edit->Text();
}

bool ScriptHasModalHandler() {
    return Screen().Script().HasModalHandler();
}

} // namespace

TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    TDialogScript& script = Screen().Script();
    script.RecordShown(message);
    if (auto answer = script.TakeMessageAnswer())
        return *answer;
    // The script is asked before any form, so tests can answer without a display. The form path
    // also serves a script that drives the modal form itself.
    if (CanShowForm() || ScriptHasModalHandler())
        return ShowMessageForm(message, type, buttons);
    // Only a box whose button set is exactly mbOK is acknowledged unattended; mbOKCancel still
    // throws.
    if (buttons == mbOK)
        return mrOk;
    throw EGuiScriptError("No answer for the message box \"" + message + "\"");
}

void ShowMessage(const std::string& message) {
    MessageDlg(message, mtCustom, mbOK);
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    TDialogScript& script = Screen().Script();
    script.RecordShown(prompt);
    std::optional<std::string> answer;
    // Unlike MessageDlg, InputQuery has no unattended fallback: without a script answer or a form
    // it throws.
    if (script.HasInputAnswer())
        answer = script.TakeInputAnswer();
    else if (CanShowForm() || ScriptHasModalHandler())
        answer = ShowInputForm(caption, prompt, value);
    else
        throw EGuiScriptError("No answer for the input box \"" + caption + "\": " + prompt);
    // An absent answer, whether from a cancelled form or from the script, leaves value as it was.
    if (!answer)
        return false;
    value = *answer;
    return true;
}

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue) {
    std::string value = defaultValue;
    // The result is ignored, because on cancel value still holds defaultValue.
    InputQuery(caption, prompt, value);
    return value;
}
