// The disk record manager's records: inserts, updates and deletes in slots
// and record chains.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMDiskRecordHelpers.h"
#include "dbengine/storage/TQLMDiskRecordManager.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "dbengine/storage/TQLMPageManagerLock.h"
#include "dbengine/storage/TQLMTableMapPage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

// A slot is in use when its bit in the bitmap at the start of the page data is clear; a set bit
// marks a free slot. Any slot outside 0 to recordsPerPage_ - 1 counts as not in use. For example,
// slot 10 reads bit 2 of byte 1.
bool TQLMDiskRecordManager::SlotUsed(const TQLMPage& page, int32_t slot) const {
    return slot >= 0 && slot < recordsPerPage_ &&
           ((page.GetData()[slot / 8] >> (slot % 8)) & 1) == 0;
}

// Builds the exception without throwing it, so each caller throws it with its own error code. The
// offset passed in is either a slot's byte offset or the number of bytes already read from a
// chain.
EQLMException TQLMDiskRecordManager::SlotError(int32_t code, int32_t offset, int32_t pageNo,
                                               int32_t nextPageNo) const {
    return EQLMException::CreateFmt(
        code,
        "Error loading record from disk. TableName = '%s', Offset = "
        "%d, Size = %d, PageNo = %d, NextPageNo = %d",
        {table_->GetTableName(), offset, diskRecordSize_, pageNo, nextPageNo});
}

void TQLMDiskRecordManager::RaiseDeletedRecord(const TQLMRecordID& recordID) const {
    throw EQLMException::CreateFmt(
        10525,
        "Error loading record - record is deleted. TableName "
        "= '%s', PageNo = %d, PageItemNo = %d",
        {table_->GetTableName(), recordID.PageNo, static_cast<int32_t>(recordID.PageItemNo)});
}

// The slot must be in use, and its record must end within the page data. A free slot raises 10525
// and a record that would run past DataSize() raises 10526. Only after both checks are exactly
// diskRecordSize_ bytes copied.
void TQLMDiskRecordManager::CopyRecordOut(const TQLMPage& page, const TQLMRecordID& recordID,
                                          uint8_t* buffer) const {
    const int32_t slot = recordID.PageItemNo;
    if (!SlotUsed(page, slot))
        RaiseDeletedRecord(recordID);
    // Records follow the bitmap one after another. For example, with a 4-byte bitmap and 100-byte
    // records, slot 3 starts at 4 + 3 * 100 = 304 and must end by DataSize().
    const int32_t offset = BitmapSize() + slot * diskRecordSize_;
    if (offset + diskRecordSize_ > DataSize())
        throw SlotError(10526, offset, recordID.PageNo, page.NextPageNo());
    std::memcpy(buffer, page.GetData() + offset, static_cast<size_t>(diskRecordSize_));
}

// Returns the stamp of the kept copy when the record came from one. Returns nullptr when the
// record was read from the stored image or the page cache. Chain mode never uses kept copies,
// because a record there spans several pages.
const TQLMPageManager::TStamp*
TQLMDiskRecordManager::ReadRecord(int32_t sessionID, const TQLMRecordID& recordID, uint8_t* buffer,
                                  const TQLMPageManager::TStamp* now) {
    if (!chainMode_) {
        TQLMKeptPage& place = keptRecordPages_->For(recordID.PageNo);
        // The kept copy this move checked is the record manager's own: no
        // other thread changes it.
        if (inMove_ && pageCheckedInMove_ == recordID.PageNo)
            if (const TQLMPage* kept = place.Peek(sessionID, recordID.PageNo)) {
                CopyRecordOut(*kept, recordID, buffer);
                return &place.Stamp();
            }
        // So is the kept copy once it has been found to hold.
        const TQLMPage* kept = now != nullptr ? place.FindUnder(sessionID, recordID.PageNo, *now)
                                              : place.Find(sessionID, recordID.PageNo);
        if (kept != nullptr) {
            // Remembering the page lets the next read in the same move use Peek, skipping the
            // check that Find or FindUnder has just made.
            if (inMove_)
                pageCheckedInMove_ = recordID.PageNo;
            CopyRecordOut(*kept, recordID, buffer);
            return &place.Stamp();
        }
    }
    // Reached when there is no usable kept copy, and always in chain mode.
    ReadStoredRecord(sessionID, recordID, buffer);
    return nullptr;
}

