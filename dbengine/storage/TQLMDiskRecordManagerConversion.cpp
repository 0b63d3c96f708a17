// The disk record manager's copies between memory records and disk records,
// and the loads of their out-of-row values.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMDiskRecordHelpers.h"
#include "dbengine/storage/QLMMemoryRefusal.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "dbengine/storage/TQLMDiskRecordManager.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "dbengine/storage/TQLMPageManagerLock.h"
#include "dbengine/storage/TQLMRowBlobs.h"
#include "platform/rtl/InvariantChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// A column's value bytes; the common widths are copied without a call.
void CopyColumn(uint8_t* to, const uint8_t* from, int32_t size) {
    switch (size) {
    case 1:
        *to = *from;
        break;
    case 2:
        std::memcpy(to, from, 2);
        break;
    case 4:
        std::memcpy(to, from, 4);
        break;
    case 8:
        std::memcpy(to, from, 8);
        break;
    default:
        std::memcpy(to, from, static_cast<size_t>(size));
    }
}

EQLMException FieldSizeError(int32_t code, const TQLMFieldDef& field) {
    return EQLMException::CreateFmt(
        code,
        "Error - invalid field data size. FieldName = %s, BaseFieldType = %d, "
        "AdvancedFieldType = %d, MemoryDataSize = %d, DiskDataSize = %d",
        {field.Name, field.DataType, field.AdvancedType, field.FullSize, field.StoredSize});
}

} // namespace

void TQLMDiskRecordManager::ToDiskRecord(int32_t sessionID, void* memoryBuffer,
                                         const std::vector<TQLMRecordID>* untouched) {
    const TQLMFieldDefs& fields = Fields();
    const int32_t count = fields.GetCount();
    // Both buffers begin with the null bitmap, one bit per column: column i is bit i % 8 of byte i
    // / 8, so column 10 is mask 0x04 of byte 1.
    const auto* memory = static_cast<const uint8_t*>(memoryBuffer);
    uint8_t* disk = diskRecord_.Bytes();
    diskRecordOf_.reset();
    // Null columns leave zeros rather than what an earlier record left here.
    std::memset(disk, 0, static_cast<size_t>(diskRecordSize_));
    std::memcpy(disk, memory, static_cast<size_t>(NullBitmapSize(count)));
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& field = *fields.FieldDefAt(i);
        // Null columns keep the zeros, and out-of-row columns are skipped here because the second
        // loop writes their references.
        if (IsNullBitSet(memory, i) || IsOutOfRow(field))
            continue;
        // An in-row column is copied byte for byte, so its memory and disk widths must agree. A
        // mismatch throws 10517 instead of copying a wrong width.
        if (field.FullSize != field.StoredSize)
            throw FieldSizeError(10517, field);
        CopyColumn(disk + field.StoredOffset, memory + field.BufferOffset, field.StoredSize);
    }
    // Without string or BLOB fields, the in-row copy is the whole disk record.
    if (!fields.HasBLOBOrStringFields)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& field = *fields.FieldDefAt(i);
        if (!IsOutOfRow(field))
            continue;
        // `untouched` is indexed by column number and must hold an entry for every column. An
        // entry with PageNo >= 0 keeps the item already stored. A negative PageNo makes the
        // column's memory value be saved anew.
        if (untouched && (*untouched)[static_cast<size_t>(i)].PageNo >= 0) {
            std::memcpy(disk + field.StoredOffset, &(*untouched)[static_cast<size_t>(i)],
                        sizeof(TQLMRecordID));
            // The bitmap was copied from memory and may mark this column null. A kept reference is
            // a value, so its bit is cleared in the disk record only.
            SetNullBit(disk, i, false);
        } else if (!IsNullBitSet(memory, i)) {
            // The save writes the new item's reference into diskRecord_ at the column's
            // StoredOffset.
            SaveOutOfRowValue(sessionID, field, memoryBuffer);
        }
    }
}

// A damaged item is not compared: deleting it reports the damage as before.
bool TQLMDiskRecordManager::KeepsStoredString(int32_t sessionID, const TQLMFieldDef& field,
                                              const uint8_t* slot) {
    // Any EQLMException from the comparison answers false, so the caller writes the string anew
    // instead of keeping the item.
    try {
        return StoredStringEquals(sessionID, field, slot);
    } catch (const EQLMException&) {
        return false;
    }
}

