#pragma once

#include "platform/gui/ControlTypes.h"

#include <string>

// Message and input boxes. Each one first takes the dialog script's next
// answer (Screen().Script()); without one it shows a real modal dialog when
// there is a display (or a script handler for the next modal form), and
// raises EGuiScriptError otherwise, except a box with only an OK button,
// which then counts as acknowledged. Every text shown is recorded in the script.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 1;
constexpr TMsgDlgButtons mbNo = 2;
constexpr TMsgDlgButtons mbOK = 4;
constexpr TMsgDlgButtons mbCancel = 8;
constexpr TMsgDlgButtons mbAbort = 16;
constexpr TMsgDlgButtons mbRetry = 32;
constexpr TMsgDlgButtons mbIgnore = 64;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

void ShowMessage(const std::string& message);
TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext = 0);
// The text entered, or `defaultValue` when cancelled.
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue);
// True with `value` set when confirmed; false (value unchanged) when cancelled.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
