#pragma once

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMUnreadableValue.h"
#include "dbengine/storage/TQLMBaseRecordManager.h"
#include "dbengine/storage/TQLMItemHeader.h"
#include "dbengine/storage/TQLMItemPlaces.h"
#include "dbengine/storage/TQLMKeptPageSet.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "dbengine/storage/TQLMRowBlobs.h"
#include "dbengine/storage/TQLMStoredRowTest.h"
#include "dbengine/storage/TQLMTableMapPage.h"
#include "dbengine/storage/TQLMTablePageMapsManager.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TQLMDiskRecordTable;
class TQLMFieldDef;
class TQLMFieldDefs;

// The rows of one table of a database file. A memory record buffer becomes
// the table's fixed-size disk record (S bytes: the null bitmap, then every
// column at its stored offset; String, WideString and BLOB columns hold the
// 6-byte reference of their item). With D = page data size:
//
// Slot pages (type 12), when S <= (D - 1) div 2: n records per page, the
// most for which ceil(n / 8) + n x S <= D. Data area: a slot bitmap of
// ceil(n / 8) bytes (bit s set = slot s free), then slot s at
// ceil(n / 8) + s x S. A record's ID is {page, slot}.
//
// Record chains (type 12), for longer records: ceil(S / D) pages linked
// through the next-page field, each holding the next D bytes from data
// offset 0. A record's ID is {first page, 0}.
//
// Items: a 20-byte TQLMItemHeader, then the stored bytes. Items below D - 6
// bytes share small item pages (type 10): the items packed from data offset
// 0, an items map of {uint16 item number, uint16 size} entries ending at
// D - 2, and a uint16 item count at D - 2. Larger items take a chain of
// large item pages (type 11), the header first. String items and BLOB items
// never share a page.
//
// Every record page carries the table ID at header offset 22. Changes go to
// the calling session's pages until it commits. The table loads the page
// map (LoadPageMap) before the first use and writes its totals and list
// (SavePageMap) after its writes. Every size and link read from a page is
// checked before it is used, so damaged pages give engine errors.
//
// No entry point takes a lock of its own: the owning table calls every one
// of them (insert, update, delete, empty, and also moves, record counts and
// existence checks, from its navigation, searches, index steps and key
// checks) under its own critical section, which thus guards the manager's
// state. The disk record buffer is shared scratch space of the manager.
class TQLMDiskRecordManager : public TQLMBaseRecordManager {
public:
    // Records per page of 1 or less (without chain mode) raise 10522.
    TQLMDiskRecordManager(TQLMDiskRecordTable* table, TQLMPageManager* pageManager,
                          int32_t mapFileFirstPageNo, int32_t memoryRecordSize,
                          int32_t diskRecordSize);

