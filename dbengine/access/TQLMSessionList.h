#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TQLMSession;

// Stands for an active session; it holds nothing.
struct TQLMSessionHandle {};

// Every session of the process. The first session ever added is the default
// session, which an empty session name means. The list also holds the
// process-wide session lock, the automatic session numbers and the handles
// shared between sessions (the default session's, and the current one).
//
// Sessions made with an owner belong to it; the list owns only the sessions
// given to AdoptSession (the default session) and frees them, the last first,
// when it goes. Sessions still listed then are let go of without freeing.
class TQLMSessionList {
public:
    TQLMSessionList() = default;
    TQLMSessionList(const TQLMSessionList&) = delete;
    TQLMSessionList& operator=(const TQLMSessionList&) = delete;
    ~TQLMSessionList();

    // A session adds itself when it is created and leaves when destroyed.
    void AddSession(TQLMSession* session);
    void RemoveSession(TQLMSession* session) noexcept;
    // Takes the session over; it is freed with the list.
    TQLMSession* AdoptSession(std::unique_ptr<TQLMSession> session);

    // An empty name gives the default session; otherwise the first session of
    // that name, letter case aside; null when none.
    TQLMSession* FindSession(const std::string& name) const;
    // As FindSession; none raises EQLMException 20002.
    TQLMSession& GetSession(const std::string& name) const;
    int Count() const;
    TQLMSession* Sessions(int index) const;
    TQLMSession* DefaultSession() const;

    // The process-wide session lock (re-entrant).
    std::recursive_mutex& SessionLock() noexcept { return sessionLock_; }

    // The lowest free automatic session number, marked used; under the lock.
    int TakeAutoNumber();
    void ReleaseAutoNumber(int number);

    // The default session's handle, made on first use while `create`.
    TQLMSessionHandle* DefaultHandle(bool create);
    void FreeDefaultHandle();
    TQLMSessionHandle* CurrentHandle() const noexcept { return currentHandle_; }
    void SetCurrentHandle(TQLMSessionHandle* handle) noexcept { currentHandle_ = handle; }

private:
    mutable std::recursive_mutex lock_; // guards sessions_ and owned_
    std::vector<TQLMSession*> sessions_;
    std::vector<std::unique_ptr<TQLMSession>> owned_;
    TQLMSession* default_ = nullptr;
    std::recursive_mutex sessionLock_;
    std::vector<bool> autoNumbers_;
    std::unique_ptr<TQLMSessionHandle> defaultHandle_;
    TQLMSessionHandle* currentHandle_ = nullptr;
};