// The string item the disk record refers to holds exactly what SaveString
// would write for the slot: the update may keep it where it is.
bool TQLMDiskRecordManager::StoredStringEquals(int32_t sessionID, const TQLMFieldDef& field,
                                               const uint8_t* slot) {
    // A compressed item is never compared: false sends the value through SaveString again.
    if (field.BLOBCompressionAlgorithm != 0)
        return false;
    // The reference is read from diskRecord_, so diskRecord_ must still hold the stored record
    // when this is called.
    const TQLMRecordID reference = GetBlobSlotReference(diskRecord_.Bytes() + field.StoredOffset);
    CheckItemPageNo(reference);
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, reference.PageNo));
    // A large item page gives false without reading its chain.
    if (page->PageType() != PageTypeIDTableDataSmall) {
        page.Release();
        return false;
    }
    TQLMItemHeader header;
    const uint8_t* data = SmallItemData(sessionID, *page.Get(), reference, header);
    const bool narrow = field.DataType == bftString;
    int32_t chars = 0;
    // The character count is found exactly as SaveString finds it. A narrow field of FullSize 10
    // holding "abc" gives 3. One with no zero in its first 9 bytes gives 9, whose last character
    // SaveString replaces with the terminator.
    if (narrow)
        chars = static_cast<int32_t>(std::find(slot, slot + field.FullSize - 1, uint8_t{0}) - slot);
    else
        while (chars < field.FullSize / 2 - 1 && GetLE<uint16_t>(slot + 2 * chars) != 0)
            ++chars;
    const int32_t terminator = narrow ? 1 : 2;
    const int32_t valueBytes = narrow ? chars : 2 * chars;
    const int32_t fullLength = valueBytes + terminator;
    // Tag -1 is what SaveString writes for strings. An uncompressed item has equal full and stored
    // lengths, both counting the terminator.
    bool same = header.Tag == -1 && header.FullLength == fullLength &&
                header.StoredSize == fullLength &&
                std::memcmp(data, slot, static_cast<size_t>(valueBytes)) == 0;
    // The terminator bytes of the stored item must be zero, matching the zeros SaveString forces
    // before writing.
    for (int32_t k = valueBytes; same && k < fullLength; ++k)
        same = data[k] == 0;
    page.Release();
    return same;
}

// Strings are copied out of the slot. A BLOB slot is rewritten by SaveBlob, which is why the
// buffer is not const here.
void TQLMDiskRecordManager::SaveOutOfRowValue(int32_t sessionID, const TQLMFieldDef& field,
                                              void* memoryBuffer) {
    uint8_t* slot = static_cast<uint8_t*>(memoryBuffer) + field.BufferOffset;
    if (IsVarStringBaseFieldType(field.DataType))
        SaveString(sessionID, field, slot);
    else
        SaveBlob(sessionID, field, slot);
}