// Brings the row's bytes in the kept copy of its page into the processor's
// cache while the walk handles the rows before it: a walk by an index over
// a table larger than the cache otherwise waits for memory at every row.
void TQLMDiskRecordManager::ReadsSoon(const TQLMRecordID& recordID) {
    // A chain record spans pages, so there is no single place worth prefetching.
    if (chainMode_)
        return;
    const TQLMKeptPage* place = keptRecordPages_->PeekPlace(recordID.PageNo);
    const uint8_t* data = place ? place->PeekData(recordID.PageNo) : nullptr;
    // With no kept copy, the page manager's nearby image is used instead. The page's data starts
    // PageDataOffset() bytes into that image.
    if (!data) {
        const uint8_t* image = pageManager_->ImageNearby(recordID.PageNo);
        if (!image)
            return;
        data = image + pageManager_->PageDataOffset();
    }
    const int32_t slot = recordID.PageItemNo;
    // The bounds are checked before any address is formed from the slot.
    if (slot < 0 || slot >= recordsPerPage_)
        return;
    // The first prefetch loads the bitmap byte that SlotUsed reads. The second loads the start of
    // the record's bytes.
    __builtin_prefetch(data + slot / 8);
    __builtin_prefetch(data + BitmapSize() + slot * diskRecordSize_);
}

void TQLMDiskRecordManager::ReadStoredRecord(int32_t sessionID, const TQLMRecordID& recordID,
                                             uint8_t* buffer) {
    if (!chainMode_) {
        std::optional<TQLMPageHold> hold;
        // A page image read in place stays as it is until the record is
        // copied out of it.
        TQLMPageManagerLock locked(*pageManager_);
        // Passes inPlace true so a stored image is read without copying. Passes tryKept false
        // because ReadRecord has already looked for a kept copy.
        CopyRecordOut(RecordPageForRead(sessionID, recordID.PageNo, hold, true, false), recordID,
                      buffer);
        // Only read: a stamp taken before (a seek's path) holds after it.
        if (hold)
            hold->ReleaseRead();
        return;
    }
    // In chain mode each page before the last gives DataSize() bytes and the last gives the rest.
    // For example, a 10000-byte record with DataSize() 4000 reads 4000, 4000, then 2000.
    int32_t pageNo = recordID.PageNo;
    int32_t read = 0;
    while (true) {
        TQLMPageHold page(*pageManager_, FetchPage(sessionID, pageNo));
        CheckRecordPage(*page.Get());
        const int32_t next = page->NextPageNo();
        const int32_t part = next == -1 ? diskRecordSize_ - read : DataSize();
        // A negative remainder means the chain is longer than the record. Either that or a part
        // larger than the page data raises 10524 before any copy.
        if (part < 0 || read + part > diskRecordSize_ || part > DataSize())
            throw SlotError(10524, read, pageNo, next);
        std::memcpy(buffer + read, page->GetData(), static_cast<size_t>(part));
        read += part;
        // Each page is released before the next one is fetched, so at most one page of the chain
        // is held at a time.
        page.Release();
        if (next == -1)
            return;
        // Only -1 ends a chain; any other negative link raises 10524.
        if (next < 0)
            throw SlotError(10524, read, pageNo, next);
        pageNo = next;
    }
}

