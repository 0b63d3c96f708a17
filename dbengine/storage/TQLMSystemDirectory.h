#pragma once

#include "dbengine/storage/TQLMInternalDBFile.h"

#include <cstdint>
#include <vector>

class TQLMDiskPageManager;

// The internal file at page 3 that tells where the database-wide internal
// files start: packed 5-byte entries of {file kind (byte), int32 first page}.
// A database holds two, written in the order sessions file, table list.
class TQLMSystemDirectory {
public:
    static constexpr int32_t kPageNo = 3;
    static constexpr int32_t kEntrySize = 5;
    enum TFileKind : uint8_t { fkTableList = 1, fkSessionsFile = 2 };

    struct TEntry {
        uint8_t Kind;
        int32_t FirstPageNo;
    };

    explicit TQLMSystemDirectory(TQLMDiskPageManager& pageManager);

    // Makes the directory's file in a new database; it must land on page 3.
    void CreateDirectory();
    void LoadDirectory();
    void SaveDirectory();
    void AddEntry(uint8_t kind, int32_t firstPageNo);
    // The first page of the first entry of that kind, -1 when there is none.
    int32_t FindEntry(uint8_t kind) const;

    const std::vector<TEntry>& Entries() const noexcept { return entries_; }

private:
    TQLMInternalDBFile file_;
    std::vector<TEntry> entries_;
};