    int64_t GetRecordCount() override;
    void EmptyTable(int32_t sessionID) override;
    // The buffer's new BLOB values are stored and freed: their slots then
    // hold the references of the new items.
    bool InsertRecord(void* recordBuffer, TQLMRecordID& recordID, int32_t sessionID) override;
    bool UpdateRecord(void* recordBuffer, const TQLMRecordID& recordID, int32_t sessionID) override;
    // As UpdateRecord, for a buffer read with the out-of-row columns flagged
    // in `unread` left unloaded (null in the buffer): such a column keeps
    // its stored value and item untouched. A flagged column the buffer
    // holds a value for is written as usual.
    bool UpdateRecordKeeping(void* recordBuffer, const TQLMRecordID& recordID, int32_t sessionID,
                             const std::vector<uint8_t>* unread);
    bool DeleteRecord(const TQLMRecordID& recordID, int32_t sessionID) override;
    bool DeleteReadRecord(const TQLMRecordID& recordID, int32_t sessionID) override;
    // Deletes the record right after its row was read (Navigate) for its
    // keys; the strings of the text columns flagged in `load`, which that
    // read left out of `recordBuffer`, go into the buffer first, read from
    // the item pages the delete changes anyway, so that the buffer holds the
    // row as a whole read would have.
    bool DeleteRecordLoading(const TQLMRecordID& recordID, int32_t sessionID, void* recordBuffer,
                             const std::vector<uint8_t>& load);
    bool RecordExists(const TQLMRecordID& recordID, int32_t sessionID) override;
    void Navigate(TQLMNavigationRequest& request) override;
    void ReadsSoon(const TQLMRecordID& recordID) override;
    // One move scope for the whole run: the record page one move checked
    // serves the next moves from its copy, as nothing but the visit, which
    // changes no row, runs between them. A run forward or backward through
    // slot pages with row tests (TQLMNavigationRequest::RowTests) that fit
    // the table's layout steps over the rows they refuse within the page it
    // holds, and reads no row.
    void NavigateRun(TQLMNavigationRequest& request, const std::function<bool()>& visit) override;
    // The storage-order number of the first record on the record's page
    // (exact for chains); it reads no record page.
    int64_t GetRecNo(const TQLMRecordID& recordID, int32_t sessionID) override;
    // The exact 1-based storage-order number; -1 beyond the map.
    int64_t GetRecordNumber(const TQLMRecordID& recordID, int32_t sessionID);
    // The record with 1-based storage-order number n; page -1 when none.
    void LocateRecordNumber(int32_t sessionID, TQLMRecordID& recordID, int64_t n);
    // Reads an item whole: its header and its stored bytes. An empty buffer,
    // or one too small, is replaced by a new one of the stored size.
    void ReadItem(int32_t sessionID, const TQLMRecordID& reference, int64_t& dataSize,
                  TQLMMemoryBlock& buffer, TQLMItemHeader& header);
    // As ReadItem, for a reader that only looks at the bytes: where they
    // are, in the record manager's kept copy of the item's page or else in
    // `buffer`. They stay there until the record manager's next read.
    const uint8_t* ReadItemBytes(int32_t sessionID, const TQLMRecordID& reference,
                                 int64_t& dataSize, TQLMMemoryBlock& buffer,
                                 TQLMItemHeader& header);

    void LoadPageMap(int32_t sessionID) { pageMaps_->LoadMap(sessionID); }
    // See TQLMTablePageMapsManager::ForgetFileState.
    void ForgetFileState() noexcept { pageMaps_->ForgetFileState(); }
    void SavePageMap(int32_t sessionID) { pageMaps_->SaveMap(sessionID); }
    std::unique_ptr<TQLMTablePFSMapState> SavePageMapState() const {
        return pageMaps_->SaveMapState();
    }
    void RestorePageMapState(const TQLMTablePFSMapState* state) {
        pageMaps_->RestoreMapState(state);
    }
    void FreePageMapState(std::unique_ptr<TQLMTablePFSMapState>& state) {
        TQLMTablePageMapsManager::FreeMapState(state);
    }

    bool ChainMode() const noexcept { return chainMode_; }
    int32_t RecordsPerPage() const noexcept { return recordsPerPage_; }
    int32_t DiskRecordSize() const noexcept { return diskRecordSize_; }
    TQLMTablePageMapsManager& PageMaps() noexcept { return *pageMaps_; }

private:
    const TQLMFieldDefs& Fields() const;
    void CheckLayout() const;
    int32_t DataSize() const { return pageManager_->PageDataSize(); }
    int32_t BitmapSize() const { return (recordsPerPage_ + 7) / 8; }
    TQLMPage* FetchPage(int32_t sessionID, int32_t pageNo);
    // A record page or record chain page of the table; else 10553.
    void CheckRecordPage(const TQLMPage& page) const;