// A read that misses the cache copies no page into it when the storage
// keeps the page's image: rows read one by one from all over the file would
// each copy a whole page only to push another out.
const TQLMPage& TQLMDiskRecordManager::RecordPageForRead(int32_t sessionID, int32_t pageNo,
                                                         std::optional<TQLMPageHold>& hold,
                                                         bool inPlace, bool tryKept) {
    // Sources are tried in this order: the page already checked in this move, the kept copy (when
    // tryKept), the stored image (when inPlace), and finally a page fetched into the cache. Only a
    // fetched page is held, through hold, and the caller releases it.
    TQLMKeptPage& place = keptRecordPages_->For(pageNo);
    if (inMove_ && pageCheckedInMove_ == pageNo)
        if (const TQLMPage* kept = place.Peek(sessionID, pageNo))
            return *kept;
    const TQLMPage* kept = tryKept ? place.Find(sessionID, pageNo) : nullptr;
    const TQLMPage* read = nullptr;
    if (!kept && inPlace)
        read = StoredPage(sessionID, pageNo, recordImageView_);
    if (!kept && !read) {
        hold.emplace(*pageManager_, FetchPage(sessionID, pageNo));
        read = hold->Get();
    }
    // A page from the stored image or the cache is validated once and offered as a kept copy. When
    // Offer returns nullptr, the page that was read is returned instead.
    if (!kept) {
        CheckRecordPage(*read);
        kept = keptRecordPages_->Offer(place, sessionID, *read);
    }
    // The mark goes back to -1 when nothing was kept, so that a later read does not Peek at a copy
    // that was never checked.
    if (inMove_)
        pageCheckedInMove_ = kept ? pageNo : -1;
    return kept ? *kept : *read;
}

const TQLMPage* TQLMDiskRecordManager::StoredPage(int32_t sessionID, int32_t pageNo,
                                                  std::unique_ptr<TQLMPage>& view) {
    // Returns nullptr when the storage has no image of the page. The caller then fetches the page
    // into the cache.
    const uint8_t* image = pageManager_->PeekStoredPage(sessionID, pageNo);
    if (!image)
        return nullptr;
    // The view is reused across calls. It is rebuilt only when its page size or data offset no
    // longer match those of the page manager.
    if (!view || view->GetPageSize() != pageManager_->PageSize() ||
        view->GetDataOffset() != pageManager_->PageDataOffset())
        view = std::make_unique<TQLMPage>(pageManager_);
    // Only read through: the view owns nothing and is no page of the cache.
    view->BorrowBuffer(const_cast<uint8_t*>(image));
    view->PageNo = pageNo;
    view->SessionID = sessionID;
    view->UseCount = 1; // as a fetched page, for the kept copy
    return view.get();
}

bool TQLMDiskRecordManager::InsertRecord(void* recordBuffer, TQLMRecordID& recordID,
                                         int32_t sessionID) {
    // RowsChange comes first so that what was read of the rows before this change is not relied on
    // afterwards.
    table_->RowsChange();
    // Fills diskRecord_, which InsertChain and InsertIntoSlot then copy to the page or pages.
    ToDiskRecord(sessionID, recordBuffer);
    if (chainMode_)
        InsertChain(sessionID, recordID);
    else
        InsertIntoSlot(sessionID, recordID);
    // Returns true on every path; failures are thrown. RecordCount is taken again from the page
    // maps, which the insert has just updated.
    RecordCount = pageMaps_->GetRecordCount();
    return true;
}

