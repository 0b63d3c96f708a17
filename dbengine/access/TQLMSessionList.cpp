/*
 * Holds every session of the process, marks the first one added as the default, and owns only the
 * sessions given to AdoptSession. Two mutexes do separate jobs: lock_ guards the session vectors
 * and default_, while sessionLock_ serializes session activation and guards the automatic numbers.
 * Automatic numbers are slots in a vector of bool, where true means taken.
 */
#include "dbengine/access/TQLMSessionList.h"

#include "dbengine/access/TQLMSession.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCollation.h"

#include <algorithm>

TQLMSessionList::~TQLMSessionList() {
    while (!owned_.empty()) {
        // Moved out of owned_ before destruction; the session's destructor calls RemoveSession,
        // which takes lock_ itself.
        std::unique_ptr<TQLMSession> session = std::move(owned_.back());
        owned_.pop_back();
        session.reset(); // deactivates and leaves the list
    }
    std::lock_guard guard(lock_);
    // Sessions still listed are owned elsewhere; clearing list_ turns their later list calls into
    // no-ops.
    for (TQLMSession* session : sessions_)
        session->list_ = nullptr;
    sessions_.clear();
}

void TQLMSessionList::AddSession(TQLMSession* session) {
    std::lock_guard guard(lock_);
    sessions_.push_back(session);
    session->list_ = this;
    // Whenever default_ is null, including after the default session left, the next session added
    // becomes the default.
    if (default_ == nullptr) {
        default_ = session;
        session->isDefault_ = true;
    }
}

void TQLMSessionList::RemoveSession(TQLMSession* session) noexcept {
    std::lock_guard guard(lock_);
    auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it != sessions_.end())
        sessions_.erase(it);
    if (default_ == session)
        default_ = nullptr;
    session->list_ = nullptr;
}

TQLMSession* TQLMSessionList::AdoptSession(std::unique_ptr<TQLMSession> session) {
    std::lock_guard guard(lock_);
    owned_.push_back(std::move(session));
    return owned_.back().get();
}

TQLMSession* TQLMSessionList::FindSession(const std::string& name) const {
    std::lock_guard guard(lock_);
    if (name.empty())
        return default_;
    for (TQLMSession* session : sessions_)
        if (TQLMCollation::Compare(session->SessionName(), name, true) == 0)
            return session;
    return nullptr;
}

TQLMSession& TQLMSessionList::GetSession(const std::string& name) const {
    TQLMSession* session = FindSession(name);
    if (session == nullptr)
        throw EQLMException::CreateFmt(20002, "Invalid session name '%s'", {name});
    return *session;
}

int TQLMSessionList::Count() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(sessions_.size());
}

TQLMSession* TQLMSessionList::Sessions(int index) const {
    std::lock_guard guard(lock_);
    return sessions_.at(index);
}

TQLMSession* TQLMSessionList::DefaultSession() const {
    std::lock_guard guard(lock_);
    return default_;
}

int TQLMSessionList::TakeAutoNumber() {
    std::lock_guard guard(sessionLock_);
    // With slots {true, false, true} this returns 1; with all three taken it returns 3 and appends
    // a slot.
    auto it = std::find(autoNumbers_.begin(), autoNumbers_.end(), false);
    const auto number = static_cast<int>(it - autoNumbers_.begin());
    if (it == autoNumbers_.end())
        autoNumbers_.push_back(true);
    else
        *it = true;
    return number;
}

void TQLMSessionList::ReleaseAutoNumber(int number) {
    std::lock_guard guard(sessionLock_);
    // Numbers out of range, including -1, are ignored.
    if (number >= 0 && number < static_cast<int>(autoNumbers_.size()))
        autoNumbers_[number] = false;
}

TQLMSessionHandle* TQLMSessionList::DefaultHandle(bool create) {
    if (!defaultHandle_ && create)
        defaultHandle_ = std::make_unique<TQLMSessionHandle>();
    return defaultHandle_.get();
}

void TQLMSessionList::FreeDefaultHandle() {
    // The current handle is cleared first so it never points at the freed default handle.
    if (currentHandle_ == defaultHandle_.get())
        currentHandle_ = nullptr;
    defaultHandle_.reset();
}