    // `untouched` names, by column, the out-of-row items an update leaves in
    // place (PageNo -1: none); such a column is not null whatever the
    // buffer's null bit says.
    void ToDiskRecord(int32_t sessionID, void* memoryBuffer,
                      const std::vector<TQLMRecordID>* untouched = nullptr);
    bool KeepsStoredString(int32_t sessionID, const TQLMFieldDef& field, const uint8_t* slot);
    // Fills untouchedStrings_ from the stored record in the disk record buffer
    // and gives up the items the update replaces.
    void KeepOrDropOutOfRow(int32_t sessionID, const uint8_t* memory,
                            const std::vector<uint8_t>* unread);
    bool StoredStringEquals(int32_t sessionID, const TQLMFieldDef& field, const uint8_t* slot);
    // Text columns flagged in `unread` are left unloaded and set null. In
    // repair mode a string that cannot be read is set null too, and listed
    // in `unreadable` when given.
    void FromDiskRecord(int32_t sessionID, void* memoryBuffer,
                        const std::vector<uint8_t>* unread = nullptr,
                        std::vector<TQLMUnreadableValue>* unreadable = nullptr);
    // The second half of FromDiskRecord: the strings of the text columns
    // that are not null in the buffer.
    void LoadTextColumns(int32_t sessionID, void* memoryBuffer,
                         std::vector<TQLMUnreadableValue>* unreadable);
    // How LoadRowBlobs reads a BLOB column: a plain BLOB or MEMO column
    // with blocks is one a reader may read whole; `Plain` for one that
    // stores its values uncompressed.
    struct TBlobRead {
        int32_t Column = 0;
        int32_t StoredOffset = 0;
        int32_t BufferOffset = 0;
        bool Whole = false;
        bool Plain = false;
    };
    // After FromDiskRecord of a move: the values of the BLOB columns that
    // the request's RowBlobs asks for and the buffer holds a stored
    // reference of, read as the row's strings are, where a small item page
    // holds them. A value not so read is left to the reader's own read,
    // which meets whatever kept it from being read here.
    void LoadRowBlobs(const TQLMNavigationRequest& request);
    void LoadRowBlobs(int32_t sessionID, const uint8_t* memory, TQLMRowBlobs& rowBlobs);
    // One of them.
    void LoadRowBlob(int32_t sessionID, const TBlobRead& read, TQLMRowBlobs& rowBlobs,
                     std::optional<TQLMPageHold>& itemPage); // With the invariant checks on: the
                                                             // stamp a value was read under.
    [[gnu::cold]] void StampForCheck(TQLMRowBlobs::TValue& value,
                                     const TQLMPageManager::TStamp* kept);