void TQLMDiskRecordManager::SaveString(int32_t sessionID, const TQLMFieldDef& field,
                                       const uint8_t* slot) {
    // The value ends at its terminator; a slot without one ends at its last
    // character, which then stands for the terminator.
    int32_t fullLength;
    if (field.DataType == bftString) {
        const auto* end = std::find(slot, slot + field.FullSize - 1, uint8_t{0});
        fullLength = static_cast<int32_t>(end - slot) + 1;
    } else {
        int32_t chars = 0;
        while (chars < field.FullSize / 2 - 1 && GetLE<uint16_t>(slot + 2 * chars) != 0)
            ++chars;
        // A wide field of FullSize 8 holds at most 3 characters, so fullLength is at most 8; "ab"
        // gives 2 * 2 + 2 = 6.
        fullLength = 2 * chars + 2;
    }
    // Every inserted row stores its texts: a short one, the usual kind, is
    // put together on the stack rather than in memory of its own.
    const auto length = static_cast<size_t>(fullLength);
    // Values up to 256 bytes use the stack array; longer ones use the vector sized just above.
    std::array<uint8_t, 256> shortValue;
    std::vector<uint8_t> longValue;
    if (length > shortValue.size())
        longValue.resize(length);
    uint8_t* value = length > shortValue.size() ? longValue.data() : shortValue.data();
    std::memcpy(value, slot, length);
    // Forces the terminator even when the slot had none. Narrow: both statements zero the last
    // byte. Wide: they zero its last two bytes. A narrow FullSize 10 slot with no zero stores its
    // first 9 characters and a 0.
    value[length - 1] = 0;
    value[length - (field.DataType == bftString ? 1 : 2)] = 0;
    const uint8_t* stored = value;
    size_t storedSize = length;
    std::vector<uint8_t> compressed;
    // Compression failure, or a result too large to keep header plus stored bytes within int32_t,
    // throws 10530.
    if (field.BLOBCompressionAlgorithm != 0) {
        if (!CompressBuffer(field.BLOBCompressionAlgorithm, field.BLOBCompressionMode, value,
                            length, compressed) ||
            compressed.size() > static_cast<size_t>(INT32_MAX - kItemHeaderSize))
            throw EQLMException::CreateFmt(
                10530, "Error compressing string value. TableName = '%s', FieldName = '%s'",
                {table_->GetTableName(), field.Name});
        stored = compressed.data();
        storedSize = compressed.size();
    }
    // FullLength is the uncompressed length with its terminator; StoredSize is what is written.
    // WriteItem chooses a small or a large item by that stored size.
    TQLMItemHeader header;
    header.Tag = -1;
    header.FullLength = fullLength;
    header.StoredSize = static_cast<int64_t>(storedSize);
    const TQLMRecordID reference = WriteItem(sessionID, header, true, stored);
    // The disk record now refers to the new item; the memory slot is left as it was.
    std::memcpy(diskRecord_.Bytes() + field.StoredOffset, &reference, sizeof reference);
}

void TQLMDiskRecordManager::SaveBlob(int32_t sessionID, const TQLMFieldDef& field, uint8_t* slot) {
    uint8_t* disk = diskRecord_.Bytes() + field.StoredOffset;
    // A slot that already holds a reference keeps its stored item: the reference is copied and
    // nothing is written.
    if (BlobSlotHoldsReference(slot)) {
        std::memcpy(disk, slot, QLMRecordIDSize);
        return;
    }
    // A slot holding neither a reference nor a value throws 10555.
    if (!BlobSlotHoldsValue(slot))
        throw EQLMException::CreateFmt(
            10555, "Error - invalid BLOB value marker = %d. TableName = '%s', FieldName = '%s'",
            {GetBlobSlotMarker(slot), table_->GetTableName(), field.Name});
    void* value = GetBlobSlotValue(slot);
    // The value block holds a 4-byte tag, then an 8-byte full length, then the data. The stored
    // bytes are the block size minus that header.
    const int32_t blockSize = MemoryManager().GetMemSize(value);
    // A block too short for its own header is refused with the same 10555 as a bad marker.
    if (blockSize < QLMBlobValueHeaderSize)
        throw EQLMException::CreateFmt(
            10555, "Error - invalid BLOB value marker = %d. TableName = '%s', FieldName = '%s'",
            {GetBlobSlotMarker(slot), table_->GetTableName(), field.Name});
    const auto* bytes = static_cast<const uint8_t*>(value);
    TQLMItemHeader header;
    header.Tag = GetLE<int32_t>(bytes);
    header.FullLength = GetLE<int64_t>(bytes + 4);
    header.StoredSize = blockSize - QLMBlobValueHeaderSize;
    const TQLMRecordID reference =
        WriteItem(sessionID, header, false, bytes + QLMBlobValueHeaderSize);
    // Once written, the memory value is freed and the slot holds the reference. A later save of
    // the same buffer then copies the reference rather than writing the value twice.
    MemoryManager().FreeAndNillMem(value);
    SetBlobSlotReference(slot, reference);
    std::memcpy(disk, &reference, sizeof reference);
}

