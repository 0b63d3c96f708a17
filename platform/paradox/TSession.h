#pragma once

#include "platform/rtl/TComponent.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TPxTableFile;

// The database session: aliases (a name standing for a folder), the private
// folder, the password list that opens encrypted tables, and the tables open
// in the process (every TTable on one file shares one open table).
// Thread-safe: the file-check thread opens tables on the program's session.
// Passwords are secrets: nothing here logs or reports them.
class TSession : public TComponent {
public:
    explicit TSession(TComponent* owner);
    ~TSession() override;

    // The program's session, used by tables that are given no other.
    static TSession& Default();

    void AddStandardAlias(const std::string& name, const std::string& path,
                          const std::string& defaultDriver = "PARADOX");
    void DeleteAlias(const std::string& name); // unknown names are ignored
    bool IsAlias(const std::string& name) const;
    std::string AliasPath(const std::string& name) const; // "" when no such alias
    std::vector<std::string> GetAliasNames() const;
    // "PATH=<folder>" as the alias's parameter list.
    std::vector<std::string> GetAliasParams(const std::string& name) const;

    std::string PrivateDir() const;
    void SetPrivateDir(const std::string& folder);

    void AddPassword(const std::string& password);
    void RemovePassword(const std::string& password);
    void RemoveAllPasswords();
    std::vector<std::string> Passwords() const;

    // An alias's folder, else the name itself (a folder).
    std::string ResolveFolder(const std::string& databaseName) const;

    // The shared open table for a .DB path (native), loading it when no
    // table of the process has it open. A writer gets it writable (when the
    // file allows); an open table shared so far by readers only is reopened
    // for writing.
    std::shared_ptr<TPxTableFile> OpenTable(const std::string& nativePath, bool forWriting);

private:
    static std::string Key(const std::string& name);

    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> aliases_; // KEY -> name, path
    std::string privateDir_;
    std::vector<std::string> passwords_;
    std::map<std::string, std::weak_ptr<TPxTableFile>> open_;
};
