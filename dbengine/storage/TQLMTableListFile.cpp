/*
 * Keeps the table list in an internal file as a flat run of fixed-size entries, once CreateFile or
 * OpenFile has set up that file. Each name or ID operation reloads every entry from the file and
 * works on the in-memory copy; changes then write the whole list back. All reads and writes use
 * the engine's internal session. Names match without regard to case, and the first match wins.
 */
#include "dbengine/storage/TQLMTableListFile.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/storage/EQLMDamagedFile.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMDiskPageManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr int32_t kListFileOwner = -4;

} // namespace

TQLMTableListFile::TQLMTableListFile(TQLMDiskPageManager& pageManager)
    : file_(pageManager, PageTypeIDTableList) {}

int32_t TQLMTableListFile::CreateFile() {
    file_.CreateFile(QLMInternalSessionID, kListFileOwner);
    return file_.FirstPageNo();
}

void TQLMTableListFile::OpenFile(int32_t firstPageNo) {
    file_.OpenFile(firstPageNo, false);
}

// The file must hold whole entries: 1088 bytes give two entries of 544 bytes, while 1000 bytes
// raise 40002. The in-memory list is replaced wholesale.
void TQLMTableListFile::LoadEntries() {
    int32_t size = 0;
    EQLMDamagedFile::Reading([&] {
        file_.ReadFile(QLMInternalSessionID);
        size = file_.Size();
        if (size % TQLMTableListEntry::kSize != 0)
            throw EQLMException::CreateFmt(
                40002, "Invalid structure of TableListFile. File size = %d, record size = %d",
                {size, TQLMTableListEntry::kSize});
    });
    entries_.resize(static_cast<size_t>(size / TQLMTableListEntry::kSize));
    for (size_t i = 0; i < entries_.size(); ++i)
        std::memcpy(entries_[i].Bytes.data(), file_.Buffer() + i * TQLMTableListEntry::kSize,
                    TQLMTableListEntry::kSize);
}

void TQLMTableListFile::SaveEntries() {
    // An empty list empties the file instead of writing zero bytes.
    if (entries_.empty()) {
        file_.EmptyFile(QLMInternalSessionID);
        return;
    }
    file_.SetSize(static_cast<int32_t>(entries_.size()) * TQLMTableListEntry::kSize);
    for (size_t i = 0; i < entries_.size(); ++i)
        std::memcpy(file_.Buffer() + i * TQLMTableListEntry::kSize, entries_[i].Bytes.data(),
                    TQLMTableListEntry::kSize);
    file_.WriteFile(QLMInternalSessionID);
}

// Scans linearly over the entries as last loaded; it does not reload them.
int32_t TQLMTableListFile::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].HasName(name))
            return static_cast<int32_t>(i);
    return -1;
}

bool TQLMTableListFile::TableExists(std::string_view name) {
    LoadEntries();
    return IndexOf(name) >= 0;
}

int32_t TQLMTableListFile::AddEntry(const TQLMTableListEntry& entry) {
    std::string name = entry.Name();
    // TableExists reloads the list, so the entry is appended to the file's current contents; a
    // duplicate name raises 30394.
    if (TableExists(name))
        throw EQLMException::CreateFmt(30394, "Cannot create table. Table '%s' already exists",
                                       {name});
    entries_.push_back(entry);
    SaveEntries();
    return static_cast<int32_t>(entries_.size());
}

void TQLMTableListFile::DeleteEntry(std::string_view name) {
    LoadEntries();
    int32_t index = IndexOf(name);
    if (index < 0)
        throw EQLMException::CreateFmt(40003, "Table '%s' is not found", {name});
    entries_.erase(entries_.begin() + index);
    SaveEntries();
}

void TQLMTableListFile::RenameEntry(std::string_view oldName, std::string_view newName) {
    LoadEntries();
    bool found = false;
    // Every matching entry is renamed, and the new name is cut to 255 characters.
    for (TQLMTableListEntry& entry : entries_) {
        if (!entry.HasName(oldName))
            continue;
        entry.SetName(newName);
        found = true;
    }
    if (!found)
        throw EQLMException::CreateFmt(40003, "Table '%s' is not found", {oldName});
    SaveEntries();
}

void TQLMTableListFile::ListNames(std::vector<std::string>& names) {
    LoadEntries();
    for (const TQLMTableListEntry& entry : entries_)
        names.push_back(entry.Name());
}

// Example: IDs 3, 9 and 5 give 10; an empty list gives 1; a highest ID at the int32 maximum raises
// 10658 instead of overflowing.
int32_t TQLMTableListFile::NextTableID() {
    LoadEntries();
    int32_t highest = 0;
    for (const TQLMTableListEntry& entry : entries_)
        highest = std::max(highest, entry.TableID());
    if (highest == std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(10658, "Error - no table ID left after ID = %d", {highest});
    return highest + 1;
}

bool TQLMTableListFile::FindEntry(std::string_view name, TQLMTableListEntry& entry) {
    LoadEntries();
    int32_t index = IndexOf(name);
    if (index < 0)
        return false;
    entry = entries_[index];
    return true;
}