    // The page of an item of a row as the row's load reads it: the kept
    // copy of the item's page while that holds (under the step's stamp where
    // the load has one), else, holding the page manager's critical section
    // until `use` returns, the row's item page in `itemPage`, a kept copy,
    // the storage's image or the page fetched (then held in `itemPage`).
    // `use` (const TQLMPage&, const TQLMPageManager::TStamp* kept) gets with
    // a kept copy found outside that critical section the stamp it holds
    // under; null otherwise.
    template <class Use>
    void WithRowItemPage(int32_t sessionID, int32_t pageNo, std::optional<TQLMPageHold>& itemPage,
                         Use&& use);
    void SaveOutOfRowValue(int32_t sessionID, const TQLMFieldDef& field, void* memoryBuffer);
    void SaveString(int32_t sessionID, const TQLMFieldDef& field, const uint8_t* slot);
    void SaveBlob(int32_t sessionID, const TQLMFieldDef& field, uint8_t* slot);
    // The string of the field's reference; `itemPage` is the item page last
    // read for the row, kept for its next string.
    void LoadOutOfRowValue(int32_t sessionID, const TQLMFieldDef& field, void* memoryBuffer,
                           std::optional<TQLMPageHold>& itemPage);
    // A string item's stored bytes into the field's slot (10548 when they do
    // not make the field's value).
    void StoreString(const TQLMFieldDef& field, const TQLMRecordID& reference,
                     const TQLMItemHeader& header, const uint8_t* data, int64_t dataSize,
                     uint8_t* slot);
    // 10248 for a page number no item can have.
    void CheckItemPageNo(const TQLMRecordID& reference);
    // The stored bytes of an item of a small item page, its header read
    // (10537, 10521, 10549, 10538 for a damaged page or item). `vouch` for
    // a kept copy of the page (TQLMItemPlaces::TVouch).
    const uint8_t* SmallItemData(int32_t sessionID, const TQLMPage& page,
                                 const TQLMRecordID& reference, TQLMItemHeader& header,
                                 const TQLMItemPlaces::TVouch* vouch = nullptr);
    const uint8_t* CheckedItemData(int32_t sessionID, const TQLMPage& page,
                                   const TQLMRecordID& reference, int32_t offset, int32_t size,
                                   TQLMItemHeader& header);
    bool DeleteRecordWith(const TQLMRecordID& recordID, int32_t sessionID, bool afterRead,
                          void* recordBuffer, const std::vector<uint8_t>* load);
    // With `into`, the string goes into that slot before its item goes;
    // false (and nothing deleted) when it cannot be loaded.
    bool DeleteOutOfRowValue(int32_t sessionID, const TQLMFieldDef& field, uint8_t* into = nullptr);
    // The string of a large item (or whatever the reference leads to) into
    // the field's slot, as a read of the record would load it.
    void LoadItemString(int32_t sessionID, const TQLMRecordID& reference, const TQLMFieldDef& field,
                        uint8_t* slot);
    bool DeleteSmallItem(int32_t sessionID, TQLMPage* page, const TQLMRecordID& reference,
                         const TQLMFieldDef& field, uint8_t* into = nullptr);
    void DeleteLargeItem(int32_t sessionID, TQLMPage* page);
    TQLMRecordID WriteItem(int32_t sessionID, const TQLMItemHeader& header, bool isString,
                           const uint8_t* data);
    TQLMRecordID WriteSmallItem(int32_t sessionID, const TQLMItemHeader& header, uint8_t kind,
                                const uint8_t* data);
    TQLMRecordID WriteLargeItem(int32_t sessionID, const TQLMItemHeader& header, uint8_t kind,
                                const uint8_t* data);
    void ReadLargeItem(int32_t sessionID, TQLMPage* page, int64_t& dataSize,
                       TQLMMemoryBlock& buffer, TQLMItemHeader& header);
    // ReadItem once the item's page is fetched; the page is released. With
    // `keep` (for ReadItemBytes), a small item page of values small enough
    // is offered to its place in keptItemPages_ (`*keep`, looked up when
    // null), and keepsValuePages_ says whether the value was.
    void ReadFetchedItem(int32_t sessionID, TQLMPageHold& page, const TQLMRecordID& reference,
                         int64_t& dataSize, TQLMMemoryBlock& buffer, TQLMItemHeader& header,
                         TQLMKeptPage** keep);