void TQLMDiskRecordManager::InsertIntoSlot(int32_t sessionID, TQLMRecordID& recordID) {
    // The page maps give either a page with room, whose Value is its record count, or a new page,
    // whose Value is kNoPage.
    TQLMPageWithRoom found =
        pageMaps_->FindPageWithRoom(sessionID, tpkRecords, static_cast<uint16_t>(recordsPerPage_));
    TQLMPageHold page(*pageManager_, found.Page);
    const bool fresh = found.Value == TQLMTablePageMapsManager::kNoPage;
    if (!fresh) {
        CheckRecordPage(*page.Get());
        // A count that has already reached recordsPerPage_ contradicts a page found to have room.
        if (found.Value >= recordsPerPage_)
            throw EQLMException::CreateFmt(10529,
                                           "Error - invalid page record count. TableName = '%s', "
                                           "PageRecordCount = %d, RecordsPerPage = %d",
                                           {table_->GetTableName(), found.Value, recordsPerPage_});
    }
    page->Dirty = true;
    uint8_t* data = page->GetData();
    // Setting every bit of a new page's bitmap marks all of its slots free.
    if (fresh)
        std::memset(data, 0xFF, static_cast<size_t>(BitmapSize()));
    MarkTablePage(*page.Get(), PageTypeIDTableRows, table_->GetTableID());
    // The first set bit of the slot bitmap is the lowest free slot; bits
    // past the last slot may be set too.
    int32_t slot = recordsPerPage_;
    // Finds the lowest free slot. For example, if byte 0 is 0x00 and byte 1 is 0x04, the slot is 8
    // + 2 = 10. The min() keeps set bits past the last slot from yielding a slot number.
    for (int32_t byte = 0; byte < BitmapSize(); ++byte)
        if (data[byte] != 0) {
            slot = std::min(recordsPerPage_, 8 * byte + std::countr_zero(data[byte]));
            break;
        }
    if (slot == recordsPerPage_)
        throw EQLMException::CreateFmt(10527,
                                       "Error adding record to page. TableName = '%s', PageNo = %d",
                                       {table_->GetTableName(), page->PageNo});
    const int32_t offset = BitmapSize() + slot * diskRecordSize_;
    if (offset + diskRecordSize_ > DataSize())
        throw SlotError(10528, offset, page->PageNo, page->NextPageNo());
    // Clearing the slot's bit marks it as used, which is what SlotUsed tests.
    data[slot / 8] = static_cast<uint8_t>(data[slot / 8] & ~(1u << (slot % 8)));
    std::memcpy(data + offset, diskRecord_.Bytes(), static_cast<size_t>(diskRecordSize_));
    // The map value becomes the page's new record count: 1 on a new page, otherwise the old count
    // plus one.
    pageMaps_->SetFoundPageValue(sessionID, found, false,
                                 fresh ? 1 : static_cast<uint16_t>(found.Value + 1));
    recordID = TQLMRecordID{page->PageNo, static_cast<uint16_t>(slot)};
    page.Release();
}

// Stores one record across a chain of new pages. The first page is allocated as tpkRecords and the
// following pages as tpkRecordPart, each linked to the next through its next-page number.
void TQLMDiskRecordManager::InsertChain(int32_t sessionID, TQLMRecordID& recordID) {
    const int32_t dataSize = DataSize();
    std::optional<TQLMPageHold> hold;
    hold.emplace(*pageManager_, pageMaps_->AllocateTablePage(sessionID, tpkRecords));
    const int32_t firstPageNo = hold->Get()->PageNo;
    int32_t written = 0;
    while (true) {
        TQLMPage& page = *hold->Get();
        MarkTablePage(page, PageTypeIDTableRows, table_->GetTableID());
        // Each page takes at most DataSize() bytes. For example, a 10000-byte record with 4000
        // bytes per page writes 4000, 4000 and 2000.
        const int32_t part = std::min(dataSize, diskRecordSize_ - written);
        std::memcpy(page.GetData(), diskRecord_.Bytes() + written, static_cast<size_t>(part));
        written += part;
        page.Dirty = true;
        const bool first = page.PageNo == firstPageNo;
        // The first page's map value is 1, for the one record it heads; continuation pages get 0.
        // DeleteChain and RecordExists rely on a chain head having the value 1.
        pageMaps_->SetPageValue(sessionID, page.PageNo, !first, first ? 1 : 0);
        if (written >= diskRecordSize_)
            break;
        TQLMPage* next = pageMaps_->AllocateTablePage(sessionID, tpkRecordPart);
        // The link is written into the current page before the hold moves on to the next page.
        page.SetNextPageNo(next->PageNo);
        HoldNext(hold, *pageManager_, next);
    }
    hold->Release();
    // A chain's record ID always has item 0, which RecordExists requires in chain mode.
    recordID = TQLMRecordID{firstPageNo, 0};
}

