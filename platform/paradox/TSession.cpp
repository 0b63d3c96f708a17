/*
 * Keeps the session state behind one mutex: aliases keyed by their upper-cased name, the private
 * folder, the password list, and a cache of open tables held through weak pointers. Alias lookups
 * ignore case but report names as they were added. OpenTable canonicalises the path so that every
 * table on one file shares one TPxTableFile. It hands that table the current passwords whenever it
 * loads or reopens it.
 */
#include "platform/paradox/TSession.h"

#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxTableFile.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

TSession::TSession(TComponent* owner) : TComponent(owner) {}

TSession::~TSession() = default;

// A function-local static, built on first use and shared by every caller.
TSession& TSession::Default() {
    static TSession session(nullptr);
    return session;
}

std::string TSession::Key(const std::string& name) {
    return UpperCase(name);
}

// Accepts an empty driver, PARADOX or STANDARD in any case, checked before the lock is taken. A
// name already present in any case, such as 'data' after 'DATA', raises an error.
void TSession::AddStandardAlias(const std::string& name, const std::string& path,
                                const std::string& defaultDriver) {
    std::string driver = Key(defaultDriver);
    if (!driver.empty() && driver != "PARADOX" && driver != "STANDARD") {
        throw EDBEngineError("Alias " + name + ": only Paradox tables are supported");
    }
    std::lock_guard lock(mutex_);
    if (aliases_.count(Key(name)) != 0) {
        throw EDBEngineError("Alias " + name + " already exists");
    }
    aliases_[Key(name)] = {name, path};
}

void TSession::DeleteAlias(const std::string& name) {
    std::lock_guard lock(mutex_);
    aliases_.erase(Key(name));
}

bool TSession::IsAlias(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return aliases_.count(Key(name)) != 0;
}

std::string TSession::AliasPath(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = aliases_.find(Key(name));
    return it == aliases_.end() ? std::string() : it->second.second;
}

std::vector<std::string> TSession::GetAliasNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    // Names come back in the order of their upper-cased keys, spelled as they were added.
    for (const auto& [key, value] : aliases_) {
        names.push_back(value.first);
    }
    return names;
}

std::vector<std::string> TSession::GetAliasParams(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = aliases_.find(Key(name));
    if (it == aliases_.end()) {
        throw EDBEngineError("Unknown alias " + name);
    }
    return {"PATH=" + it->second.second};
}

std::string TSession::PrivateDir() const {
    std::lock_guard lock(mutex_);
    return privateDir_;
}

void TSession::SetPrivateDir(const std::string& folder) {
    std::lock_guard lock(mutex_);
    privateDir_ = folder;
}

void TSession::AddPassword(const std::string& password) {
    std::lock_guard lock(mutex_);
    // Duplicates are not stored, so one RemovePassword drops a password however often it was
    // added.
    if (std::find(passwords_.begin(), passwords_.end(), password) == passwords_.end()) {
        passwords_.push_back(password);
    }
}

void TSession::RemovePassword(const std::string& password) {
    std::lock_guard lock(mutex_);
    passwords_.erase(std::remove(passwords_.begin(), passwords_.end(), password), passwords_.end());
}

void TSession::RemoveAllPasswords() {
    std::lock_guard lock(mutex_);
    passwords_.clear();
}

std::vector<std::string> TSession::Passwords() const {
    std::lock_guard lock(mutex_);
    return passwords_;
}

std::string TSession::ResolveFolder(const std::string& databaseName) const {
    // An unknown alias gives an empty path, so the name itself is used as the folder; an alias
    // whose path is empty also falls back to its name.
    std::string path = AliasPath(databaseName);
    return path.empty() ? databaseName : path;
}

std::shared_ptr<TPxTableFile> TSession::OpenTable(const std::string& nativePath, bool forWriting) {
    std::error_code error;
    // If canonicalising fails, the path as given becomes the cache key.
    std::string key = std::filesystem::weakly_canonical(nativePath, error).string();
    if (error) {
        key = nativePath;
    }
    std::lock_guard lock(mutex_);
    // Each call prunes entries whose tables have been released, so the map lists only tables still
    // held somewhere.
    for (auto it = open_.begin(); it != open_.end();) {
        it = it->second.expired() ? open_.erase(it) : std::next(it);
    }
    // Writing is granted only when asked for and the process can write the file; otherwise the
    // table opens read-only without an error.
    bool writable = forWriting && ::access(nativePath.c_str(), W_OK) == 0;
    // For a new path, open_[key] inserts an empty weak pointer whose lock() yields null; that slot
    // is filled further down.
    if (auto shared = open_[key].lock()) {
        // A table shared only by readers is upgraded in place when a writer arrives; a writable
        // table is never downgraded for readers.
        if (writable && !shared->Writable()) {
            shared->ReopenForWriting(passwords_);
        }
        return shared;
    }
    auto table = std::make_shared<TPxTableFile>(nativePath, writable, passwords_);
    open_[key] = table;
    return table;
}