    // The stamp of the kept page copy the record came out of, or nullptr
    // when it was read from the cache or the file.
    // With `now`, the stamp of now that the caller holds under the page
    // manager's critical section, the kept copy is checked against it.
    const TQLMPageManager::TStamp* ReadRecord(int32_t sessionID, const TQLMRecordID& recordID,
                                              uint8_t* buffer,
                                              const TQLMPageManager::TStamp* now = nullptr);
    // ReadRecord where no kept copy serves: from the cache or the file.
    void ReadStoredRecord(int32_t sessionID, const TQLMRecordID& recordID, uint8_t* buffer);
    // The record's bytes out of its page (10525 for a free slot, 10526 for
    // a slot past the page's data).
    void CopyRecordOut(const TQLMPage& page, const TQLMRecordID& recordID, uint8_t* buffer) const;
    [[noreturn]] void RaiseDeletedRecord(const TQLMRecordID& recordID) const;
    // A record page to read: the kept copy while it holds, else (`inPlace`,
    // for a caller that holds the page manager's critical section while it
    // reads) the storage's image of it read in place, else the page fetched
    // into `hold`; checked. Without `tryKept` the caller found the kept
    // copy not to hold just now.
    const TQLMPage& RecordPageForRead(int32_t sessionID, int32_t pageNo,
                                      std::optional<TQLMPageHold>& hold, bool inPlace = false,
                                      bool tryKept = true);
    // A view (in `view`) of the storage's image of the page (see
    // PeekStoredPage), or nullptr.
    const TQLMPage* StoredPage(int32_t sessionID, int32_t pageNo, std::unique_ptr<TQLMPage>& view);
    void InsertIntoSlot(int32_t sessionID, TQLMRecordID& recordID);
    void InsertChain(int32_t sessionID, TQLMRecordID& recordID);
    void UpdateChain(int32_t sessionID, const TQLMRecordID& recordID);
    void DeleteFromSlot(int32_t sessionID, const TQLMRecordID& recordID);
    // An item page's free bytes into its map entry; while a row is deleted
    // through the map page held for the row (HeldMapPage).
    void SetItemPageFree(int32_t sessionID, int32_t pageNo, uint16_t freeBytes);
    // The map page with the page's entry, held until the row's delete ends:
    // a row's item pages and its record page mostly share one map page.
    // `code` as for TQLMTablePageMapsManager::HoldMapPageOf.
    TQLMTableMapPage& HeldMapPage(int32_t sessionID, int32_t pageNo, int32_t code);
    void ReleaseHeldMapPage();
    void DeleteChain(int32_t sessionID, const TQLMRecordID& recordID);

    // Used slots of a slot page: the first at or after `from` (counting up)
    // or at or before it (counting down); -1 when none.
    int32_t UsedSlotFrom(int32_t sessionID, int32_t pageNo, int32_t from, bool up);
    bool SlotUsed(const TQLMPage& page, int32_t slot) const;
    EQLMException SlotError(int32_t code, int32_t offset, int32_t pageNo, int32_t nextPageNo) const;
    void AnswerOnPage(TQLMNavigationRequest& request, int32_t pageNo, bool up);
    // A move and the load of its record, inside a move scope.
    void NavigateStep(TQLMNavigationRequest& request);
    // A move of a tested run to the next row whose stored bytes pass
    // rowTest_, inside a move scope; the row is not read.
    void NavigateTested(TQLMNavigationRequest& request);
    void MoveToPassingRow(TQLMNavigationRequest& request);
    // As UsedSlotFrom, for the first used slot whose row passes rowTest_;
    // `used` is set when the walk met any used slot.
    int32_t PassingSlotFrom(int32_t sessionID, int32_t pageNo, int32_t from, bool up, bool& used);
    void NavigateFirst(TQLMNavigationRequest& request);
    void NavigateLast(TQLMNavigationRequest& request);
    void NavigateRelative(TQLMNavigationRequest& request);
    void LoadNavigatedRecord(TQLMNavigationRequest& request);
    // While `cause` is handled: the load error `code` for a read that failed
    // on it; a failure of the storage, and memory refused to the read, pass
    // as they are.
    [[noreturn]] void RaiseLoadError(const EQLMException& cause,
                                     const TQLMNavigationRequest& request, int32_t code) const;

