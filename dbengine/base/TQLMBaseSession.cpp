/*
 * Keeps the state that a session shares across its descendants. The last values drawn from
 * sequences are stored as named objects, found by exact name. The session also lists the
 * transaction holds that must be released when a transaction ends or the session goes. The list
 * does not own the holds.
 */
#include "dbengine/base/TQLMBaseSession.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMTransactionHold.h"

#include <algorithm>

TQLMBaseSession::~TQLMBaseSession() {
    ReleaseTransactionHolds();
}

void TQLMBaseSession::CreateDatabase() {
    throw EQLMException(10888, "Error - operation is not supported");
}

TQLMSessionNamedObjectSequenceValue*
TQLMBaseSession::FindSequenceLastValue(const std::string& sequenceName) const {
    // The first object with the name that is also a sequence value wins. Other named objects with
    // the same name are passed over.
    for (const auto& object : namedObjects_)
        if (object->Name == sequenceName)
            if (auto* value = dynamic_cast<TQLMSessionNamedObjectSequenceValue*>(object.get()))
                return value;
    return nullptr;
}

void TQLMBaseSession::SetSequenceLastValue(const std::string& sequenceName, int64_t value) {
    // The name is cut before the lookup, so a longer name finds the entry stored under its first
    // 255 characters. A shorter name is kept whole.
    const std::string name = sequenceName.substr(0, 255);
    if (auto* found = FindSequenceLastValue(name)) {
        found->LastValue = value;
        return;
    }
    namedObjects_.push_back(std::make_unique<TQLMSessionNamedObjectSequenceValue>(name, value));
}

void TQLMBaseSession::AddTransactionHold(TQLMTransactionHold& hold) {
    // The same hold is listed only once, however often it is added.
    if (std::find(holds_.begin(), holds_.end(), &hold) == holds_.end())
        holds_.push_back(&hold);
}

void TQLMBaseSession::RemoveTransactionHold(TQLMTransactionHold& hold) noexcept {
    const auto found = std::find(holds_.begin(), holds_.end(), &hold);
    if (found != holds_.end())
        holds_.erase(found);
}

void TQLMBaseSession::ReleaseTransactionHolds() noexcept {
    while (!holds_.empty()) {
        TQLMTransactionHold* hold = holds_.back();
        // The hold leaves the list before it is released, so a RemoveTransactionHold call from
        // inside the release finds nothing. Holds go last-added first, and any added during the
        // loop are released too.
        holds_.pop_back();
        hold->ReleaseTransactionHold();
    }
}