// Builds the per-table read plan that FromDiskRecord caches in columnReads_. Of and Count, set
// last, identify the field list it was made for.
void TQLMDiskRecordManager::MakeColumnReads(const TQLMFieldDefs& fields, int32_t count) {
    TColumnReads reads;
    reads.BitmapSize = NullBitmapSize(count);
    // Copy runs depend on FixedMask and the first 8 bitmap bytes, both 64 bits, so only tables of
    // at most 64 columns can use them.
    reads.Runs = count <= 64;
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& field = *fields.FieldDefAt(i);
        TColumnRead read;
        read.NullByte = i / 8;
        // Column 10 gives NullByte 1 and NullMask 0x04, the same bit ToDiskRecord copies.
        read.NullMask = static_cast<uint8_t>(1u << (i % 8));
        read.BufferOffset = field.BufferOffset;
        read.StoredOffset = field.StoredOffset;
        read.Size = field.StoredSize;
        read.Column = i;
        // Text columns are not copied with the fixed columns; LoadTextColumns fills them after the
        // null checks.
        if (IsVarStringBaseFieldType(field.DataType)) {
            read.Kind = TColumnRead::ckText;
            reads.TextColumns.push_back(i);
        } else if (IsBLOBBaseFieldType(field.DataType)) {
            read.Kind = TColumnRead::ckBlob;
            reads.BlobColumns.push_back({i, field.StoredOffset, field.BufferOffset,
                                         (field.DataType == bftBlob || field.DataType == bftMemo) &&
                                             field.BLOBBlockSize != 0,
                                         field.BLOBCompressionAlgorithm == 0});
        } else if (field.FullSize != field.StoredSize) {
            read.Kind = TColumnRead::ckBadSize;
            reads.Runs = false;
        } else if (reads.Runs) {
            reads.FixedMask |= uint64_t{1} << i;
            std::vector<TCopyRun>& runs = reads.CopyRuns;
            if (!runs.empty() && runs.back().Size > 0 &&
                runs.back().BufferOffset + runs.back().Size == read.BufferOffset &&
                runs.back().StoredOffset + runs.back().Size == read.StoredOffset)
                runs.back().Size += read.Size;
            else
                runs.push_back({read.BufferOffset, read.StoredOffset, read.Size});
        }
        // The out-of-row list is kept apart from the column's kind.
        if (IsOutOfRow(field))
            reads.OutOfRowColumns.push_back(i);
        reads.Columns.push_back(read);
    }
    reads.Of = &fields;
    reads.Count = count;
    columnReads_ = std::move(reads);
}

void TQLMDiskRecordManager::FromDiskRecord(int32_t sessionID, void* memoryBuffer,
                                           const std::vector<uint8_t>* unread,
                                           std::vector<TQLMUnreadableValue>* unreadable) {
    const TQLMFieldDefs& fields = Fields();
    const int32_t count = fields.GetCount();
    // The plan is rebuilt only when the field list object or its count changes.
    if (&fields != columnReads_.Of || count != columnReads_.Count)
        MakeColumnReads(fields, count);
    const TColumnReads& reads = columnReads_;
    auto* memory = static_cast<uint8_t*>(memoryBuffer);
    const uint8_t* disk = diskRecord_.Bytes();
    uint64_t nulls = 0;
    // The first 8 bitmap bytes are also gathered into `nulls`, giving bits for columns 0 to 63.
    for (int32_t i = 0; i < reads.BitmapSize; ++i) {
        memory[i] = disk[i];
        if (i < 8)
            nulls |= uint64_t{disk[i]} << (i * 8);
    }
    // A null column's bytes in the buffer stay as they were.
    if (reads.Runs && (nulls & reads.FixedMask) == 0) {
        for (const TCopyRun& run : reads.CopyRuns)
            CopyColumn(memory + run.BufferOffset, disk + run.StoredOffset, run.Size);
        for (const TBlobRead& read : reads.BlobColumns)
            if ((nulls & (uint64_t{1} << read.Column)) == 0)
                SetBlobSlotReference(memory + read.BufferOffset,
                                     GetBlobSlotReference(disk + read.StoredOffset));
    } else {
        // The per-column path tests the bitmap just copied into memory.
        for (const TColumnRead& read : reads.Columns) {
            if (memory[read.NullByte] & read.NullMask)
                continue;
            switch (read.Kind) {
            case TColumnRead::ckCopy:
                CopyColumn(memory + read.BufferOffset, disk + read.StoredOffset, read.Size);
                break;
            case TColumnRead::ckBlob:
                SetBlobSlotReference(memory + read.BufferOffset,
                                     GetBlobSlotReference(disk + read.StoredOffset));
                break;
            case TColumnRead::ckBadSize:
                throw FieldSizeError(10520, *fields.FieldDefAt(read.Column));
            case TColumnRead::ckText:
                break; // once the fixed columns are in place
            }
        }
    }
    // Text columns the reader leaves unread are neither read nor copied:
    // they read as null.
    bool load = false;
    // The bitmap is read again here, so a text column null on disk is skipped before `unread` is
    // consulted.
    for (const int32_t at : reads.TextColumns) {
        const TColumnRead& read = reads.Columns[static_cast<size_t>(at)];
        if (memory[read.NullByte] & read.NullMask)
            continue;
        const auto i = static_cast<size_t>(at);
        // A column past the end of `unread`, or with a zero entry there, is loaded.
        if (unread != nullptr && i < unread->size() && (*unread)[i] != 0)
            memory[read.NullByte] |= read.NullMask;
        else
            load = true;
    }
    // One load pass serves all text columns that are still not null.
    if (load)
        LoadTextColumns(sessionID, memoryBuffer, unreadable);
}

