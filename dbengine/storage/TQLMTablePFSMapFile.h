#pragma once

#include "dbengine/storage/TQLMInternalDBFile.h"
#include "dbengine/storage/TQLMTablePFSMapState.h"

#include <cstdint>
#include <memory>
#include <vector>

// A table's PFS map file, the list of its page map's pages:
//   0 int32 covered page count (table pages the map pages cover)
//   then per map page, in the order they were added: int32 page number,
//   int32 record total of the table pages it covers.
// A map without map pages is an empty file (which drops the covered count).
//
// The sum of the record totals is kept beside the list, so that a count of
// the table's records need not add them all up: every change of a total
// through AddToRecordTotal moves it along, and anything else that changes
// the list (a load, a state put back, a change through Items()) lets it go,
// to be added up again from the list at the next count.
class TQLMTablePFSMapFile {
public:
    TQLMTablePFSMapFile(TQLMPageManager& pageManager, TQLMPageReloadCheck reloadCheck);

    // Makes the file of a new table under the engine's session; its first page.
    int32_t CreateFile(int32_t tableID);
    void OpenFile(int32_t firstPageNo, bool keepLoaded);
    void DeleteFile(int32_t sessionID, int32_t firstPageNo);

    void EmptyMap(int32_t sessionID);
    void LoadMap(int32_t sessionID);
    // The file's pages may hold other bytes than were read or written here
    // (a rollback, a failed commit): what is kept of them goes, and LoadMap
    // reads them again. The list and totals stay until then.
    void ForgetFileState() noexcept { file_.ForgetFileState(); }
    void SaveMap(int32_t sessionID);
    // Appends a map page with record total 0 (in memory; SaveMap stores it).
    void AddMapPage(int32_t pageNo);
    // The record total of the map page at that place in the list changes.
    void AddToRecordTotal(int32_t index, int32_t change);
    int64_t GetTotalRecords() const;
    // Raises std::logic_error when the kept sum of the record totals is
    // not the sum of the list's. GetTotalRecords runs it with the
    // invariant checks on.
    void CheckInvariants() const;

    std::unique_ptr<TQLMTablePFSMapState> SaveState() const;
    void RestoreState(const TQLMTablePFSMapState* state);
    static void FreeState(std::unique_ptr<TQLMTablePFSMapState>& state) { state.reset(); }

    int32_t CoveredPageCount() const noexcept { return coveredPageCount_; }
    void SetCoveredPageCount(int32_t count) noexcept { coveredPageCount_ = count; }
    int32_t MapPageCount() const noexcept { return static_cast<int32_t>(items_.size()); }
    const TQLMTablePFSMapItem& Item(int32_t index) const {
        return items_[static_cast<size_t>(index)];
    }
    // The list to change as the caller likes: the kept sum goes.
    std::vector<TQLMTablePFSMapItem>& Items() noexcept {
        totalKept_ = false;
        return items_;
    }
    const std::vector<TQLMTablePFSMapItem>& Items() const noexcept { return items_; }
    TQLMInternalDBFile& File() noexcept { return file_; }

private:
    TQLMInternalDBFile file_;
    int64_t SumOfRecordTotals() const;

    int32_t coveredPageCount_ = 0;
    std::vector<TQLMTablePFSMapItem> items_;
    // The sum of the items' record totals, while totalKept_.
    mutable int64_t total_ = 0;
    mutable bool totalKept_ = false;
};
