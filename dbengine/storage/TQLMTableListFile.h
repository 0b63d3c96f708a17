#pragma once

#include "dbengine/storage/TQLMInternalDBFile.h"
#include "dbengine/storage/TQLMTableListEntry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TQLMDiskPageManager;

// The list of a database's tables: its 544-byte entries in creation order,
// in an internal file read afresh at every access, so the file is the only
// copy that counts. Every change is written under the engine's session and
// reaches the disk when that session's pages are committed. Callers hold
// the database's "Tables" lock around the work.
class TQLMTableListFile {
public:
    explicit TQLMTableListFile(TQLMDiskPageManager& pageManager);

    // Makes the file of a new database; its first page.
    int32_t CreateFile();
    void OpenFile(int32_t firstPageNo);
    void LoadEntries();
    void SaveEntries();

    bool TableExists(std::string_view name);
    // Appends the entry; the new number of entries.
    int32_t AddEntry(const TQLMTableListEntry& entry);
    void DeleteEntry(std::string_view name);
    void RenameEntry(std::string_view oldName, std::string_view newName);
    // Appends the names to `names`, in list order.
    void ListNames(std::vector<std::string>& names);
    // The ID for a new table: one above the highest ID in the list, so that
    // it differs from every table's that still exists.
    int32_t NextTableID();
    bool FindEntry(std::string_view name, TQLMTableListEntry& entry);

    const std::vector<TQLMTableListEntry>& Entries() const noexcept { return entries_; }

private:
    int32_t IndexOf(std::string_view name) const;

    TQLMInternalDBFile file_;
    std::vector<TQLMTableListEntry> entries_;
};