bool TQLMDiskRecordManager::UpdateRecord(void* recordBuffer, const TQLMRecordID& recordID,
                                         int32_t sessionID) {
    return UpdateRecordKeeping(recordBuffer, recordID, sessionID, nullptr);
}

// For tables with out-of-row columns, the stored row has to be in diskRecord_ before
// KeepOrDropOutOfRow runs, because it reads the old item references there. ToDiskRecord then
// overwrites diskRecord_ with the new row and reuses the references kept in untouchedStrings_. The
// `unread` flags mark columns the row was read without.
bool TQLMDiskRecordManager::UpdateRecordKeeping(void* recordBuffer, const TQLMRecordID& recordID,
                                                int32_t sessionID,
                                                const std::vector<uint8_t>* unread) {
    table_->RowsChange();
    const bool outOfRow = Fields().HasBLOBOrStringFields;
    if (outOfRow) {
        // An update right after the row was read, with no page changed
        // since, finds the row's stored bytes still here.
        if (!HoldsReadRow(recordID, sessionID, true))
            ReadRecord(sessionID, recordID, diskRecord_.Bytes());
        // Cleared because diskRecord_ is about to be rebuilt from the new row and will no longer
        // match the row it was read from.
        diskRecordOf_.reset();
        KeepOrDropOutOfRow(sessionID, static_cast<const uint8_t*>(recordBuffer), unread);
    }
    ToDiskRecord(sessionID, recordBuffer, outOfRow ? &untouchedStrings_ : nullptr);
    if (chainMode_) {
        UpdateChain(sessionID, recordID);
        return true;
    }
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, recordID.PageNo));
    CheckRecordPage(*page.Get());
    const int32_t slot = recordID.PageItemNo;
    const int32_t offset = BitmapSize() + slot * diskRecordSize_;
    // Checks the slot and its byte range before touching the page. A free slot raises 10514 rather
    // than writing the new row into it.
    if (slot >= recordsPerPage_ || offset + diskRecordSize_ > DataSize())
        throw SlotError(10547, offset, recordID.PageNo, page->NextPageNo());
    if (!SlotUsed(*page.Get(), slot))
        throw EQLMException::CreateFmt(10514,
                                       "Error updating record - record is deleted. TableName = "
                                       "'%s', PageNo = %d, PageItemNo = %d",
                                       {table_->GetTableName(), recordID.PageNo, slot});
    std::memcpy(page->GetData() + offset, diskRecord_.Bytes(),
                static_cast<size_t>(diskRecordSize_));
    page->Dirty = true;
    page.Release();
    return true;
}

