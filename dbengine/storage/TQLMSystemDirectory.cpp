/*
 * Keeps the directory's entries in memory and moves them to and from the internal file at page
 * kPageNo. LoadDirectory decodes the file into entries, AddEntry and FindEntry work on the list
 * alone, and SaveDirectory writes the whole list back. A change therefore lasts only once it is
 * saved.
 */
#include "dbengine/storage/TQLMSystemDirectory.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMDiskPageManager.h"

TQLMSystemDirectory::TQLMSystemDirectory(TQLMDiskPageManager& pageManager)
    : file_(pageManager, PageTypeIDFileSystemDirectory) {}

void TQLMSystemDirectory::CreateDirectory() {
    file_.CreateFile(QLMInternalSessionID, QLMInternalSessionID);
    // The page manager chooses where the file begins. If it lands anywhere but kPageNo, creation
    // throws.
    if (file_.FirstPageNo() != kPageNo)
        throw EQLMException::CreateFmt(
            30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
            {kPageNo, file_.FirstPageNo()});
}

void TQLMSystemDirectory::LoadDirectory() {
    file_.OpenFile(kPageNo, true);
    file_.ReadFile(QLMInternalSessionID);
    // A 10-byte file holds two entries, and trailing bytes short of a whole entry are ignored.
    // Fewer than two throws before the old entries are cleared, so a failed load keeps them.
    int32_t count = file_.Size() / kEntrySize;
    if (count < 2)
        throw EQLMException::CreateFmt(
            10633, "Error loading system directory, files count - %d, PageNo = %d",
            {count, kPageNo});
    entries_.clear();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = file_.Buffer() + i * kEntrySize;
        // Byte 0 is the kind and bytes 1 to 4 are the little-endian first page.
        entries_.push_back({entry[0], GetLE<int32_t>(entry + 1)});
    }
}

void TQLMSystemDirectory::SaveDirectory() {
    file_.SetSize(static_cast<int32_t>(entries_.size()) * kEntrySize);
    for (size_t i = 0; i < entries_.size(); ++i) {
        uint8_t* entry = file_.Buffer() + i * kEntrySize;
        entry[0] = entries_[i].Kind;
        PutLE<int32_t>(entry + 1, entries_[i].FirstPageNo);
    }
    file_.WriteFile(QLMInternalSessionID);
}

void TQLMSystemDirectory::AddEntry(uint8_t kind, int32_t firstPageNo) {
    entries_.push_back({kind, firstPageNo});
}

int32_t TQLMSystemDirectory::FindEntry(uint8_t kind) const {
    for (const TEntry& entry : entries_)
        if (entry.Kind == kind)
            return entry.FirstPageNo;
    return -1;
}