void TQLMDiskRecordManager::LoadTextColumns(int32_t sessionID, void* memoryBuffer,
                                            std::vector<TQLMUnreadableValue>* unreadable) {
    auto* memory = static_cast<uint8_t*>(memoryBuffer);
    // The page hold taken for one column serves the next when its item lies on the same page.
    std::optional<TQLMPageHold> itemPage; // a row's strings mostly share their item page
    for (const int32_t at : columnReads_.TextColumns) {
        const TColumnRead& read = columnReads_.Columns[static_cast<size_t>(at)];
        if (memory[read.NullByte] & read.NullMask)
            continue;
        try {
            LoadOutOfRowValue(sessionID, *Fields().FieldDefAt(at), memoryBuffer, itemPage);
        } catch (const EQLMException& e) {
            // A storage or an allocator that fails the read says nothing
            // of the value.
            if (!RepairRead || IsStorageFailure(e) || IsMemoryRefusal(e))
                throw;
            memory[read.NullByte] |= read.NullMask;
            if (unreadable != nullptr)
                unreadable->push_back({at, e.Message()});
        }
    }
    // Strings are only copied out: the row's read stays as current as it
    // was before its strings.
    if (itemPage)
        itemPage->ReleaseRead();
}

// Tries the kept copy first, without the lock. When itemPage already holds the page, or the kept
// copy is missing or not a small item page, it takes the lock and looks in turn at the held page,
// the kept place, the stored image and finally a fetched page.
template <class Use>
void TQLMDiskRecordManager::WithRowItemPage(int32_t sessionID, int32_t pageNo,
                                            std::optional<TQLMPageHold>& itemPage, Use&& use) {
    // The kept copy is the record manager's own: an item in it is read
    // without the page manager's lock.
    TQLMKeptPage& place = keptItemPages_->For(pageNo);
    if (!itemPage || (*itemPage)->PageNo != pageNo)
        if (const TQLMPage* kept = textStamp_ ? place.FindUnder(sessionID, pageNo, *textStamp_)
                                              : place.Find(sessionID, pageNo);
            kept && kept->PageType() == PageTypeIDTableDataSmall) {
            // Found good just now: the copy is the page as the session sees
            // it under the place's stamp.
            use(*kept, &place.Stamp());
            return;
        }
    // An item page image read in place stays as it is until the item is
    // copied out of it.
    TQLMPageManagerLock locked(*pageManager_);
    // A fetch or a look at the storage may move the stamp: the row's other
    // items take it anew.
    textStamp_ = nullptr;
    const TQLMPage* page = nullptr;
    // The page held from the row's previous column is used again.
    if (itemPage && (*itemPage)->PageNo == pageNo) {
        page = itemPage->Get();
    } else if ((page = place.Find(sessionID, pageNo))) {
        // kept from the row before
    } else if ((page = StoredPage(sessionID, pageNo, itemImageView_))) {
        // An image read from storage is offered to the kept place, so the next row's items can
        // find it without the lock.
        keptItemPages_->Offer(place, sessionID, *page);
    } else {
        // A fetched page replaces any earlier one in itemPage and stays held until the caller
        // releases it.
        TQLMPage* next = FetchPage(sessionID, pageNo);
        if (itemPage)
            HoldNext(itemPage, *pageManager_, next);
        else
            itemPage.emplace(*pageManager_, next);
        keptItemPages_->Offer(place, sessionID, *next);
        page = next;
    }
    // A null stamp tells the callback the page was reached under the lock, not from a kept copy.
    use(*page, static_cast<const TQLMPageManager::TStamp*>(nullptr));
}