// untouchedStrings_ gets one entry per column, and every entry starts empty. Each out-of-row
// column that is not null in the stored row is handled in one of three ways: its item is kept as
// it is (an untouched BLOB), its reference is recorded for reuse (an unread or unchanged string),
// or its stored value is deleted.
void TQLMDiskRecordManager::KeepOrDropOutOfRow(int32_t sessionID, const uint8_t* memory,
                                               const std::vector<uint8_t>* unread) {
    const TQLMFieldDefs& fields = Fields();
    const uint8_t* stored = diskRecord_.Bytes();
    const int32_t count = fields.GetCount();
    untouchedStrings_.assign(static_cast<size_t>(count), TQLMRecordID());
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& field = *fields.FieldDefAt(i);
        // A column that is null in the stored row has no item to keep or free.
        if (!IsOutOfRow(field) || IsNullBitSet(stored, i))
            continue;
        const bool memoryNull = IsNullBitSet(memory, i);
        // A column the row was read without stands for its stored value.
        const bool unloaded = memoryNull && unread != nullptr &&
                              static_cast<size_t>(i) < unread->size() &&
                              (*unread)[static_cast<size_t>(i)] != 0;
        // A BLOB whose slot still refers to the stored item keeps it;
        // one replaced by a new value, or made null, gives it up.
        const bool blobUntouched = IsBLOBBaseFieldType(field.DataType) && !memoryNull &&
                                   !BlobSlotHoldsValue(memory + field.BufferOffset);
        if (blobUntouched)
            continue;
        // An unchanged string stays in its item: rewriting it would only
        // dirty (and journal) its item page.
        if (unloaded || (IsVarStringBaseFieldType(field.DataType) && !memoryNull &&
                         KeepsStoredString(sessionID, field, memory + field.BufferOffset))) {
            untouchedStrings_[static_cast<size_t>(i)] =
                GetBlobSlotReference(stored + field.StoredOffset);
            continue;
        }
        // The column's old item is deleted here, before ToDiskRecord writes the column's new
        // value.
        DeleteOutOfRowValue(sessionID, field);
    }
}

// Overwrites the existing chain in place, page by page. The record size is fixed, so the same
// chain holds the new bytes.
void TQLMDiskRecordManager::UpdateChain(int32_t sessionID, const TQLMRecordID& recordID) {
    int32_t pageNo = recordID.PageNo;
    int32_t written = 0;
    while (written < diskRecordSize_) {
        // A chain that ends before all bytes are written raises 10510.
        if (pageNo < 0)
            throw SlotError(10510, written, recordID.PageNo, pageNo);
        TQLMPageHold page(*pageManager_, FetchPage(sessionID, pageNo));
        CheckRecordPage(*page.Get());
        const int32_t part = std::min(DataSize(), diskRecordSize_ - written);
        std::memcpy(page->GetData(), diskRecord_.Bytes() + written, static_cast<size_t>(part));
        written += part;
        page->Dirty = true;
        pageNo = page->NextPageNo();
        page.Release();
    }
}

// Does not assume the stored bytes are still in diskRecord_; they are read again when needed.
bool TQLMDiskRecordManager::DeleteRecord(const TQLMRecordID& recordID, int32_t sessionID) {
    return DeleteRecordWith(recordID, sessionID, false, nullptr, nullptr);
}

// Allows the stored bytes left by a read made just before (for instance, for the row's keys) to be
// reused.
bool TQLMDiskRecordManager::DeleteReadRecord(const TQLMRecordID& recordID, int32_t sessionID) {
    return DeleteRecordWith(recordID, sessionID, true, nullptr, nullptr);
}

// Also loads the string columns flagged in `load` into recordBuffer before their items are freed.
bool TQLMDiskRecordManager::DeleteRecordLoading(const TQLMRecordID& recordID, int32_t sessionID,
                                                void* recordBuffer,
                                                const std::vector<uint8_t>& load) {
    return DeleteRecordWith(recordID, sessionID, true, recordBuffer, &load);
}

