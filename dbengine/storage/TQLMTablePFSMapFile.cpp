/*
 * Keeps a table's list of map pages with their record totals in memory, and moves it to and from
 * the PFS map file in a fixed little-endian layout. LoadMap parses the file into the list, SaveMap
 * writes it back, and AddMapPage and AddToRecordTotal change it in between. A kept sum of the
 * totals answers GetTotalRecords. Every path that replaces the list without passing through
 * AddToRecordTotal clears totalKept_.
 */
#include "dbengine/storage/TQLMTablePFSMapFile.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "platform/rtl/InvariantChecks.h"

#include <stdexcept>
#include <string>

namespace {

// Bytes per map page after the 4-byte header: the page number, then the record total, each an
// int32.
constexpr int32_t kItemSize = 8;

} // namespace

TQLMTablePFSMapFile::TQLMTablePFSMapFile(TQLMPageManager& pageManager,
                                         TQLMPageReloadCheck reloadCheck)
    : file_(pageManager, PageTypeIDTablePFSMap, std::move(reloadCheck)) {}

int32_t TQLMTablePFSMapFile::CreateFile(int32_t tableID) {
    file_.CreateFile(QLMInternalSessionID, tableID);
    return file_.FirstPageNo();
}

void TQLMTablePFSMapFile::OpenFile(int32_t firstPageNo, bool keepLoaded) {
    file_.OpenFile(firstPageNo, keepLoaded);
}

void TQLMTablePFSMapFile::DeleteFile(int32_t sessionID, int32_t firstPageNo) {
    file_.DeleteFile(sessionID, firstPageNo);
}

void TQLMTablePFSMapFile::EmptyMap(int32_t sessionID) {
    file_.EmptyFile(sessionID);
    items_.clear();
    coveredPageCount_ = 0;
    // The kept sum is dropped rather than set to 0; the next count adds up the now-empty list.
    totalKept_ = false;
}

void TQLMTablePFSMapFile::LoadMap(int32_t sessionID) {
    totalKept_ = false;
    file_.ReadFile(sessionID);
    int32_t size = file_.Size();
    // A size-0 file is a valid empty map, so the covered count is reset rather than read.
    if (size == 0) {
        items_.clear();
        coveredPageCount_ = 0;
        return;
    }
    // A non-empty file needs the header plus whole items. For example, size 20 gives (20-4)/8 = 2
    // items, while size 10 raises 10662.
    if (size < 4 || (size - 4) % kItemSize != 0)
        throw EQLMException::CreateFmt(10662, "Invalid structure of PFS map file. File size = %d",
                                       {size});
    const uint8_t* data = file_.Buffer();
    coveredPageCount_ = GetLE<int32_t>(data);
    items_.resize(static_cast<size_t>((size - 4) / kItemSize));
    for (size_t i = 0; i < items_.size(); ++i) {
        const uint8_t* item = data + 4 + i * kItemSize;
        items_[i] = {GetLE<int32_t>(item), GetLE<int32_t>(item + 4)};
    }
}

void TQLMTablePFSMapFile::SaveMap(int32_t sessionID) {
    // An empty list writes an empty file, which LoadMap reads back as size 0, and the covered
    // count is zeroed to match.
    if (items_.empty()) {
        file_.EmptyFile(sessionID);
        coveredPageCount_ = 0;
        return;
    }
    // The buffer is sized before it is filled; 3 items take 4 + 24 = 28 bytes.
    file_.SetSize(4 + kItemSize * static_cast<int32_t>(items_.size()));
    uint8_t* data = file_.Buffer();
    PutLE<int32_t>(data, coveredPageCount_);
    for (size_t i = 0; i < items_.size(); ++i) {
        uint8_t* item = data + 4 + i * kItemSize;
        PutLE<int32_t>(item, items_[i].PageNo);
        PutLE<int32_t>(item + 4, items_[i].RecordTotal);
    }
    file_.WriteFile(sessionID);
}

void TQLMTablePFSMapFile::AddMapPage(int32_t pageNo) {
    // A page number already in the list raises 10480 and leaves the list unchanged.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].PageNo == pageNo)
            throw EQLMException::CreateFmt(10480,
                                           "Error - cannot add table PFS page. PageCount = %d, No "
                                           "= %d, Item[No].PageNo = %d, PageNo = %d",
                                           {MapPageCount(), i, items_[i].PageNo, pageNo});
    items_.push_back({pageNo, 0});
}

void TQLMTablePFSMapFile::AddToRecordTotal(int32_t index, int32_t change) {
    items_[static_cast<size_t>(index)].RecordTotal += change;
    // The kept sum moves only while it is valid; otherwise the next count rebuilds it from the
    // list.
    if (totalKept_)
        total_ += change;
}

int64_t TQLMTablePFSMapFile::SumOfRecordTotals() const {
    int64_t total = 0;
    for (const TQLMTablePFSMapItem& item : items_)
        total += item.RecordTotal;
    return total;
}

int64_t TQLMTablePFSMapFile::GetTotalRecords() const {
    // With the record-totals shortcut off, every call adds up the list and clears the kept sum.
    // Turning the shortcut on later therefore starts from a fresh sum.
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::RecordTotals)) {
        totalKept_ = false;
        return SumOfRecordTotals();
    }
    if (!totalKept_) {
        total_ = SumOfRecordTotals();
        totalKept_ = true;
    } else if (InvariantChecks::Enabled()) {
        CheckInvariants();
    }
    return total_;
}

void TQLMTablePFSMapFile::CheckInvariants() const {
    if (!totalKept_)
        return;
    const int64_t sum = SumOfRecordTotals();
    if (sum != total_)
        throw std::logic_error("table PFS map: the kept sum of the record totals is " +
                               std::to_string(total_) + ", the list's totals add up to " +
                               std::to_string(sum));
}

std::unique_ptr<TQLMTablePFSMapState> TQLMTablePFSMapFile::SaveState() const {
    auto state = std::make_unique<TQLMTablePFSMapState>();
    state->CoveredPageCount = coveredPageCount_;
    state->Items = items_;
    return state;
}

void TQLMTablePFSMapFile::RestoreState(const TQLMTablePFSMapState* state) {
    if (!state)
        throw EQLMException(10840, "Nil pointer occured");
    coveredPageCount_ = state->CoveredPageCount;
    items_ = state->Items;
    // The restored totals need not match the kept sum, so it is rebuilt at the next count.
    totalKept_ = false;
}
