#pragma once

#include "platform/gui/ControlTypes.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TForm;

// Scripted answers for dialogs, so that tests (and headless runs) can go
// through code that asks the operator: "the next message box answers mrYes",
// "the next input box returns this text", "when the next modal form shows,
// fill it in and press OK". Answers are used in order, one per dialog.
// A headless run that reaches a dialog without an answer raises
// EGuiScriptError naming the dialog instead of waiting for ever.
class TDialogScript {
public:
    void AnswerMessage(TModalResult answer) { messages_.push_back(answer); }
    // nullopt answers Cancel.
    void AnswerInput(std::optional<std::string> text) { inputs_.push_back(std::move(text)); }
    void AnswerOpenDialog(std::optional<std::string> fileName) {
        files_.push_back(std::move(fileName));
    }
    // Runs `handler` with the next form shown modally, inside its modal loop.
    void OnNextModal(std::function<void(TForm&)> handler) { modals_.push_back(std::move(handler)); }

    // Texts of every message and prompt shown so far.
    const std::vector<std::string>& Shown() const { return shown_; }
    void Clear();

    // For the dialogs.
    std::optional<TModalResult> TakeMessageAnswer();
    bool HasInputAnswer() const { return !inputs_.empty(); }
    std::optional<std::string> TakeInputAnswer();
    bool HasOpenDialogAnswer() const { return !files_.empty(); }
    std::optional<std::string> TakeOpenDialogAnswer();
    bool HasModalHandler() const { return !modals_.empty(); }
    std::function<void(TForm&)> TakeModalHandler();
    void RecordShown(std::string text) { shown_.push_back(std::move(text)); }

private:
    std::deque<TModalResult> messages_;
    std::deque<std::optional<std::string>> inputs_;
    std::deque<std::optional<std::string>> files_;
    std::deque<std::function<void(TForm&)>> modals_;
    std::vector<std::string> shown_;
};