// A string that cannot be loaded fails as the read of the record would
// have; a repairing read leaves it null and the delete goes on.
bool TQLMDiskRecordManager::DeleteRecordWith(const TQLMRecordID& recordID, int32_t sessionID,
                                             bool afterRead, void* recordBuffer,
                                             const std::vector<uint8_t>* load) {
    table_->RowsChange();
    // TRowDone clears deletingRow_ and drops the held map page on every way out, including a
    // throw.
    deletingRow_ = true;
    struct TRowDone {
        TQLMDiskRecordManager& Rows;
        ~TRowDone() {
            Rows.deletingRow_ = false;
            Rows.heldMap_.reset();
        }
    } rowDone{*this};
    const TQLMFieldDefs& fields = Fields();
    if (fields.HasBLOBOrStringFields) {
        // A delete right after the row's read (for its keys) finds the
        // stored bytes that read left here.
        if (!afterRead || !HoldsReadRow(recordID, sessionID, false))
            ReadRecord(sessionID, recordID, diskRecord_.Bytes());
        diskRecordOf_.reset();
        auto* memory = static_cast<uint8_t*>(recordBuffer);
        const int32_t count = fields.GetCount();
        // The column list is rebuilt only when the field definitions or their count differ from
        // those it was made for.
        if (&fields != columnReads_.Of || count != columnReads_.Count)
            MakeColumnReads(fields, count);
        // By place: a load below may make the column reads anew.
        for (size_t k = 0; k < columnReads_.OutOfRowColumns.size(); ++k) {
            const int32_t i = columnReads_.OutOfRowColumns[k];
            if (IsNullBitSet(diskRecord_.Bytes(), i))
                continue;
            const TQLMFieldDef& field = *fields.FieldDefAt(i);
            // A string is loaded only when a buffer was given, the column is flagged in `load`,
            // and the column is of a variable string type.
            const bool loads = memory && load && static_cast<size_t>(i) < load->size() &&
                               (*load)[static_cast<size_t>(i)] != 0 &&
                               IsVarStringBaseFieldType(field.DataType);
            if (loads) {
                // On success the value has been loaded into the buffer and its item deleted. The
                // column's null flag in the buffer is then set to false.
                if (DeleteOutOfRowValue(sessionID, field, memory + field.BufferOffset)) {
                    SetNullBit(memory, i, false);
                    continue;
                }
                // A load that fails raises 10519, unless RepairRead is on. In that case the item
                // is deleted without being loaded.
                if (!RepairRead)
                    throw EQLMException::CreateFmt(
                        10519,
                        "Error loading record. TableName = %s, "
                        "SessionID = %d, PageNo = %d, ItemNo = %d",
                        {table_->GetTableName(), sessionID, recordID.PageNo, recordID.PageItemNo});
            }
            DeleteOutOfRowValue(sessionID, field);
        }
    }
    if (chainMode_)
        DeleteChain(sessionID, recordID);
    else
        DeleteFromSlot(sessionID, recordID);
    // The map page held during the delete is released here; TRowDone also drops it on a throw.
    ReleaseHeldMapPage();
    RecordCount = pageMaps_->GetRecordCount();
    return true;
}

// The map value is the page's record count; 0 and kNoPage are both rejected, with 10539 and 10540.
// Deleting the page's last record frees the whole page instead of clearing its bit.
void TQLMDiskRecordManager::DeleteFromSlot(int32_t sessionID, const TQLMRecordID& recordID) {
    TQLMTableMapPage& mapPage = HeldMapPage(sessionID, recordID.PageNo, 10515);
    // The page's entry sits at pageNo % EntriesPerMapPage() within the map page held for it.
    const uint16_t value = mapPage.Value(recordID.PageNo % pageMaps_->EntriesPerMapPage());
    if (value == 0 || value == TQLMTablePageMapsManager::kNoPage)
        throw EQLMException::CreateFmt(value == 0 ? 10539 : 10540,
                                       "Error - invalid page record count. TableName = '%s', "
                                       "PageRecordCount = %d, RecordsPerPage = %d",
                                       {table_->GetTableName(), value, recordsPerPage_});
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, recordID.PageNo));
    CheckRecordPage(*page.Get());
    const int32_t slot = recordID.PageItemNo;
    if (!SlotUsed(*page.Get(), slot))
        throw EQLMException::CreateFmt(10516,
                                       "Error deleting record - record is deleted. TableName = "
                                       "'%s', PageNo = %d, PageItemNo = %d",
                                       {table_->GetTableName(), recordID.PageNo, slot});
    // The page hold is released before the page is freed. The map entry is set to kNoPage, and the
    // map page is released, before FreePageInSession runs.
    if (value == 1) {
        page.Release();
        pageMaps_->SetHeldPageValue(mapPage, recordID.PageNo, false,
                                    TQLMTablePageMapsManager::kNoPage);
        ReleaseHeldMapPage();
        pageManager_->FreePageInSession(sessionID, recordID.PageNo);
        return;
    }
    uint8_t* data = page->GetData();
    // Setting the slot's bit marks it free, the reverse of the insert.
    data[slot / 8] = static_cast<uint8_t>(data[slot / 8] | (1u << (slot % 8)));
    page->Dirty = true;
    page.Release();
    pageMaps_->SetHeldPageValue(mapPage, recordID.PageNo, false, static_cast<uint16_t>(value - 1));
}