// A string in a small item page goes from the page held into the record
// buffer; one in a large item is read whole first.
void TQLMDiskRecordManager::LoadOutOfRowValue(int32_t sessionID, const TQLMFieldDef& field,
                                              void* memoryBuffer,
                                              std::optional<TQLMPageHold>& itemPage) {
    // The reference is read from diskRecord_, so FromDiskRecord's copy of the record must still be
    // there.
    uint8_t* slot = static_cast<uint8_t*>(memoryBuffer) + field.BufferOffset;
    const TQLMRecordID reference = GetBlobSlotReference(diskRecord_.Bytes() + field.StoredOffset);
    CheckItemPageNo(reference);
    TQLMItemHeader header;
    WithRowItemPage(sessionID, reference.PageNo, itemPage,
                    [&](const TQLMPage& page, const TQLMPageManager::TStamp* kept) {
                        // A kept copy is read with a vouch of session and stamp, which
                        // SmallItemData passes on to the item places.
                        if (kept != nullptr) {
                            const TQLMItemPlaces::TVouch vouch{sessionID, *kept};
                            const uint8_t* data =
                                SmallItemData(sessionID, page, reference, header, &vouch);
                            StoreString(field, reference, header, data, header.StoredSize, slot);
                            return;
                        }
                        if (page.PageType() == PageTypeIDTableDataSmall) {
                            const uint8_t* data = SmallItemData(sessionID, page, reference, header);
                            StoreString(field, reference, header, data, header.StoredSize, slot);
                            return;
                        }
                        // A large item is not read from the page held: ReadItem fetches the first
                        // page again and reads the whole chain into its own block.
                        int64_t dataSize = 0;
                        TQLMMemoryBlock data;
                        ReadItem(sessionID, reference, dataSize, data, header);
                        StoreString(field, reference, header, data.Bytes(), dataSize, slot);
                    });
}

void TQLMDiskRecordManager::LoadRowBlobs(const TQLMNavigationRequest& request) {
    // Nothing is read unless the request carries row blobs that want values and the table has BLOB
    // columns.
    if (request.RowBlobs != nullptr && request.RowBlobs->Wanted() &&
        !columnReads_.BlobColumns.empty())
        LoadRowBlobs(request.SessionID, static_cast<const uint8_t*>(request.RecordBuffer),
                     *request.RowBlobs);
}

void TQLMDiskRecordManager::LoadRowBlobs(int32_t sessionID, const uint8_t* memory,
                                         TQLMRowBlobs& rowBlobs) {
    // A repair reads what it can of each value itself.
    if (RepairRead || !QLMShortcuts::On(QLMShortcuts::TShortcut::HeldBlobReads))
        return;
    std::optional<TQLMPageHold> itemPage; // a row's values mostly share their item page
    for (const TBlobRead& read : columnReads_.BlobColumns) {
        // A column is skipped unless its read is whole, its null bit in the memory buffer is clear
        // and rowBlobs wants it.
        if (!read.Whole || (memory[read.Column / 8] & (1u << (read.Column % 8))) != 0 ||
            !rowBlobs.Wanted(read.Column))
            continue;
        try {
            LoadRowBlob(sessionID, read, rowBlobs, itemPage);
        } catch (const EQLMException&) {
            // The reader's read of the value meets this again, as before.
        }
    }
    if (!itemPage)
        return;
    try {
        itemPage->ReleaseRead();
    } catch (const EQLMException&) {
        // The values were copied out already; the page is the cache's again.
    }
}

