/*
 * Each queue is consumed first in, first out, and each Take call removes one entry.
 */
#include "platform/gui/TDialogScript.h"

void TDialogScript::Clear() {
    messages_.clear();
    inputs_.clear();
    files_.clear();
    modals_.clear();
    shown_.clear();
}

// Returns nullopt when no answer is queued, so callers can tell an empty queue from an answer.
std::optional<TModalResult> TDialogScript::TakeMessageAnswer() {
    if (messages_.empty())
        return std::nullopt;
    const TModalResult r = messages_.front();
    messages_.pop_front();
    return r;
}

// Precondition: HasInputAnswer() is true, since front() is read without a check. A nullopt
// returned here is a queued Cancel.
std::optional<std::string> TDialogScript::TakeInputAnswer() {
    auto r = std::move(inputs_.front());
    inputs_.pop_front();
    return r;
}

// Precondition: HasOpenDialogAnswer() is true. A nullopt returned here is a queued Cancel.
std::optional<std::string> TDialogScript::TakeOpenDialogAnswer() {
    auto r = std::move(files_.front());
    files_.pop_front();
    return r;
}

// An empty function means no handler is queued.
std::function<void(TForm&)> TDialogScript::TakeModalHandler() {
    if (modals_.empty())
        return {};
    auto h = std::move(modals_.front());
    modals_.pop_front();
    return h;
}