    TQLMMemoryBlock diskRecord_;
    // How FromDiskRecord reads each column, in column order, worked out
    // once from the column list rather than from its definitions for every
    // row: a record manager's table keeps the layout it was made with (see
    // CheckLayout); a column list replaced by another one is read again.
    struct TColumnRead {
        enum TKind : uint8_t { ckCopy, ckBlob, ckText, ckBadSize };
        TKind Kind = ckCopy;
        uint8_t NullMask = 0; // of the column's bit in its null bitmap byte
        int32_t NullByte = 0;
        int32_t BufferOffset = 0;
        int32_t StoredOffset = 0;
        int32_t Size = 0;
        int32_t Column = 0;
    };
    // Fixed columns that lie next to each other in both the row and the
    // buffer, copied at once while none of them is null.
    struct TCopyRun {
        int32_t BufferOffset = 0;
        int32_t StoredOffset = 0;
        int32_t Size = 0;
    };
    struct TColumnReads {
        const TQLMFieldDefs* Of = nullptr;
        int32_t Count = -1;
        int32_t BitmapSize = 0;
        std::vector<TColumnRead> Columns;
        std::vector<int32_t> TextColumns; // indexes into Columns
        std::vector<TBlobRead> BlobColumns;
        std::vector<int32_t> OutOfRowColumns; // text and blob columns
        // With at most 64 columns, none of a size the stored row does not
        // keep: the fixed columns' bits in the null bitmap, and their runs
        // (the BLOB columns' references are copied one by one).
        bool Runs = false;
        uint64_t FixedMask = 0;
        std::vector<TCopyRun> CopyRuns;
    };
    TColumnReads columnReads_;
    void MakeColumnReads(const TQLMFieldDefs& fields, int32_t count);
    // The record whose stored bytes the disk record buffer holds as the
    // last read of a row (by a session, under a page manager stamp) left
    // them, for a change of that row right after.
    struct TReadRow {
        TQLMRecordID RecordID;
        int32_t SessionID = 0;
        bool Stamped = false;
        TQLMPageManager::TStamp Stamp;
    };
    std::optional<TReadRow> diskRecordOf_;
    // Whether the disk record buffer holds the session's record as read
    // last, with no page changed since (`unchanged`) or not asked.
    bool HoldsReadRow(const TQLMRecordID& recordID, int32_t sessionID, bool unchanged);
    bool RereadsHeldRow(TQLMNavigationRequest& request);
    std::vector<TQLMRecordID> untouchedStrings_;
    // Within DeleteRecordWith: the map page HeldMapPage holds (in place:
    // every row's delete holds one), and the index of its run of pages.
    bool deletingRow_ = false;
    std::optional<TQLMTableMapPage> heldMap_;
    int32_t heldMapIndex_ = -1;
    std::unique_ptr<TQLMTablePageMapsManager> pageMaps_;
    TQLMPageManager* pageManager_;
    // Of the small item page strings were read from last.
    TQLMItemPlaces itemPlaces_;
    // The record pages and the item pages reads went to last, so that a walk
    // through a page's rows does not fetch it again for each row, and rows
    // read by key from a small table find their pages without the cache.
    std::unique_ptr<TQLMKeptPageSet> keptRecordPages_;
    std::unique_ptr<TQLMKeptPageSet> keptItemPages_;
    // ReadItemBytes looks for a kept copy of the item's page while the value
    // read before was one of at least kValuesPerKeptPage that fit a page.
    static constexpr int32_t kValuesPerKeptPage = 8;
    bool keepsValuePages_ = true;
    // The views StoredPage lends a record and an item page image; they own
    // no bytes.
    std::unique_ptr<TQLMPage> recordImageView_;
    std::unique_ptr<TQLMPage> itemImageView_;
    // While a row's texts are loaded right after the row was copied out of
    // its kept page under an index step's stamp, inside the page manager's
    // critical section the step holds: that stamp, which then holds until
    // the load first asks the page manager itself (see LoadOutOfRowValue).
    // Null otherwise.
    const TQLMPageManager::TStamp* textStamp_ = nullptr;
    // Within one move (Navigate) nothing runs between finding the record
    // and reading it: the kept record page checked for the one is good for
    // the other. -1 outside a move, or before the first check.
    bool inMove_ = false;
    int32_t pageCheckedInMove_ = -1;
    // The row tests of the tested run under way, placed on the layout.
    TQLMStoredRowTest rowTest_;
    TQLMDiskRecordTable* table_;
    int32_t diskRecordSize_;
    bool chainMode_ = false;
    int32_t recordsPerPage_ = 1;
};