void TQLMDiskRecordManager::LoadRowBlob(int32_t sessionID, const TBlobRead& read,
                                        TQLMRowBlobs& rowBlobs,
                                        std::optional<TQLMPageHold>& itemPage) {
    rowBlobs.Load(read.Column);
    const TQLMRecordID reference = GetBlobSlotReference(diskRecord_.Bytes() + read.StoredOffset);
    CheckItemPageNo(reference);
    // The page comes through the same kept-copy and lock order as a row's strings.
    WithRowItemPage(
        sessionID, reference.PageNo, itemPage,
        [&](const TQLMPage& page, const TQLMPageManager::TStamp* kept) {
            // A large value is read where it is used, not kept besides.
            if (page.PageType() != PageTypeIDTableDataSmall)
                return;
            TQLMItemHeader header;
            // Without a kept copy the vouch is built but not passed; the page was read under the
            // lock.
            const TQLMItemPlaces::TVouch vouch{sessionID, kept ? *kept : TQLMPageManager::TStamp{}};
            const uint8_t* data =
                SmallItemData(sessionID, page, reference, header, kept ? &vouch : nullptr);
            // A value of no bytes is refused by its read.
            if (header.StoredSize <= 0)
                return;
            TQLMRowBlobs::TValue& value =
                rowBlobs.Loaded(read.Column, reference, read.BufferOffset, read.Plain, header.Tag,
                                header.FullLength, data, header.StoredSize);
            // Stamps are taken only when invariant checks are on.
            if (InvariantChecks::Enabled()) [[unlikely]]
                StampForCheck(value, kept);
        });
}

// For the check of the value where it is served: a page without a kept
// copy is read holding the page manager's critical section, which the stamp
// is taken under.
void TQLMDiskRecordManager::StampForCheck(TQLMRowBlobs::TValue& value,
                                          const TQLMPageManager::TStamp* kept) {
    value.Stamp = kept ? *kept : TQLMPageManager::TStamp{};
    // With a kept copy the value counts as stamped. Otherwise it is stamped only when TakeStamp
    // succeeds.
    value.Stamped = kept != nullptr || pageManager_->TakeStamp(value.Stamp);
}

void TQLMDiskRecordManager::StoreString(const TQLMFieldDef& field, const TQLMRecordID& reference,
                                        const TQLMItemHeader& header, const uint8_t* data,
                                        int64_t dataSize, uint8_t* slot) {
    const int32_t terminator = field.DataType == bftString ? 1 : 2;
    auto fail = [&] {
        return EQLMException::CreateFmt(
            10548,
            "Error loading string value. TableName = '%s', "
            "FieldName = '%s', PageNo = %d, PageItemNo = %d",
            {table_->GetTableName(), field.Name, reference.PageNo, reference.PageItemNo});
    };
    // FullLength must hold at least the terminator and must fit the slot. Anything else throws
    // 10548, as do the size and decompression failures below.
    if (header.FullLength < terminator || header.FullLength > field.FullSize)
        throw fail();
    const auto fullLength = static_cast<size_t>(header.FullLength);
    // copied is the character bytes without the terminator: a narrow FullLength of 4 copies 3
    // bytes.
    const auto copied = fullLength - static_cast<size_t>(terminator);
    // An uncompressed item must hold exactly FullLength bytes. The rest of the slot, terminator
    // included, is zeroed: FullSize 10 with 3 bytes copied zeroes 7.
    if (field.BLOBCompressionAlgorithm == 0) {
        if (dataSize != header.FullLength)
            throw fail();
        std::memcpy(slot, data, copied);
        std::memset(slot + copied, 0, static_cast<size_t>(field.FullSize) - copied);
        return;
    }
    std::vector<uint8_t> value;
    // The decompressed value must come out at exactly FullLength bytes.
    if (!DecompressBuffer(field.BLOBCompressionAlgorithm, data, static_cast<size_t>(dataSize),
                          value, fullLength) ||
        value.size() != fullLength)
        throw fail();
    // The whole slot is zeroed first, so the bytes after the copied characters are zero.
    std::memset(slot, 0, static_cast<size_t>(field.FullSize));
    std::memcpy(slot, value.data(), copied);
}