// The chain's head must have the map value 1. Each page is released, removed from the map and
// freed before the walk follows its link.
void TQLMDiskRecordManager::DeleteChain(int32_t sessionID, const TQLMRecordID& recordID) {
    const uint16_t value = pageMaps_->GetPageValue(sessionID, recordID.PageNo);
    if (value != 1)
        throw EQLMException::CreateFmt(10541,
                                       "Error - invalid page record count. TableName = '%s', "
                                       "PageRecordCount = %d, RecordsPerPage = %d",
                                       {table_->GetTableName(), value, recordsPerPage_});
    int32_t pageNo = recordID.PageNo;
    int64_t walked = 0;
    while (true) {
        // Guards against a chain longer than the record. For example, with a 10000-byte record and
        // 4000 bytes per page, walked reaches 12000 after three pages, so a fourth page raises
        // 10542.
        if (walked > diskRecordSize_)
            throw EQLMException::CreateFmt(10542,
                                           "Error deleting record - record chain is longer than "
                                           "the record. TableName = '%s', RecordID.PageNo = %d, "
                                           "PageNo = %d",
                                           {table_->GetTableName(), recordID.PageNo, pageNo});
        TQLMPage* fetched = nullptr;
        // A negative link or a failed fetch is reported as 10543, with the page number and the
        // bytes walked so far.
        try {
            if (pageNo < 0)
                throw EQLMException::CreateFmt(10247, "Invalid PageNo = %d", {pageNo});
            fetched = FetchPage(sessionID, pageNo);
        } catch (const EQLMException&) {
            throw EQLMException::CreateFmt(
                10543,
                "Error deleting record - cannot remove page. TableName = '%s', RecordID.PageNo = "
                "%d, PageNo = %d, DataSize = %d, DiskRecordBufferSize = %d",
                {table_->GetTableName(), recordID.PageNo, pageNo, walked, diskRecordSize_});
        }
        TQLMPageHold page(*pageManager_, fetched);
        CheckRecordPage(*page.Get());
        // The next-page number is read before the page is released and freed.
        const int32_t next = page->NextPageNo();
        page.Release();
        // The last argument is true for continuation pages and false for the chain's head.
        pageMaps_->RemovePage(sessionID, pageNo, pageNo != recordID.PageNo);
        walked += DataSize();
        pageManager_->FreePageInSession(sessionID, pageNo);
        if (next == -1)
            return;
        pageNo = next;
    }
}

// An ID counts as existing only if its page is mapped as tpkRecords, so an ID pointing into the
// middle of a chain returns false. In chain mode the entry must be a chain head (value 1) with
// item 0; otherwise the page's count must be valid and the slot's bit clear.
bool TQLMDiskRecordManager::RecordExists(const TQLMRecordID& recordID, int32_t sessionID) {
    if (GetRecordCount() == 0)
        return false;
    const TQLMPageMapEntry entry = pageMaps_->GetPageEntry(sessionID, recordID.PageNo);
    if (entry.Kind != tpkRecords)
        return false;
    if (chainMode_)
        return entry.Value == 1 && recordID.PageItemNo == 0;
    if (entry.Value == 0 || entry.Value == TQLMTablePageMapsManager::kNoPage)
        return false;
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, recordID.PageNo));
    const bool used = SlotUsed(*page.Get(), recordID.PageItemNo);
    page.Release();
    return used;
}
