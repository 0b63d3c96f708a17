/*
 * Stores a disk table's rows in the page file and converts them between the in-memory record
 * buffer and the stored record, staging every stored row in diskRecord_. A record that fits at
 * least twice on a page goes into a slot of a row page, whose data area starts with a slot bitmap
 * (a set bit marks a free slot); a larger record spans a chain of pages. String and BLOB values
 * live out of the row as items: several to a small item page, packed from the data start and
 * indexed by a map that ends in a count, or one to a chain of large item pages. The table's page
 * maps (pageMaps_) find pages with room and keep each page's value: its record count, or its free
 * bytes. Reads may be served from kept page copies or stored page images without copying a page
 * into the cache, and diskRecordOf_ names the row diskRecord_ holds, so an update or delete right
 * after a read can skip reading it again.
 */
#include "dbengine/storage/TQLMDiskRecordManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "dbengine/storage/TQLMPageManagerLock.h"
#include "dbengine/storage/TQLMTableMapPage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Each item starts with this header, copied raw with memcpy; every size check of an item counts
// it.
constexpr int32_t kItemHeaderSize = sizeof(TQLMItemHeader);
// The most entries an item map may hold. A larger count is taken as damage before the map is read,
// and it sizes the bitmap LowestFreeItemNo uses.
constexpr uint16_t kMaxItemCount = 0x3FFF;

// The 10521 error for an item page whose count or map does not fit its data area.
EQLMException ItemPageError(const std::string& tableName, int32_t pageNo, int32_t count) {
    return EQLMException::CreateFmt(
        10521, "Error - invalid item page. TableName = '%s', PageNo = %d, ItemCount = %d",
        {tableName, pageNo, count});
}

// Where one item of a small item page lies, after the checks of the map
// (10521 for a map or items that do not fit the data area), in one pass. Size -1 when no entry has
// the number.
struct TItemPlace {
    // Bytes from the start of the data area to the item, i.e. the summed sizes of the map entries
    // before it.
    int32_t Offset = 0;
    // The entry's size, which includes the item header; -1 means no entry carries the number.
    int32_t Size = -1;
};

// The first entry of an item page's map with the item's number (Index -1
// for none), the sizes of the entries before it, and of all entries.
struct TMapScan {
    // Position of the matching entry in map order, which is also the item's order in the data
    // area.
    int32_t Index = -1;
    int32_t Before = 0;
    // Summed sizes of all entries; must not reach past the map's start.
    int32_t Total = 0;
};

// Defined further down, where the processor can compare four entries at a time.
TMapScan ScanItemMap(const uint8_t* map, int32_t count, uint16_t itemNo);

TItemPlace LocateItem(const TQLMPage& page, uint16_t itemNo, int32_t emptyCode,
                      const std::string& tableName) {
    // A small item page keeps a uint16 item count in the last two bytes of its data area, and
    // 4-byte map entries just below it: low half item number, high half item size.
    const int32_t dataSize = page.GetDataSize();
    const uint8_t* data = page.GetData();
    // Read before any check, so the count decides how much of the page is taken for the map.
    const uint16_t count = GetLE<uint16_t>(data + dataSize - 2);
    if (count == 0)
        throw EQLMException::CreateFmt(emptyCode, "Invalid item count - ItemCount = %d", {count});
    // For example, a data area of 4,000 bytes with 3 entries puts the map at 4,000 - 2 - 12 =
    // 3,986.
    const int32_t mapStart = dataSize - 2 - 4 * count;
    auto invalid = [&] {
        return EQLMException::CreateFmt(
            10521, "Error - invalid item page. TableName = '%s', PageNo = %d, ItemCount = %d",
            {tableName, page.PageNo, count});
    };
    // Checked before the scan, so ScanItemMap never reads outside the data area.
    if (count > kMaxItemCount || mapStart < 0)
        throw invalid();
    // The scan a delete makes: reads after deletes on the page, whose
    // places are not kept, pass the whole map.
    const TMapScan scan = ScanItemMap(data + mapStart, count, itemNo);
    // Items whose sizes add up past the map would overlap it: the page is damaged.
    if (scan.Total > mapStart)
        throw invalid();
    if (scan.Index < 0)
        return TItemPlace{};
    // Offset and size of the found entry; the size sits in the entry's upper two bytes.
    return {scan.Before, GetLE<uint16_t>(data + mapStart + 4 * scan.Index + 2)};
}

// The lowest item number that no entry of an items map of `count` entries
// carries; one of 0 to count is free.
uint16_t LowestFreeItemNo(const uint8_t* map, uint16_t count) {
    // One bit per item number 0 to count. Count entries cannot cover count + 1 numbers, so a free
    // one is always among them, and larger numbers are ignored. Example: numbers 0, 1 and 3 with
    // count 3 give the bits 1011, and the lowest free number is 2.
    std::array<uint64_t, kMaxItemCount / 64 + 1> taken;
    // Only the words that can hold the numbers 0 to count are cleared; the search below stops
    // within them.
    std::fill_n(taken.begin(), count / 64 + 1, uint64_t{0});
    for (int32_t i = 0; i < count; ++i) {
        const auto itemNo = GetLE<uint16_t>(map + 4 * i);
        // Numbers above count cannot be the lowest free one, and they would index past the cleared
        // words.
        if (itemNo <= count)
            taken[itemNo / 64] |= uint64_t{1} << (itemNo % 64);
    }
    int32_t word = 0;
    while (taken[word] == ~uint64_t{0})
        ++word;
    // The trailing one bits of the first word that is not full count the taken numbers below the
    // free one.
    return static_cast<uint16_t>(64 * word + std::countr_one(taken[word]));
}

// Where a new item goes on a small item page that holds items already: its
// data offset and number (the lowest number free), and the page's free bytes
// once it is in.
struct TNewItem {
    int32_t Offset;
    uint16_t ItemNo;
    int32_t FreeAfter;
};

// Adds the entry of an item of `itemSize` bytes to the page's items map, as
// rewriting the whole map with the entry at its end would, after the checks
// of the map and a check for room. Inserts run this on every
// string, so it reads the map in place in one pass instead of copying it.
TNewItem AppendToItemMap(TQLMPage& page, int32_t itemSize, const std::string& tableName) {
    const int32_t dataSize = page.GetDataSize();
    uint8_t* data = page.GetData();
    // Same layout as in LocateItem: count in the last two bytes, map entries below it.
    const uint16_t count = GetLE<uint16_t>(data + dataSize - 2);
    // A page with no items is never appended to; WriteSmallItem builds a fresh page's map itself.
    if (count == 0)
        throw EQLMException::CreateFmt(10535, "Invalid item count - ItemCount = %d", {count});
    const int32_t mapStart = dataSize - 2 - 4 * count;
    // Checked before the map is read, so the loop below stays inside the data area.
    if (count > kMaxItemCount || mapStart < 0)
        throw ItemPageError(tableName, page.PageNo, count);
    // A page that only ever had items added numbers them 0, 1, 2... in map
    // order: then the next number is the count.
    int32_t usedBytes = 0;
    // Stays true only while every entry's number equals its index.
    bool numbered = true;
    // One pass sums the item sizes (which give the new item's offset) and checks the numbering at
    // the same time.
    for (int32_t i = 0; i < count; ++i) {
        const auto entry = GetLE<uint32_t>(data + mapStart + 4 * i);
        usedBytes += static_cast<int32_t>(entry >> 16);
        numbered &= (entry & 0xFFFF) == static_cast<uint32_t>(i);
    }
    // The gap between the end of the items and the start of the map; negative means the map is
    // damaged.
    const int32_t freeBytes = mapStart - usedBytes;
    if (freeBytes < 0)
        throw ItemPageError(tableName, page.PageNo, count);
    // The map's free bytes decide where the item goes; the page itself must
    // have the room too.
    if (freeBytes < itemSize + 4 || count >= kMaxItemCount)
        throw ItemPageError(tableName, page.PageNo, count);
    // On a page numbered 0 to count-1, count is the lowest free number, so the bitmap search is
    // skipped.
    const uint16_t itemNo = numbered ? count : LowestFreeItemNo(data + mapStart, count);
    // The whole map moves four bytes towards the data, which opens the slot next to the count; the
    // new entry becomes last in map order, matching the item's place after all others.
    std::memmove(data + mapStart - 4, data + mapStart, 4 * static_cast<size_t>(count));
    // The new entry: number at dataSize-6, size at dataSize-4, then the count grows by one.
    PutLE<uint16_t>(data + dataSize - 6, itemNo);
    PutLE<uint16_t>(data + dataSize - 4, static_cast<uint16_t>(itemSize));
    PutLE<uint16_t>(data + dataSize - 2, static_cast<uint16_t>(count + 1));
    // Example: data area 4,000, two items of 100 and 50 bytes numbered 0 and 1, map at 3,990. A
    // 60-byte item goes to offset 150 as number 2, leaving 3,840 - 64 = 3,776 free bytes.
    return {usedBytes, itemNo, freeBytes - itemSize - 4};
}

// Every page this file writes is stamped this way. The next page is reset to -1, so a chain gets
// its links only as each next page is allocated.
void MarkTablePage(TQLMPage& page, int16_t type, int32_t tableID) {
    page.SetPageType(type);
    page.SetNextPageNo(-1);
    page.SetOwner(tableID);
}

// Gives the held page back and holds `next` instead (which is given back
// too when the first release fails).
void HoldNext(std::optional<TQLMPageHold>& hold, TQLMPageManager& manager, TQLMPage* next) {
    // If the release throws, `next` is still given back, through the quiet hold that ends with the
    // exception.
    try {
        hold->Release();
    } catch (...) {
        TQLMPageHold quiet(manager, next);
        throw;
    }
    // The optional hold now refers to the next page of the walk.
    hold.emplace(manager, next);
}

// A column's value bytes; the common widths are copied without a call.
void CopyColumn(uint8_t* to, const uint8_t* from, int32_t size) {
    // Sizes 1, 2, 4 and 8 use fixed-size copies that need no call to a copy routine.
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

// Values of these types are stored as items outside the row; the stored row keeps only their
// record ID (CheckLayout requires StoredSize to be QLMRecordIDSize for them).
bool IsOutOfRow(const TQLMFieldDef& field) {
    return IsBLOBBaseFieldType(field.DataType) || IsVarStringBaseFieldType(field.DataType);
}

// Raised when a column's memory and stored sizes differ: 10517 while writing a row, 10520 while
// reading one.
EQLMException FieldSizeError(int32_t code, const TQLMFieldDef& field) {
    return EQLMException::CreateFmt(
        code,
        "Error - invalid field data size. FieldName = %s, BaseFieldType = %d, "
        "AdvancedFieldType = %d, MemoryDataSize = %d, DiskDataSize = %d",
        {field.Name, field.DataType, field.AdvancedType, field.FullSize, field.StoredSize});
}

} // namespace

// Works out the row layout from the disk record size and the page's data area, then makes the
// staging buffer and the kept page sets that every read and write below relies on.
TQLMDiskRecordManager::TQLMDiskRecordManager(TQLMDiskRecordTable* table,
                                             TQLMPageManager* pageManager,
                                             int32_t mapFileFirstPageNo, int32_t memoryRecordSize,
                                             int32_t diskRecordSize)
    : TQLMBaseRecordManager(memoryRecordSize),
      pageMaps_(std::make_unique<TQLMTablePageMapsManager>(table)), pageManager_(pageManager),
      table_(table), diskRecordSize_(diskRecordSize) {
    // Checked first: every member made below needs the page manager.
    if (!pageManager_)
        throw EQLMException(10506, "Nil pointer occured");
    // The table's page maps start at the given page and open exclusive when the table is
    // exclusive.
    pageMaps_->OpenMapFile(mapFileFirstPageNo, table_->IsExclusive());
    const int32_t dataSize = DataSize();
    // A record larger than (dataSize - 1) / 2 cannot fit twice with its bitmap byte, so it gets
    // one record per page chain. Example: a data area of 4,000 allows records up to 1,999 bytes in
    // slots.
    if (diskRecordSize_ > (dataSize - 1) / 2) {
        chainMode_ = true;
        recordsPerPage_ = 1;
    } else {
        // Starts from records alone and lowers n until the bitmap ((n + 7) / 8 bytes) fits as
        // well. Example: data area 4,000 with 100-byte records: 40 records need 5 + 4,000 bytes,
        // too many; 39 need 5 + 3,900 and fit.
        int32_t n = diskRecordSize_ > 0 ? dataSize / diskRecordSize_ : 0;
        while (n > 1 && (n + 7) / 8 + int64_t{n} * diskRecordSize_ > dataSize)
            --n;
        // The bound above guarantees at least two records whenever the record size is positive, so
        // this raises only for a size of 0 or less.
        if (n <= 1)
            throw EQLMException::CreateFmt(10522,
                                           "Error calculating records per page. RecordsPerPage = "
                                           "%d, DiskRecordBufferSize = %d, PageDataSize = %d",
                                           {n, diskRecordSize_, dataSize});
        recordsPerPage_ = n;
    }
    // Checked before any buffer is sized from these numbers.
    CheckLayout();
    // The stored row of every insert, update, delete and out-of-row read passes through this
    // buffer.
    diskRecord_ = TQLMMemoryBlock(diskRecordSize_, true);
    // Separate kept-page sets for row pages and item pages, so string loads do not push out the
    // row pages of a scan.
    keptRecordPages_ = std::make_unique<TQLMKeptPageSet>(*pageManager_);
    keptItemPages_ = std::make_unique<TQLMKeptPageSet>(*pageManager_);
}

// The columns must lie within both record sizes, or a record would be
// copied past the end of a buffer.
void TQLMDiskRecordManager::CheckLayout() const {
    // Both records begin with the null bitmap, so it must fit the smaller of the two.
    const TQLMFieldDefs& fields = Fields();
    // The checks run to the end even after one fails, then raise once for the whole layout.
    bool fits = NullBitmapSize(fields.GetCount()) <= std::min(diskRecordSize_, RecordBufferSize);
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQLMFieldDef& field = *fields.GetFieldDef(i);
        // Offsets and sizes are widened to 64 bits so a large offset plus size cannot wrap past
        // the check.
        fits = fits && field.StoredOffset >= 0 && field.BufferOffset >= 0 &&
               int64_t{field.StoredOffset} + field.StoredSize <= diskRecordSize_ &&
               int64_t{field.BufferOffset} + field.FullSize <= RecordBufferSize &&
               (!IsBLOBBaseFieldType(field.DataType) || field.FullSize >= 8) &&
               (field.DataType != bftString || field.FullSize >= 1) &&
               (field.DataType != bftWideString || field.FullSize >= 2) &&
               (!IsOutOfRow(field) || field.StoredSize == QLMRecordIDSize);
    }
    if (!fits)
        throw EQLMException::CreateFmt(10508,
                                       "Error - record layout does not fit the record size. "
                                       "TableName = '%s', RecordBufferSize = %d, "
                                       "DiskRecordBufferSize = %d",
                                       {table_->GetTableName(), RecordBufferSize, diskRecordSize_});
}

// Read from the table each time; MakeColumnReads compares this reference with the one it last
// planned for.
const TQLMFieldDefs& TQLMDiskRecordManager::Fields() const {
    return table_->GetFieldDefs();
}

// The page comes back held and must be given back, which callers do through TQLMPageHold.
TQLMPage* TQLMDiskRecordManager::FetchPage(int32_t sessionID, int32_t pageNo) {
    return pageMaps_->FetchPage(sessionID, pageNo);
}

// Raises 10553 when the page is not a page of table rows.
void TQLMDiskRecordManager::CheckRecordPage(const TQLMPage& page) const {
    if (page.PageType() != PageTypeIDTableRows)
        throw EQLMException::CreateFmt(
            10553, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
            {page.PageType(), table_->GetTableName(), page.PageNo});
}

// ---- Memory record <-> disk record

void TQLMDiskRecordManager::ToDiskRecord(int32_t sessionID, void* memoryBuffer,
                                         const std::vector<TQLMRecordID>* kept) {
    // Fills diskRecord_ from a memory record: bitmap and fixed columns are copied, out-of-row
    // columns become item references (new items are written through the page maps). `kept`
    // carries, per column, the stored item an update keeps.
    const TQLMFieldDefs& fields = Fields();
    const int32_t count = fields.GetCount();
    const auto* memory = static_cast<const uint8_t*>(memoryBuffer);
    uint8_t* disk = diskRecord_.Bytes();
    // diskRecord_ is about to hold a row that is not the last one read, so the read row's claim on
    // it ends here.
    diskRecordOf_.reset();
    // Null columns leave zeros rather than what an earlier record left here.
    std::memset(disk, 0, static_cast<size_t>(diskRecordSize_));
    // Memory and stored records share the null bitmap's layout, so it is copied as it is.
    std::memcpy(disk, memory, static_cast<size_t>(NullBitmapSize(count)));
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& field = *fields.FieldDefAt(i);
        // Out-of-row columns are handled in the second pass, once every fixed column is in place.
        if (IsNullBitSet(memory, i) || IsOutOfRow(field))
            continue;
        if (field.FullSize != field.StoredSize)
            throw FieldSizeError(10517, field);
        CopyColumn(disk + field.StoredOffset, memory + field.BufferOffset, field.StoredSize);
    }
    // Most tables have no out-of-row columns, so the second pass is skipped for them.
    if (!fields.HasBLOBOrStringFields)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& field = *fields.FieldDefAt(i);
        if (!IsOutOfRow(field))
            continue;
        // A kept item's reference goes in as it was stored. Its null bit is cleared, because the
        // copied memory bitmap marks a column the reader left unloaded as null.
        if (kept && (*kept)[static_cast<size_t>(i)].PageNo >= 0) {
            std::memcpy(disk + field.StoredOffset, &(*kept)[static_cast<size_t>(i)],
                        sizeof(TQLMRecordID));
            SetNullBit(disk, i, false);
        } else if (!IsNullBitSet(memory, i)) {
            // Writes a new item and puts its reference in the column; a null column stays zero in
            // the stored row.
            SaveOutOfRowValue(sessionID, field, memoryBuffer);
        }
    }
}

// A damaged item is not compared: deleting it reports the damage as before.
bool TQLMDiskRecordManager::KeepsStoredString(int32_t sessionID, const TQLMFieldDef& field,
                                              const uint8_t* slot) {
    // Any error while comparing means the item is not kept, so it goes to DeleteOutOfRowValue.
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
    // A compressed value would have to be decompressed or compressed again to compare; it is
    // simply written anew.
    if (field.BLOBCompressionAlgorithm != 0)
        return false;
    const TQLMRecordID reference = GetBlobSlotReference(diskRecord_.Bytes() + field.StoredOffset);
    // A negative page number raises here; it is caught by KeepsStoredString.
    CheckItemPageNo(reference);
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, reference.PageNo));
    // A string on a large item page is not compared; the update writes it again.
    if (page->PageType() != PageTypeIDTableDataSmall) {
        page.Release();
        return false;
    }
    TQLMItemHeader header;
    const uint8_t* data = SmallItemData(sessionID, *page.Get(), reference, header);
    const bool narrow = field.DataType == bftString;
    // Counts characters as SaveString does, so fullLength below matches what SaveString would
    // store. Example: a narrow slot of 10 bytes holding "abc" gives 3 characters and a full length
    // of 4.
    int32_t chars = 0;
    if (narrow)
        chars = static_cast<int32_t>(std::find(slot, slot + field.FullSize - 1, uint8_t{0}) - slot);
    else
        while (chars < field.FullSize / 2 - 1 && GetLE<uint16_t>(slot + 2 * chars) != 0)
            ++chars;
    const int32_t terminator = narrow ? 1 : 2;
    const int32_t valueBytes = narrow ? chars : 2 * chars;
    const int32_t fullLength = valueBytes + terminator;
    // Tag -1 marks a string item (SaveString sets it); for an uncompressed item the stored size
    // equals the full length.
    bool same = header.Tag == -1 && header.FullLength == fullLength &&
                header.StoredSize == fullLength &&
                std::memcmp(data, slot, static_cast<size_t>(valueBytes)) == 0;
    // The terminator bytes must be zero as well, the way SaveString stores them.
    for (int32_t k = valueBytes; same && k < fullLength; ++k)
        same = data[k] == 0;
    page.Release();
    return same;
}

void TQLMDiskRecordManager::SaveOutOfRowValue(int32_t sessionID, const TQLMFieldDef& field,
                                              void* memoryBuffer) {
    // The value's place in the memory record, not in the stored row.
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
    // Narrow strings are searched for a zero within their first FullSize - 1 bytes. Example:
    // FullSize 5 holding "abcde" finds none, so fullLength is 5 and "abcd" plus a terminator is
    // stored.
    if (field.DataType == bftString) {
        const auto* end = std::find(slot, slot + field.FullSize - 1, uint8_t{0});
        fullLength = static_cast<int32_t>(end - slot) + 1;
    } else {
        // Wide strings count 2-byte characters up to FullSize / 2 - 1, leaving one character for
        // the terminator.
        int32_t chars = 0;
        while (chars < field.FullSize / 2 - 1 && GetLE<uint16_t>(slot + 2 * chars) != 0)
            ++chars;
        fullLength = 2 * chars + 2;
    }
    std::vector<uint8_t> value(slot, slot + fullLength);
    // Forces the terminator where the slot had none.
    value[static_cast<size_t>(fullLength) - 1] = 0;
    // For a narrow string this is the same byte again; for a wide one it clears the other byte of
    // the terminator character.
    value[static_cast<size_t>(fullLength) - (field.DataType == bftString ? 1 : 2)] = 0;
    const std::vector<uint8_t>* stored = &value;
    std::vector<uint8_t> compressed;
    // The compressed form must leave room for the item header within an int32, the type item sizes
    // are worked in.
    if (field.BLOBCompressionAlgorithm != 0) {
        if (!CompressBuffer(field.BLOBCompressionAlgorithm, field.BLOBCompressionMode, value.data(),
                            value.size(), compressed) ||
            compressed.size() > static_cast<size_t>(INT32_MAX - kItemHeaderSize))
            throw EQLMException::CreateFmt(
                10530, "Error compressing string value. TableName = '%s', FieldName = '%s'",
                {table_->GetTableName(), field.Name});
        stored = &compressed;
    }
    TQLMItemHeader header;
    // -1 tells a string item apart; StoredStringEquals relies on it.
    header.Tag = -1;
    header.FullLength = fullLength;
    // StoredSize is what lies on the page (compressed or not); FullLength is what StoreString
    // expects back after decompression.
    header.StoredSize = static_cast<int64_t>(stored->size());
    const TQLMRecordID reference = WriteItem(sessionID, header, true, stored->data());
    // The reference takes the column's place in the stored row.
    std::memcpy(diskRecord_.Bytes() + field.StoredOffset, &reference, sizeof reference);
}

void TQLMDiskRecordManager::SaveBlob(int32_t sessionID, const TQLMFieldDef& field, uint8_t* slot) {
    // The value's place in the stored row, as opposed to `slot` in the memory record.
    uint8_t* disk = diskRecord_.Bytes() + field.StoredOffset;
    // An unchanged BLOB still refers to its stored item and is carried over without a write.
    if (BlobSlotHoldsReference(slot)) {
        std::memcpy(disk, slot, QLMRecordIDSize);
        return;
    }
    if (!BlobSlotHoldsValue(slot))
        throw EQLMException::CreateFmt(
            10555, "Error - invalid BLOB value marker = %d. TableName = '%s', FieldName = '%s'",
            {GetBlobSlotMarker(slot), table_->GetTableName(), field.Name});
    // A new value lies in a memory-manager block: a tag and a full length in its header, then the
    // stored bytes.
    void* value = GetBlobSlotValue(slot);
    const int32_t blockSize = MemoryManager().GetMemSize(value);
    // A block too small for the header cannot be read as a value.
    if (blockSize < QLMBlobValueHeaderSize)
        throw EQLMException::CreateFmt(
            10555, "Error - invalid BLOB value marker = %d. TableName = '%s', FieldName = '%s'",
            {GetBlobSlotMarker(slot), table_->GetTableName(), field.Name});
    const auto* bytes = static_cast<const uint8_t*>(value);
    TQLMItemHeader header;
    // The tag at byte 0 and the 64-bit full length at byte 4 go into the item header unchanged.
    header.Tag = GetLE<int32_t>(bytes);
    header.FullLength = GetLE<int64_t>(bytes + 4);
    // Everything after the header is written as the item's stored bytes.
    header.StoredSize = blockSize - QLMBlobValueHeaderSize;
    const TQLMRecordID reference =
        WriteItem(sessionID, header, false, bytes + QLMBlobValueHeaderSize);
    // Once stored, the block is freed and the memory slot refers to the item; a later update of
    // this record then keeps the item instead of writing it again.
    MemoryManager().FreeAndNillMem(value);
    SetBlobSlotReference(slot, reference);
    std::memcpy(disk, &reference, sizeof reference);
}

// Plans how FromDiskRecord copies each column and caches the plan in columnReads_ for these field
// defs. With at most 64 columns and no BLOB or mismatched column, fixed columns that lie next to
// one another in both records merge into copy runs.
void TQLMDiskRecordManager::MakeColumnReads(const TQLMFieldDefs& fields, int32_t count) {
    TColumnReads reads;
    reads.BitmapSize = NullBitmapSize(count);
    // The null test in FromDiskRecord packs the bitmap into a uint64, which covers 64 columns.
    reads.Runs = count <= 64;
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& field = *fields.FieldDefAt(i);
        TColumnRead read;
        read.NullByte = i / 8;
        read.NullMask = static_cast<uint8_t>(1u << (i % 8));
        read.BufferOffset = field.BufferOffset;
        read.StoredOffset = field.StoredOffset;
        read.Size = field.StoredSize;
        read.Column = i;
        // Text columns do not stop the runs: they are loaded after the fixed columns whatever path
        // those take.
        if (IsVarStringBaseFieldType(field.DataType)) {
            read.Kind = TColumnRead::ckText;
            reads.TextColumns.push_back(i);
        } else if (IsBLOBBaseFieldType(field.DataType)) {
            read.Kind = TColumnRead::ckBlob;
            reads.Runs = false;
        } else if (field.FullSize != field.StoredSize) {
            read.Kind = TColumnRead::ckBadSize;
            reads.Runs = false;
        } else if (reads.Runs) {
            reads.FixedMask |= uint64_t{1} << i;
            std::vector<TCopyRun>& runs = reads.CopyRuns;
            // Example: a column at buffer offset 8, stored offset 4, 4 bytes, followed by one at
            // 12 and 8 with 8 bytes, becomes a single 12-byte run.
            if (!runs.empty() && runs.back().Size > 0 &&
                runs.back().BufferOffset + runs.back().Size == read.BufferOffset &&
                runs.back().StoredOffset + runs.back().Size == read.StoredOffset)
                runs.back().Size += read.Size;
            else
                runs.push_back({read.BufferOffset, read.StoredOffset, read.Size});
        }
        if (IsOutOfRow(field))
            reads.OutOfRowColumns.push_back(i);
        reads.Columns.push_back(read);
    }
    // Key of the cache: the field defs and their count when the plan was made.
    reads.Of = &fields;
    reads.Count = count;
    columnReads_ = std::move(reads);
}

void TQLMDiskRecordManager::FromDiskRecord(int32_t sessionID, void* memoryBuffer,
                                           const std::vector<uint8_t>* unread) {
    const TQLMFieldDefs& fields = Fields();
    const int32_t count = fields.GetCount();
    // The plan is made anew whenever the table's field defs object or count changed.
    if (&fields != columnReads_.Of || count != columnReads_.Count)
        MakeColumnReads(fields, count);
    const TColumnReads& reads = columnReads_;
    auto* memory = static_cast<uint8_t*>(memoryBuffer);
    const uint8_t* disk = diskRecord_.Bytes();
    // Bit i of this word is column i's null bit, gathered from the first eight bitmap bytes.
    uint64_t nulls = 0;
    for (int32_t i = 0; i < reads.BitmapSize; ++i) {
        memory[i] = disk[i];
        if (i < 8)
            nulls |= uint64_t{disk[i]} << (i * 8);
    }
    // A null column's bytes in the buffer stay as they were.
    if (reads.Runs && (nulls & reads.FixedMask) == 0) {
        for (const TCopyRun& run : reads.CopyRuns)
            std::memcpy(memory + run.BufferOffset, disk + run.StoredOffset,
                        static_cast<size_t>(run.Size));
    } else {
        for (const TColumnRead& read : reads.Columns) {
            // The memory bitmap now equals the stored one, so it gives each column's null bit.
            if (memory[read.NullByte] & read.NullMask)
                continue;
            switch (read.Kind) {
            case TColumnRead::ckCopy:
                CopyColumn(memory + read.BufferOffset, disk + read.StoredOffset, read.Size);
                break;
            case TColumnRead::ckBlob:
                // A BLOB's memory slot gets only the item's reference, not the value.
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
    // Second pass over text columns; `load` turns true only when at least one must be read from
    // its item.
    for (const int32_t at : reads.TextColumns) {
        const TColumnRead& read = reads.Columns[static_cast<size_t>(at)];
        if (memory[read.NullByte] & read.NullMask)
            continue;
        const auto i = static_cast<size_t>(at);
        // A column flagged in `unread` is marked null and never read.
        if (unread != nullptr && i < unread->size() && (*unread)[i] != 0)
            memory[read.NullByte] |= read.NullMask;
        else
            load = true;
    }
    if (load)
        LoadTextColumns(sessionID, memoryBuffer);
}

// Loads every non-null text column from its item. One item page hold is shared across the columns
// and given back at the end.
void TQLMDiskRecordManager::LoadTextColumns(int32_t sessionID, void* memoryBuffer) {
    auto* memory = static_cast<uint8_t*>(memoryBuffer);
    std::optional<TQLMPageHold> itemPage; // a row's strings mostly share their item page
    for (const int32_t at : columnReads_.TextColumns) {
        const TColumnRead& read = columnReads_.Columns[static_cast<size_t>(at)];
        if (memory[read.NullByte] & read.NullMask)
            continue;
        try {
            LoadOutOfRowValue(sessionID, *Fields().FieldDefAt(at), memoryBuffer, itemPage);
        } catch (const EQLMException&) {
            // Under RepairRead a string that cannot be loaded becomes null instead of failing the
            // row.
            if (!RepairRead)
                throw;
            memory[read.NullByte] |= read.NullMask;
        }
    }
    if (itemPage)
        itemPage->Release();
}

// A string in a small item page goes from the page held into the record
// buffer; one in a large item is read whole first.
void TQLMDiskRecordManager::LoadOutOfRowValue(int32_t sessionID, const TQLMFieldDef& field,
                                              void* memoryBuffer,
                                              std::optional<TQLMPageHold>& itemPage) {
    // The memory slot of the column, and the reference the stored row holds for it.
    uint8_t* slot = static_cast<uint8_t*>(memoryBuffer) + field.BufferOffset;
    const TQLMRecordID reference = GetBlobSlotReference(diskRecord_.Bytes() + field.StoredOffset);
    CheckItemPageNo(reference);
    TQLMItemHeader header;
    // The kept copy is the record manager's own: a string in it is copied
    // out without the page manager's lock.
    TQLMKeptPage& place = keptItemPages_->For(reference.PageNo);
    // Without the page manager's lock, the kept copy is tried first, unless the page held for this
    // row is the one wanted.
    if (!itemPage || (*itemPage)->PageNo != reference.PageNo)
        if (const TQLMPage* kept = place.Find(sessionID, reference.PageNo);
            kept && kept->PageType() == PageTypeIDTableDataSmall) {
            const uint8_t* data = SmallItemData(sessionID, *kept, reference, header);
            StoreString(field, reference, header, data, header.StoredSize, slot);
            return;
        }
    // An item page image read in place stays as it is until the string is
    // copied out of it.
    TQLMPageManagerLock locked(*pageManager_);
    const TQLMPage* page = nullptr;
    // The places are tried in this order: the page already held for this row, the kept copy, the
    // stored image without a fetch, and only then a fetch into the cache.
    if (itemPage && (*itemPage)->PageNo == reference.PageNo) {
        page = itemPage->Get();
    } else if ((page = place.Find(sessionID, reference.PageNo))) {
        // kept from the row before
    } else if ((page = StoredPage(sessionID, reference.PageNo, itemImageView_))) {
        // A stored image is offered to the kept set, so the next row's strings on this page need
        // no lock.
        place.Offer(sessionID, *page);
    } else {
        TQLMPage* next = FetchPage(sessionID, reference.PageNo);
        // A fetched page replaces the one held for the row's earlier strings.
        if (itemPage)
            HoldNext(itemPage, *pageManager_, next);
        else
            itemPage.emplace(*pageManager_, next);
        place.Offer(sessionID, *next);
        page = next;
    }
    if (page->PageType() == PageTypeIDTableDataSmall) {
        const uint8_t* data = SmallItemData(sessionID, *page, reference, header);
        StoreString(field, reference, header, data, header.StoredSize, slot);
        return;
    }
    // A large item is read whole through ReadItem, which fetches and walks its chain itself.
    int64_t dataSize = 0;
    TQLMMemoryBlock data;
    ReadItem(sessionID, reference, dataSize, data, header);
    StoreString(field, reference, header, data.Bytes(), dataSize, slot);
}

// Copies an item's value into a string slot. The slot is zeroed first, so the terminator comes
// from the zeroing and only the characters are copied.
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
    // A full length must hold at least the terminator and fit the slot.
    if (header.FullLength < terminator || header.FullLength > field.FullSize)
        throw fail();
    const auto fullLength = static_cast<size_t>(header.FullLength);
    // Example: a narrow "abc" has a full length of 4, so 3 bytes are copied.
    const auto copied = fullLength - static_cast<size_t>(terminator);
    if (field.BLOBCompressionAlgorithm == 0) {
        // Uncompressed, the stored bytes are the full value, terminator included.
        if (dataSize != header.FullLength)
            throw fail();
        std::memset(slot, 0, static_cast<size_t>(field.FullSize));
        std::memcpy(slot, data, copied);
        return;
    }
    std::vector<uint8_t> value;
    // Decompresses to exactly the full length; any other size is damage.
    if (!DecompressBuffer(field.BLOBCompressionAlgorithm, data, static_cast<size_t>(dataSize),
                          value, fullLength) ||
        value.size() != fullLength)
        throw fail();
    std::memset(slot, 0, static_cast<size_t>(field.FullSize));
    std::memcpy(slot, value.data(), copied);
}

// ---- Items

TQLMRecordID TQLMDiskRecordManager::WriteItem(int32_t sessionID, const TQLMItemHeader& header,
                                              bool isString, const uint8_t* data) {
    // Small if header plus data fit in the data area with 6 bytes to spare: 2 for the count and 4
    // for one map entry. Example: a data area of 4,000 takes items whose header plus data is below
    // 3,994 bytes.
    const uint8_t kind = isString ? tpkStrings : tpkBLOBs;
    if (header.StoredSize + kItemHeaderSize < DataSize() - 6)
        return WriteSmallItem(sessionID, header, kind, data);
    return WriteLargeItem(sessionID, header, kind, data);
}

// Puts an item on a small item page with room for it (a new page when the maps have none), then
// records the page's free bytes in the maps.
TQLMRecordID TQLMDiskRecordManager::WriteSmallItem(int32_t sessionID, const TQLMItemHeader& header,
                                                   uint8_t kind, const uint8_t* data) {
    const int32_t dataSize = DataSize();
    const auto itemSize = static_cast<int32_t>(kItemHeaderSize + header.StoredSize);
    // The room asked for covers the item and its map entry.
    TQLMPageWithRoom found =
        pageMaps_->FindPageWithRoom(sessionID, kind, static_cast<uint16_t>(itemSize + 4));
    TQLMPageHold page(*pageManager_, found.Page);
    // Defaults for a fresh page: offset 0, number 0, free bytes = data area minus the count, one
    // entry and the item.
    TNewItem item{0, 0, dataSize - 2 - 4 - itemSize};
    // kNoPage means the page was just allocated and holds no map yet.
    if (found.Value == TQLMTablePageMapsManager::kNoPage) {
        MarkTablePage(*page.Get(), PageTypeIDTableDataSmall, table_->GetTableID());
        uint8_t* end = page->GetData() + dataSize;
        // The map of a fresh page: one entry (number 0, size itemSize) and a count of 1.
        PutLE<uint16_t>(end - 6, 0);
        PutLE<uint16_t>(end - 4, static_cast<uint16_t>(itemSize));
        PutLE<uint16_t>(end - 2, 1);
    } else {
        // A page with items must be a small item page; anything else is damage (10536).
        if (page->PageType() != PageTypeIDTableDataSmall)
            throw EQLMException::CreateFmt(
                10536, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                {page->PageType(), table_->GetTableName(), page->PageNo});
        item = AppendToItemMap(*page.Get(), itemSize, table_->GetTableName());
    }
    uint8_t* at = page->GetData() + item.Offset;
    // Header first, then the stored bytes, at the offset the map gave.
    std::memcpy(at, &header, kItemHeaderSize);
    if (header.StoredSize > 0)
        std::memcpy(at + kItemHeaderSize, data, static_cast<size_t>(header.StoredSize));
    page->Dirty = true;
    // The maps learn the page's free bytes, so FindPageWithRoom can pick it for later items.
    pageMaps_->SetFoundPageValue(sessionID, found, true, static_cast<uint16_t>(item.FreeAfter));
    const TQLMRecordID reference{page->PageNo, item.ItemNo};
    page.Release();
    return reference;
}

// Writes an item over a chain of new large item pages and returns a reference to item 0 of the
// first page.
TQLMRecordID TQLMDiskRecordManager::WriteLargeItem(int32_t sessionID, const TQLMItemHeader& header,
                                                   uint8_t kind, const uint8_t* data) {
    const int32_t dataSize = DataSize();
    std::optional<TQLMPageHold> hold;
    hold.emplace(*pageManager_, pageMaps_->AllocateTablePage(sessionID, kind));
    // Every large item is item 0 of its first page.
    const TQLMRecordID reference{hold->Get()->PageNo, 0};
    int64_t written = 0;
    // Runs at least once, so even an item with no stored bytes gets a page with its header.
    for (bool first = true;; first = false) {
        TQLMPage& page = *hold->Get();
        MarkTablePage(page, PageTypeIDTableDataLarge, table_->GetTableID());
        uint8_t* at = page.GetData();
        // The first page carries the header, then data; each further page carries data only.
        // Example: a data area of 4,000 and a header of h bytes give the first page 4,000 - h
        // bytes of data.
        int64_t room = dataSize;
        if (first) {
            std::memcpy(at, &header, kItemHeaderSize);
            at += kItemHeaderSize;
            room -= kItemHeaderSize;
        }
        const int64_t part = std::min(room, header.StoredSize - written);
        if (part > 0)
            std::memcpy(at, data + written, static_cast<size_t>(part));
        written += part;
        page.Dirty = true;
        // Large item pages go into the maps with a value of 0.
        pageMaps_->SetPageValue(sessionID, page.PageNo, true, 0);
        if (written >= header.StoredSize)
            break;
        // The next page is allocated only when bytes are left, so the chain has no empty tail.
        TQLMPage* next = pageMaps_->AllocateTablePage(sessionID, kind);
        // The link is set on the page still held, before HoldNext gives it back.
        page.SetNextPageNo(next->PageNo);
        HoldNext(hold, *pageManager_, next);
    }
    hold->Release();
    return reference;
}

// A negative page number is always refused. A page past the page count only under RepairRead, when
// GetPageCount is asked.
void TQLMDiskRecordManager::CheckItemPageNo(const TQLMRecordID& reference) {
    if (reference.PageNo < 0 || (RepairRead && reference.PageNo >= pageManager_->GetPageCount()))
        throw EQLMException::CreateFmt(10248, "Invalid PageNo = %d", {reference.PageNo});
}

// Reads a whole item into `buffer` and reports its stored size; the buffer is reused when it is
// large enough.
void TQLMDiskRecordManager::ReadItem(int32_t sessionID, const TQLMRecordID& reference,
                                     int64_t& dataSize, TQLMMemoryBlock& buffer,
                                     TQLMItemHeader& header) {
    CheckItemPageNo(reference);
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, reference.PageNo));
    const int16_t type = page->PageType();
    // A large item's chain is read by ReadLargeItem while its first page stays held.
    if (type == PageTypeIDTableDataLarge) {
        ReadLargeItem(sessionID, page.Get(), dataSize, buffer, header);
        page.Release();
        return;
    }
    if (type != PageTypeIDTableDataSmall)
        throw EQLMException::CreateFmt(
            10536, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
            {type, table_->GetTableName(), page->PageNo});
    const uint8_t* data = SmallItemData(sessionID, *page.Get(), reference, header);
    dataSize = header.StoredSize;
    if (dataSize > 0) {
        // The buffer grows only; an item smaller than the buffer leaves the bytes after it as they
        // were.
        if (!buffer || buffer.Size() < dataSize)
            buffer = TQLMMemoryBlock(static_cast<int32_t>(dataSize));
        std::memcpy(buffer.Bytes(), data, static_cast<size_t>(dataSize));
    }
    page.Release();
}

// Finds an item on a small item page. A place already known for the page comes from itemPlaces_;
// otherwise the map is scanned with 10537 for an empty page, and the page is noted through Seen.
const uint8_t* TQLMDiskRecordManager::SmallItemData(int32_t sessionID, const TQLMPage& page,
                                                    const TQLMRecordID& reference,
                                                    TQLMItemHeader& header) {
    TItemPlace place;
    if (!itemPlaces_.Find(page, reference.PageItemNo, place.Offset, place.Size)) {
        place = LocateItem(page, reference.PageItemNo, 10537, table_->GetTableName());
        itemPlaces_.Seen(page);
    }
    return CheckedItemData(sessionID, page, reference, place.Offset, place.Size, header);
}

// Checks the place of an item and reads its header. Raises 10549 when no map entry had the number,
// and 10538 when the entry's size disagrees with the size in the item header.
const uint8_t* TQLMDiskRecordManager::CheckedItemData(int32_t sessionID, const TQLMPage& page,
                                                      const TQLMRecordID& reference, int32_t offset,
                                                      int32_t size, TQLMItemHeader& header) {
    const TItemPlace place{offset, size};
    if (place.Size < 0)
        throw EQLMException::CreateFmt(
            10549, "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d",
            {table_->GetTableName(), sessionID, reference.PageNo, reference.PageItemNo});
    const uint8_t* at = page.GetData() + place.Offset;
    if (place.Size >= kItemHeaderSize)
        std::memcpy(&header, at, kItemHeaderSize);
    // The entry's size must hold the header and exactly the stored size the header claims.
    if (place.Size < kItemHeaderSize || header.StoredSize != place.Size - kItemHeaderSize)
        throw EQLMException::CreateFmt(
            10538,
            "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, "
            "TableName = '%s', PageNo = %d",
            {place.Size - kItemHeaderSize, header.StoredSize, table_->GetTableName(),
             reference.PageNo});
    // Points into the page, past the header; valid only while the page is held or kept.
    return at + kItemHeaderSize;
}

// Collects a large item from its first page and the chain after it into `buffer`.
void TQLMDiskRecordManager::ReadLargeItem(int32_t sessionID, TQLMPage* first, int64_t& dataSize,
                                          TQLMMemoryBlock& buffer, TQLMItemHeader& header) {
    const int32_t pageDataSize = DataSize();
    std::memcpy(&header, first->GetData(), kItemHeaderSize);
    const int64_t stored = header.StoredSize;
    auto sizeError = [&](int64_t read, int32_t pageNo) {
        return EQLMException::CreateFmt(
            10538,
            "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, "
            "TableName = '%s', PageNo = %d",
            {read, stored, table_->GetTableName(), pageNo});
    };
    // A size that the database's pages could not hold is damage, not a
    // reason to ask for gigabytes.
    if (stored < 0 || stored > INT32_MAX - TQLMMemoryManager::kOverhead ||
        stored + kItemHeaderSize > int64_t{pageManager_->GetPageCount()} * pageDataSize)
        throw sizeError(0, first->PageNo);
    if (stored > 0 && (!buffer || buffer.Size() < stored))
        buffer = TQLMMemoryBlock(static_cast<int32_t>(stored));
    // Example: 10,000 stored bytes with a data area of 4,000 and a header of h bytes: 4,000 - h
    // from the first page, 4,000 from the second, the rest from the third.
    int64_t read = std::min<int64_t>(pageDataSize - kItemHeaderSize, stored);
    if (read > 0)
        std::memcpy(buffer.Bytes(), first->GetData() + kItemHeaderSize, static_cast<size_t>(read));
    int32_t next = first->NextPageNo();
    // Stops once all bytes are read, even if the chain goes on; a chain that ends early leaves
    // read short.
    while (read < stored && next != -1) {
        // -1 ends a chain; any other negative number is damage.
        if (next < 0 || (RepairRead && next >= pageManager_->GetPageCount()))
            throw EQLMException::CreateFmt(10247, "Invalid PageNo = %d", {next});
        TQLMPageHold page(*pageManager_, FetchPage(sessionID, next));
        if (page->PageType() != PageTypeIDTableDataLarge)
            throw EQLMException::CreateFmt(
                10536, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                {page->PageType(), table_->GetTableName(), page->PageNo});
        const int64_t part = std::min<int64_t>(pageDataSize, stored - read);
        std::memcpy(buffer.Bytes() + read, page->GetData(), static_cast<size_t>(part));
        read += part;
        next = page->NextPageNo();
        page.Release();
    }
    // The chain's bytes must add up to the stored size exactly.
    if (read != stored)
        throw sizeError(read, first->PageNo);
    dataSize = stored;
}

// A string a delete loads comes from the page its delete changes; one in a
// small item page is loaded by the pass that removes it (DeleteSmallItem).
void TQLMDiskRecordManager::LoadItemString(int32_t sessionID, const TQLMRecordID& reference,
                                           const TQLMFieldDef& field, uint8_t* slot) {
    // Reads the whole item (for a large one, the whole chain) before the string is copied into the
    // slot.
    TQLMItemHeader header;
    int64_t dataSize = 0;
    TQLMMemoryBlock data;
    ReadItem(sessionID, reference, dataSize, data, header);
    StoreString(field, reference, header, data.Bytes(), dataSize, slot);
}

// Deletes the item a column's stored reference names and returns whether it did. With `into`, the
// string is first loaded into that slot, and any failure returns false with nothing deleted.
bool TQLMDiskRecordManager::DeleteOutOfRowValue(int32_t sessionID, const TQLMFieldDef& field,
                                                uint8_t* into) {
    const TQLMRecordID reference = GetBlobSlotReference(diskRecord_.Bytes() + field.StoredOffset);
    TQLMPage* page = nullptr;
    // The load path catches its own errors, so the caller can decide by RepairRead whether the
    // delete goes on.
    if (into) {
        try {
            CheckItemPageNo(reference);
            page = FetchPage(sessionID, reference.PageNo);
            // A small item is loaded by DeleteSmallItem in its own pass; anything else is loaded
            // here before the page changes.
            if (page->PageType() != PageTypeIDTableDataSmall)
                LoadItemString(sessionID, reference, field, into);
        } catch (const EQLMException&) {
            if (page) {
                // The fetched page is given back as this hold leaves scope.
                TQLMPageHold release(*pageManager_, page);
            }
            return false;
        }
    } else {
        // Without a load, only a negative page number is refused here; RepairRead's page-count
        // check is not made.
        if (reference.PageNo < 0)
            throw EQLMException::CreateFmt(10248, "Invalid PageNo = %d", {reference.PageNo});
        page = FetchPage(sessionID, reference.PageNo);
    }
    const int16_t type = page->PageType();
    if (type == PageTypeIDTableDataSmall) {
        // DeleteSmallItem takes over the page fetched here and gives it back itself.
        return DeleteSmallItem(sessionID, page, reference, field, into);
    } else if (type == PageTypeIDTableDataLarge) {
        DeleteLargeItem(sessionID, page);
    } else {
        // The page is given back before the error is raised.
        TQLMPageHold release(*pageManager_, page);
        throw EQLMException::CreateFmt(
            10544, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
            {type, table_->GetTableName(), reference.PageNo});
    }
    return true;
}

namespace {

#if defined(__SSE2__)
// Adds the four 32-bit lanes: halves swapped and added, then neighbours swapped and added, which
// leaves the total in lane 0.
int32_t SumLanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}
#endif

// Four entries a step where the processor can: a row's string delete scans
// a map of a hundred entries or more.
TMapScan ScanItemMap(const uint8_t* map, int32_t count, uint16_t itemNo) {
    // Every size is at most 65,535 and a checked map holds at most kMaxItemCount entries, so the
    // int32 sums cannot overflow.
    TMapScan scan;
    int32_t i = 0;
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Entries are loaded as native 32-bit words, hence the little-endian condition: the low half
    // is the item number.
    const __m128i number = _mm_set1_epi32(itemNo);
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    __m128i sums = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 4 * i));
        // The compare runs only until the first hit; the sizes are summed for every group.
        if (scan.Index < 0) {
            const __m128i equal = _mm_cmpeq_epi32(_mm_and_si128(entries, lowHalf), number);
            if (const int hits = _mm_movemask_ps(_mm_castsi128_ps(equal))) {
                const int lane = __builtin_ctz(static_cast<unsigned>(hits));
                scan.Index = i + lane;
                // Before = the sizes of all earlier groups plus those of this group's lanes ahead
                // of the hit. Example: entries (0,10), (1,20), (5,30), (2,40) searched for 5 give
                // lane 2, Before 30, Total 100.
                scan.Before = SumLanes(sums);
                for (int k = 0; k < lane; ++k)
                    scan.Before += static_cast<int32_t>(GetLE<uint32_t>(map + 4 * (i + k)) >> 16);
            }
        }
        // Adds each entry's upper half, its size, into the running lane sums.
        sums = _mm_add_epi32(sums, _mm_srli_epi32(entries, 16));
    }
    scan.Total = SumLanes(sums);
#endif
    // Handles the entries left over after the groups of four, or the whole map where SSE2 is not
    // used.
    for (; i < count; ++i) {
        const auto entry = GetLE<uint32_t>(map + 4 * i);
        if (scan.Index < 0 && (entry & 0xFFFF) == itemNo) {
            scan.Index = i;
            // Total so far is the size of everything before this entry.
            scan.Before = scan.Total;
        }
        scan.Total += static_cast<int32_t>(entry >> 16);
    }
    return scan;
}

} // namespace

// With `into`, the string goes into that slot first, as a read of the
// record would load it; where that read would fail, nothing changes and the
// answer is false.
bool TQLMDiskRecordManager::DeleteSmallItem(int32_t sessionID, TQLMPage* itemPage,
                                            const TQLMRecordID& reference,
                                            const TQLMFieldDef& field, uint8_t* into) {
    // Takes over the page the caller fetched; it is given back on every way out.
    TQLMPageHold page(*pageManager_, itemPage);
    // The map is read and changed in place, in one pass: every string of a
    // deleted or changed row comes here.
    const int32_t dataSize = page->GetDataSize();
    uint8_t* data = page->GetData();
    const uint16_t count = GetLE<uint16_t>(data + dataSize - 2);
    const int32_t mapStart = dataSize - 2 - 4 * count;
    // With `into`, a damaged map returns false before anything changes, as a failed read would.
    if (into && (count == 0 || count > kMaxItemCount || mapStart < 0))
        return false;
    if (count == 0)
        throw EQLMException::CreateFmt(10545, "Invalid item count - ItemCount = %d", {count});
    if (count > kMaxItemCount || mapStart < 0)
        throw ItemPageError(table_->GetTableName(), page->PageNo, count);
    // The removed item's offset is the bytes of the items before it; all
    // of them are summed to check the map against the page.
    const TMapScan scan = ScanItemMap(data + mapStart, count, reference.PageItemNo);
    const int32_t index = scan.Index;
    // Offset 0 for a missing entry keeps the lookups below in range; `size` 0 then stops the
    // delete.
    const int32_t offset = index < 0 ? 0 : scan.Before;
    const int32_t usedBytes = scan.Total;
    if (usedBytes > mapStart) {
        if (into)
            return false;
        throw ItemPageError(table_->GetTableName(), page->PageNo, count);
    }
    const int32_t size = index < 0 ? 0 : GetLE<uint16_t>(data + mapStart + 4 * index + 2);
    // The string is loaded into the slot before the page changes, so a failure leaves the item as
    // it was.
    if (into) {
        try {
            TQLMItemHeader header;
            const uint8_t* item = CheckedItemData(sessionID, *page.Get(), reference, offset,
                                                  index < 0 ? -1 : size, header);
            StoreString(field, reference, header, item, header.StoredSize, into);
        } catch (const EQLMException&) {
            return false;
        }
    }
    // No entry for the number (or an entry of size 0): nothing can be removed.
    if (size == 0)
        throw EQLMException::CreateFmt(
            10546,
            "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = "
            "'%s', PageNo = %d, PageItemNo = %d, ItemCount = %d",
            {table_->GetTableName(), field.Name, reference.PageNo, reference.PageItemNo,
             static_cast<int32_t>(count)});
    const int32_t pageNo = page->PageNo;
    // The last item empties the page, which leaves the maps and is freed within the session.
    if (count == 1) {
        page.Release();
        pageMaps_->RemovePage(sessionID, pageNo, true);
        pageManager_->FreePageInSession(sessionID, pageNo);
        return true;
    }
    // Items after the removed one move down to close the gap; the ranges overlap, hence memmove.
    std::memmove(data + offset, data + offset + size,
                 static_cast<size_t>(usedBytes - offset - size));
    // The entries before the removed one move one place towards the count;
    // the bytes the map no longer uses stay as they were.
    std::memmove(data + mapStart + 4, data + mapStart, 4 * static_cast<size_t>(index));
    PutLE<uint16_t>(data + dataSize - 2, static_cast<uint16_t>(count - 1));
    page->Dirty = true;
    // Data area minus the count, the shorter map and the items left.
    const int32_t freeBytes = DataSize() - 2 - 4 * (count - 1) - (usedBytes - size);
    SetItemPageFree(sessionID, pageNo, static_cast<uint16_t>(freeBytes));
    page.Release();
    return true;
}

// Records an item page's free bytes: directly in the maps, or during a row delete through the map
// page held for that row.
void TQLMDiskRecordManager::SetItemPageFree(int32_t sessionID, int32_t pageNo, uint16_t freeBytes) {
    if (!deletingRow_) {
        pageMaps_->SetPageValue(sessionID, pageNo, true, freeBytes);
        return;
    }
    // A row's strings often lie on item pages covered by one map page, which then stays held
    // across them.
    pageMaps_->SetHeldPageValue(HeldMapPage(sessionID, pageNo, 10513), pageNo, true, freeBytes);
}

void TQLMDiskRecordManager::ReleaseHeldMapPage() {
    // Moved out first, so heldMap_ is empty even when Release throws.
    if (std::unique_ptr<TQLMTableMapPage> held = std::move(heldMap_))
        held->Release();
}

TQLMTableMapPage& TQLMDiskRecordManager::HeldMapPage(int32_t sessionID, int32_t pageNo,
                                                     int32_t code) {
    // One map page covers EntriesPerMapPage pages. Example: with 1,000 entries a map page, pages
    // 1,500 and 1,999 both use map page index 1.
    const int32_t index = pageNo < 0 ? -1 : pageNo / pageMaps_->EntriesPerMapPage();
    // The held map page is kept while the index matches; another index gives it back and holds the
    // new one.
    if (!heldMap_ || heldMapIndex_ != index) {
        ReleaseHeldMapPage();
        // Made in place: a map page hold is not moved.
        heldMap_.reset(new TQLMTableMapPage(pageMaps_->HoldMapPageOf(sessionID, pageNo, code)));
        heldMapIndex_ = index;
    }
    return *heldMap_;
}

// Frees a large item's chain page by page, removing each from the maps. Pages already freed stay
// freed when a later page raises.
void TQLMDiskRecordManager::DeleteLargeItem(int32_t sessionID, TQLMPage* firstPage) {
    std::optional<TQLMPageHold> hold;
    hold.emplace(*pageManager_, firstPage);
    TQLMItemHeader header;
    std::memcpy(&header, firstPage->GetData(), kItemHeaderSize);
    // The chain cannot be longer than the item; a longer one (or a loop) is
    // damage, and walking on would free pages that are not the item's.
    const int64_t maxPages =
        header.StoredSize < 0 ? 1 : (header.StoredSize + kItemHeaderSize) / DataSize() + 1;
    for (int64_t walked = 1;; ++walked) {
        TQLMPage& page = *hold->Get();
        if (walked > maxPages)
            throw EQLMException::CreateFmt(
                10509,
                "Error deleting item - chain is longer than the item. TableName = '%s', "
                "PageNo = %d",
                {table_->GetTableName(), page.PageNo});
        if (page.PageType() != PageTypeIDTableDataLarge)
            throw EQLMException::CreateFmt(
                10544, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                {page.PageType(), table_->GetTableName(), page.PageNo});
        const int32_t pageNo = page.PageNo;
        const int32_t next = page.NextPageNo();
        // The page is given back before it leaves the maps and is freed.
        hold->Release();
        pageMaps_->RemovePage(sessionID, pageNo, true);
        pageManager_->FreePageInSession(sessionID, pageNo);
        if (next == -1)
            return;
        // -1 ends the chain; any other negative link is damage.
        if (next < 0)
            throw EQLMException::CreateFmt(10247, "Invalid PageNo = %d", {next});
        hold.emplace(*pageManager_, FetchPage(sessionID, next));
    }
}

// ---- Records

bool TQLMDiskRecordManager::SlotUsed(const TQLMPage& page, int32_t slot) const {
    // A clear bit marks a used slot, because InsertIntoSlot starts a page with every bit set.
    // Slots outside 0 to recordsPerPage_ never count as used.
    return slot >= 0 && slot < recordsPerPage_ &&
           ((page.GetData()[slot / 8] >> (slot % 8)) & 1) == 0;
}

// Error for a record that would reach past the page's data, with the offset and size that did not
// fit.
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

// Copies one slot's stored row out of a page, after checking that the slot is used and lies within
// the data area.
void TQLMDiskRecordManager::CopyRecordOut(const TQLMPage& page, const TQLMRecordID& recordID,
                                          uint8_t* buffer) const {
    const int32_t slot = recordID.PageItemNo;
    if (!SlotUsed(page, slot))
        RaiseDeletedRecord(recordID);
    // Example: a 5-byte bitmap and 100-byte records put slot 3 at offset 305.
    const int32_t offset = BitmapSize() + slot * diskRecordSize_;
    if (offset + diskRecordSize_ > DataSize())
        throw SlotError(10526, offset, recordID.PageNo, page.NextPageNo());
    std::memcpy(buffer, page.GetData() + offset, static_cast<size_t>(diskRecordSize_));
}

// Reads one stored row into `buffer`. Returns the kept copy's stamp when the row came from a kept
// copy, and null when it came from the page file; chained records always take the latter path.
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
            if (inMove_)
                pageCheckedInMove_ = recordID.PageNo;
            CopyRecordOut(*kept, recordID, buffer);
            return &place.Stamp();
        }
    }
    // No kept copy holds: the row comes from the cache or a stored image.
    ReadStoredRecord(sessionID, recordID, buffer);
    return nullptr;
}

void TQLMDiskRecordManager::ReadStoredRecord(int32_t sessionID, const TQLMRecordID& recordID,
                                             uint8_t* buffer) {
    // A slot row is read under the page manager's lock from the stored image or a fetched page,
    // without a kept copy.
    if (!chainMode_) {
        std::optional<TQLMPageHold> hold;
        // A page image read in place stays as it is until the record is
        // copied out of it.
        TQLMPageManagerLock locked(*pageManager_);
        CopyRecordOut(RecordPageForRead(sessionID, recordID.PageNo, hold, true, false), recordID,
                      buffer);
        if (hold)
            hold->Release();
        return;
    }
    // A chained record is read page by page; every page holds a full data area except the last
    // (next page -1), which holds the rest. Example: 9,000 bytes over a data area of 4,000 read
    // 4,000, 4,000, then 1,000.
    int32_t pageNo = recordID.PageNo;
    int32_t read = 0;
    while (true) {
        TQLMPageHold page(*pageManager_, FetchPage(sessionID, pageNo));
        CheckRecordPage(*page.Get());
        const int32_t next = page->NextPageNo();
        const int32_t part = next == -1 ? diskRecordSize_ - read : DataSize();
        // A chain that is longer or shorter than the record shows up here as a part out of range
        // (10524).
        if (part < 0 || read + part > diskRecordSize_ || part > DataSize())
            throw SlotError(10524, read, pageNo, next);
        std::memcpy(buffer + read, page->GetData(), static_cast<size_t>(part));
        read += part;
        page.Release();
        if (next == -1)
            return;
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
    // Gives the row page for a read, trying in turn the copy checked in this move, the kept copy
    // (when `tryKept`), the stored image (when `inPlace`) and a fetch held in `hold`.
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
    // A page from the image or the cache is checked for its type, then offered to the kept set.
    // Offer gives the kept copy or null.
    if (!kept) {
        CheckRecordPage(*read);
        kept = place.Offer(sessionID, *read);
    }
    if (inMove_)
        pageCheckedInMove_ = kept ? pageNo : -1;
    // Without a kept copy, the returned view or cached page is valid only while the caller keeps
    // the lock or the hold.
    return kept ? *kept : *read;
}

// Shows a stored page image through `view`, or returns null when the page manager has no image of
// the page.
const TQLMPage* TQLMDiskRecordManager::StoredPage(int32_t sessionID, int32_t pageNo,
                                                  std::unique_ptr<TQLMPage>& view) {
    const uint8_t* image = pageManager_->PeekStoredPage(sessionID, pageNo);
    if (!image)
        return nullptr;
    // The view is remade when the page size or data offset changed, so its data pointer matches
    // the image.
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

// Converts the memory record into diskRecord_ first (items are written then), then puts the stored
// row in a slot or a chain.
bool TQLMDiskRecordManager::InsertRecord(void* recordBuffer, TQLMRecordID& recordID,
                                         int32_t sessionID) {
    ToDiskRecord(sessionID, recordBuffer);
    if (chainMode_)
        InsertChain(sessionID, recordID);
    else
        InsertIntoSlot(sessionID, recordID);
    // The count comes from the maps, which the insert just changed.
    RecordCount = pageMaps_->GetRecordCount();
    return true;
}

// Puts diskRecord_ into the lowest free slot of a page the maps report with fewer than
// recordsPerPage_ records.
void TQLMDiskRecordManager::InsertIntoSlot(int32_t sessionID, TQLMRecordID& recordID) {
    TQLMPageWithRoom found =
        pageMaps_->FindPageWithRoom(sessionID, tpkRecords, static_cast<uint16_t>(recordsPerPage_));
    TQLMPageHold page(*pageManager_, found.Page);
    const bool fresh = found.Value == TQLMTablePageMapsManager::kNoPage;
    if (!fresh) {
        CheckRecordPage(*page.Get());
        // The map value is the page's record count, so a full page here means the maps are
        // damaged.
        if (found.Value >= recordsPerPage_)
            throw EQLMException::CreateFmt(10529,
                                           "Error - invalid page record count. TableName = '%s', "
                                           "PageRecordCount = %d, RecordsPerPage = %d",
                                           {table_->GetTableName(), found.Value, recordsPerPage_});
    }
    page->Dirty = true;
    uint8_t* data = page->GetData();
    // A new page starts with all slots free (all bits set).
    if (fresh)
        std::memset(data, 0xFF, static_cast<size_t>(BitmapSize()));
    MarkTablePage(*page.Get(), PageTypeIDTableRows, table_->GetTableID());
    // The first set bit of the slot bitmap is the lowest free slot; bits
    // past the last slot may be set too.
    int32_t slot = recordsPerPage_;
    // Example: a first bitmap byte of 11111000 gives slot 3. Bits past the last slot may be set,
    // so min caps the result at recordsPerPage_.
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
    data[slot / 8] = static_cast<uint8_t>(data[slot / 8] & ~(1u << (slot % 8)));
    std::memcpy(data + offset, diskRecord_.Bytes(), static_cast<size_t>(diskRecordSize_));
    // The page's record count goes up by one: 1 for a fresh page.
    pageMaps_->SetFoundPageValue(sessionID, found, false,
                                 fresh ? 1 : static_cast<uint16_t>(found.Value + 1));
    recordID = TQLMRecordID{page->PageNo, static_cast<uint16_t>(slot)};
    page.Release();
}

// Writes diskRecord_ over a chain of new pages. The first page counts one record in the maps; the
// continuation pages, allocated as tpkRecordPart, count none.
void TQLMDiskRecordManager::InsertChain(int32_t sessionID, TQLMRecordID& recordID) {
    const int32_t dataSize = DataSize();
    std::optional<TQLMPageHold> hold;
    hold.emplace(*pageManager_, pageMaps_->AllocateTablePage(sessionID, tpkRecords));
    const int32_t firstPageNo = hold->Get()->PageNo;
    int32_t written = 0;
    while (true) {
        TQLMPage& page = *hold->Get();
        MarkTablePage(page, PageTypeIDTableRows, table_->GetTableID());
        // Each page takes a full data area until the last, which takes the rest.
        const int32_t part = std::min(dataSize, diskRecordSize_ - written);
        std::memcpy(page.GetData(), diskRecord_.Bytes() + written, static_cast<size_t>(part));
        written += part;
        page.Dirty = true;
        const bool first = page.PageNo == firstPageNo;
        pageMaps_->SetPageValue(sessionID, page.PageNo, !first, first ? 1 : 0);
        if (written >= diskRecordSize_)
            break;
        TQLMPage* next = pageMaps_->AllocateTablePage(sessionID, tpkRecordPart);
        page.SetNextPageNo(next->PageNo);
        HoldNext(hold, *pageManager_, next);
    }
    hold->Release();
    recordID = TQLMRecordID{firstPageNo, 0};
}

// An update with every column loaded.
bool TQLMDiskRecordManager::UpdateRecord(void* recordBuffer, const TQLMRecordID& recordID,
                                         int32_t sessionID) {
    return UpdateRecordKeeping(recordBuffer, recordID, sessionID, nullptr);
}

// Replaces a stored row. For out-of-row columns the stored row is read first, so its items can be
// kept or deleted before the new row is built.
bool TQLMDiskRecordManager::UpdateRecordKeeping(void* recordBuffer, const TQLMRecordID& recordID,
                                                int32_t sessionID,
                                                const std::vector<uint8_t>* unread) {
    const bool outOfRow = Fields().HasBLOBOrStringFields;
    if (outOfRow) {
        // An update right after the row was read, with no page changed
        // since, finds the row's stored bytes still here.
        if (!HoldsReadRow(recordID, sessionID, true))
            ReadRecord(sessionID, recordID, diskRecord_.Bytes());
        // diskRecord_ is about to be rebuilt, so it no longer stands for the row as read.
        diskRecordOf_.reset();
        KeepOrDropOutOfRow(sessionID, static_cast<const uint8_t*>(recordBuffer), unread);
    }
    // keptStrings_ tells ToDiskRecord which stored items to carry over instead of writing them
    // again.
    ToDiskRecord(sessionID, recordBuffer, outOfRow ? &keptStrings_ : nullptr);
    if (chainMode_) {
        UpdateChain(sessionID, recordID);
        return true;
    }
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, recordID.PageNo));
    CheckRecordPage(*page.Get());
    const int32_t slot = recordID.PageItemNo;
    const int32_t offset = BitmapSize() + slot * diskRecordSize_;
    // The slot must lie within the page; a used slot is then overwritten in place.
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

// Decides, for each non-null stored out-of-row column, whether its item stays (recorded in
// keptStrings_, or a BLOB slot still referring to it) or is deleted before the new row is written.
void TQLMDiskRecordManager::KeepOrDropOutOfRow(int32_t sessionID, const uint8_t* memory,
                                               const std::vector<uint8_t>* unread) {
    const TQLMFieldDefs& fields = Fields();
    const uint8_t* stored = diskRecord_.Bytes();
    const int32_t count = fields.GetCount();
    // Only the entries set below carry a stored item into ToDiskRecord.
    keptStrings_.assign(static_cast<size_t>(count), TQLMRecordID());
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& field = *fields.FieldDefAt(i);
        // A column null in the stored row has no item to keep or delete.
        if (!IsOutOfRow(field) || IsNullBitSet(stored, i))
            continue;
        const bool memoryNull = IsNullBitSet(memory, i);
        // A column the row was read without stands for its stored value.
        const bool unloaded = memoryNull && unread != nullptr &&
                              static_cast<size_t>(i) < unread->size() &&
                              (*unread)[static_cast<size_t>(i)] != 0;
        // A BLOB whose slot still refers to the stored item keeps it;
        // one replaced by a new value, or made null, gives it up.
        const bool blobKept = IsBLOBBaseFieldType(field.DataType) && !memoryNull &&
                              !BlobSlotHoldsValue(memory + field.BufferOffset);
        // The memory slot still holds the stored reference, which SaveBlob copies over.
        if (blobKept)
            continue;
        // An unchanged string stays in its item: rewriting it would only
        // dirty (and journal) its item page.
        if (unloaded || (IsVarStringBaseFieldType(field.DataType) && !memoryNull &&
                         KeepsStoredString(sessionID, field, memory + field.BufferOffset))) {
            keptStrings_[static_cast<size_t>(i)] =
                GetBlobSlotReference(stored + field.StoredOffset);
            continue;
        }
        // Deleted now; ToDiskRecord then writes the new value, if any.
        DeleteOutOfRowValue(sessionID, field);
    }
}

// Overwrites a chained record's pages in order with the new diskRecord_.
void TQLMDiskRecordManager::UpdateChain(int32_t sessionID, const TQLMRecordID& recordID) {
    int32_t pageNo = recordID.PageNo;
    int32_t written = 0;
    while (written < diskRecordSize_) {
        // The chain ended before the record was written: it is shorter than the record.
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

// A delete that reads the row first, whatever diskRecord_ holds.
bool TQLMDiskRecordManager::DeleteRecord(const TQLMRecordID& recordID, int32_t sessionID) {
    return DeleteRecordWith(recordID, sessionID, false, nullptr, nullptr);
}

// A delete right after a read of the row, which may reuse the stored row that read left.
bool TQLMDiskRecordManager::DeleteReadRecord(const TQLMRecordID& recordID, int32_t sessionID) {
    return DeleteRecordWith(recordID, sessionID, true, nullptr, nullptr);
}

// As DeleteReadRecord, and the string columns flagged in `load` are loaded into the record buffer
// first.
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
    // While set, item page free bytes go through the map page held for this row (SetItemPageFree).
    deletingRow_ = true;
    struct TRowDone {
        TQLMDiskRecordManager& Rows;
        // On every way out the flag is cleared and the held map page dropped.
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
        if (&fields != columnReads_.Of || count != columnReads_.Count)
            MakeColumnReads(fields, count);
        // By place: a load below may make the column reads anew.
        for (size_t k = 0; k < columnReads_.OutOfRowColumns.size(); ++k) {
            const int32_t i = columnReads_.OutOfRowColumns[k];
            if (IsNullBitSet(diskRecord_.Bytes(), i))
                continue;
            const TQLMFieldDef& field = *fields.FieldDefAt(i);
            // Only string columns are loaded; BLOBs are deleted without a load.
            const bool loads = memory && load && static_cast<size_t>(i) < load->size() &&
                               (*load)[static_cast<size_t>(i)] != 0 &&
                               IsVarStringBaseFieldType(field.DataType);
            if (loads) {
                // A loaded string clears the column's null bit in the memory record.
                if (DeleteOutOfRowValue(sessionID, field, memory + field.BufferOffset)) {
                    SetNullBit(memory, i, false);
                    continue;
                }
                if (!RepairRead)
                    throw EQLMException::CreateFmt(
                        10519,
                        "Error loading record. TableName = %s, "
                        "SessionID = %d, PageNo = %d, ItemNo = %d",
                        {table_->GetTableName(), sessionID, recordID.PageNo, recordID.PageItemNo});
            }
            // Deletes without a load; after a failed load under RepairRead the column is simply
            // deleted.
            DeleteOutOfRowValue(sessionID, field);
        }
    }
    if (chainMode_)
        DeleteChain(sessionID, recordID);
    else
        DeleteFromSlot(sessionID, recordID);
    // Given back through Release here; the guard only drops it.
    ReleaseHeldMapPage();
    RecordCount = pageMaps_->GetRecordCount();
    return true;
}

// Frees a row's slot and lowers the page's record count in the map, releasing the page when that
// was its last record.
void TQLMDiskRecordManager::DeleteFromSlot(int32_t sessionID, const TQLMRecordID& recordID) {
    TQLMTableMapPage& mapPage = HeldMapPage(sessionID, recordID.PageNo, 10515);
    // The page's entry within the held map page.
    const uint16_t value = mapPage.Value(recordID.PageNo % pageMaps_->EntriesPerMapPage());
    // 0 (10539) or kNoPage (10540) means the maps list no records on the page.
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
    // The last record: the page leaves the maps and is freed instead of having its bit set.
    if (value == 1) {
        page.Release();
        pageMaps_->SetHeldPageValue(mapPage, recordID.PageNo, false,
                                    TQLMTablePageMapsManager::kNoPage);
        // The map page is given back before the record page is freed.
        ReleaseHeldMapPage();
        pageManager_->FreePageInSession(sessionID, recordID.PageNo);
        return;
    }
    uint8_t* data = page->GetData();
    // Setting the bit marks the slot free, as a fresh page's bitmap does.
    data[slot / 8] = static_cast<uint8_t>(data[slot / 8] | (1u << (slot % 8)));
    page->Dirty = true;
    page.Release();
    pageMaps_->SetHeldPageValue(mapPage, recordID.PageNo, false, static_cast<uint16_t>(value - 1));
}

// Frees a chained record's pages, after checking that the maps count one record on its first page.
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
        // Example: a 9,000-byte record over a data area of 4,000 may walk 3 pages; on a fourth
        // link walked is 12,000 and the delete stops.
        if (walked > diskRecordSize_)
            throw EQLMException::CreateFmt(10542,
                                           "Error deleting record - record chain is longer than "
                                           "the record. TableName = '%s', RecordID.PageNo = %d, "
                                           "PageNo = %d",
                                           {table_->GetTableName(), recordID.PageNo, pageNo});
        TQLMPage* fetched = nullptr;
        try {
            if (pageNo < 0)
                throw EQLMException::CreateFmt(10247, "Invalid PageNo = %d", {pageNo});
            fetched = FetchPage(sessionID, pageNo);
        } catch (const EQLMException&) {
            // Any failure to get a page becomes 10543, with the bytes walked so far.
            throw EQLMException::CreateFmt(
                10543,
                "Error deleting record - cannot remove page. TableName = '%s', RecordID.PageNo = "
                "%d, PageNo = %d, DataSize = %d, DiskRecordBufferSize = %d",
                {table_->GetTableName(), recordID.PageNo, pageNo, walked, diskRecordSize_});
        }
        TQLMPageHold page(*pageManager_, fetched);
        CheckRecordPage(*page.Get());
        const int32_t next = page->NextPageNo();
        page.Release();
        // The last argument is false only for the first page, as InsertChain set it.
        pageMaps_->RemovePage(sessionID, pageNo, pageNo != recordID.PageNo);
        walked += DataSize();
        pageManager_->FreePageInSession(sessionID, pageNo);
        if (next == -1)
            return;
        pageNo = next;
    }
}

// Whether a record ID names a live record, told by the maps and, for slot records, by the page's
// bitmap.
bool TQLMDiskRecordManager::RecordExists(const TQLMRecordID& recordID, int32_t sessionID) {
    if (GetRecordCount() == 0)
        return false;
    const TQLMPageMapEntry entry = pageMaps_->GetPageEntry(sessionID, recordID.PageNo);
    // Continuation pages of a chain are kept as tpkRecordPart, so they never match here.
    if (entry.Kind != tpkRecords)
        return false;
    // A chained record is always item 0 of a first page that counts one record.
    if (chainMode_)
        return entry.Value == 1 && recordID.PageItemNo == 0;
    if (entry.Value == 0 || entry.Value == TQLMTablePageMapsManager::kNoPage)
        return false;
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, recordID.PageNo));
    const bool used = SlotUsed(*page.Get(), recordID.PageItemNo);
    page.Release();
    return used;
}

// ---- Navigation and record numbers

int32_t TQLMDiskRecordManager::UsedSlotFrom(int32_t sessionID, int32_t pageNo, int32_t from,
                                            bool up) {
    // Finds the nearest used slot from `from` in the given direction, or -1.
    std::optional<TQLMPageHold> hold;
    const TQLMPage& page = RecordPageForRead(sessionID, pageNo, hold);
    // Clamped so the walk starts at most one step outside the slots. Example: from 5 going up with
    // 5 and 6 free and 7 used gives 7.
    int32_t slot = std::clamp(from, -1, recordsPerPage_);
    while (slot >= 0 && slot < recordsPerPage_ && !SlotUsed(page, slot))
        slot += up ? 1 : -1;
    if (hold)
        hold->Release();
    return slot >= 0 && slot < recordsPerPage_ ? slot : -1;
}

namespace {

// Marks the run of one move, on every way out.
class TMoveScope {
public:
    // Sets inMove_ and forgets the page checked last, on entry and on exit, so no kept copy
    // checked in one move is trusted in the next.
    TMoveScope(bool& inMove, int32_t& checked) : inMove_(inMove), checked_(checked) {
        inMove_ = true;
        checked_ = -1;
    }
    ~TMoveScope() {
        inMove_ = false;
        checked_ = -1;
    }
    TMoveScope(const TMoveScope&) = delete;
    TMoveScope& operator=(const TMoveScope&) = delete;

private:
    bool& inMove_;
    int32_t& checked_;
};

} // namespace

// One move, with the page checks of the move shared only within it.
void TQLMDiskRecordManager::Navigate(TQLMNavigationRequest& request) {
    TMoveScope move(inMove_, pageCheckedInMove_);
    NavigateStep(request);
}

// Moves repeatedly, calling `visit` after each found record, until a move finds none or `visit`
// returns false. Rows may be filtered on their stored bytes when the requested row tests can be
// planned.
void TQLMDiskRecordManager::NavigateRun(TQLMNavigationRequest& request,
                                        const std::function<bool()>& visit) {
    TMoveScope move(inMove_, pageCheckedInMove_);
    // Row tests need slot pages and next or prior moves, and the shortcut must be on and the tests
    // must plan against the stored layout.
    const bool tested = request.RowTests != nullptr && !chainMode_ &&
                        (request.Mode == nmNext || request.Mode == nmPrior) &&
                        QLMShortcuts::On(QLMShortcuts::TShortcut::StoredRowTests) &&
                        rowTest_.Plan(*request.RowTests, Fields(), diskRecordSize_);
    // Tells the caller the rows found have passed the tests.
    request.RowsTested = tested;
    // Each move reads as the table's cursor asked when the run began, also
    // after a visit that moved another cursor of the table.
    const bool repair = RepairRead;
    for (;;) {
        // RepairRead and inMove_ are set again each round: a visit may have changed them.
        RepairRead = repair;
        inMove_ = true;
        if (tested)
            NavigateTested(request);
        else
            NavigateStep(request);
        if (request.Result != nrFound || !visit())
            return;
        // After the first found record each move goes on from it, not from an end.
        request.FromStart = 0;
        request.FromEnd = 0;
    }
}

// Runs one move and loads the record found unless the request wants only a position.
void TQLMDiskRecordManager::NavigateStep(TQLMNavigationRequest& request) {
    try {
        if (request.FromStart)
            NavigateFirst(request);
        else if (request.FromEnd)
            NavigateLast(request);
        else if (request.Mode == nmCurrent)
            request.Result = nrFound; // the read of a record an index step reached
        else
            NavigateRelative(request);
    } catch (const EQLMException&) {
        // The error is turned into a result, so a move never raises.
        request.Result = nrNotApplicable; // a page of the move could not be had
    }
    if (request.Result == nrFound && !request.PositionOnly)
        LoadNavigatedRecord(request);
}

// Makes a filtered move; no record is loaded here.
void TQLMDiskRecordManager::NavigateTested(TQLMNavigationRequest& request) {
    try {
        MoveToPassingRow(request);
    } catch (const EQLMException&) {
        request.Result = nrNotApplicable; // a page of the move could not be had
    }
}

// The moves NavigateFirst, NavigateLast and NavigateRelative make, going on
// over the pages whose rows the tests refuse. Every slot below the records
// per page lies within the page's data, so a row skipped unread is no row
// whose read would fail.
void TQLMDiskRecordManager::MoveToPassingRow(TQLMNavigationRequest& request) {
    // Moves to the next or prior row that passes rowTest_, reading each row's stored bytes in the
    // page without loading it.
    const bool up = request.Mode == nmNext;
    const int32_t sessionID = request.SessionID;
    const bool start = request.FromStart != 0;
    bool fresh = start || request.FromEnd != 0;
    int32_t pageNo = request.RecordID.PageNo;
    int32_t from = request.RecordID.PageItemNo + (up ? 1 : -1);
    if (fresh) {
        // Moving prior from the start gives BOF at once; moving next from the end gives EOF.
        if (start != up) {
            request.Result = start ? nrBOF : nrEOF;
            return;
        }
        pageNo =
            start ? pageMaps_->GetFirstDataPage(sessionID) : pageMaps_->GetLastDataPage(sessionID);
        // A fresh page is searched from its first slot going up, or its last going down.
        from = up ? 0 : recordsPerPage_ - 1;
    }
    while (pageNo >= 0) {
        bool used = false;
        const int32_t slot = PassingSlotFrom(sessionID, pageNo, from, up, used);
        if (slot >= 0) {
            request.RecordID = TQLMRecordID{pageNo, static_cast<uint16_t>(slot)};
            request.Result = nrFound;
            (start ? request.FromStart : request.FromEnd) = 0;
            return;
        }
        // A page the map lists with rows that has none is damaged.
        if (fresh && !used) {
            request.Result = nrNotApplicable;
            return;
        }
        // Every further page counts as fresh, so a listed page with no used slot stops the move as
        // damage.
        pageNo = up ? pageMaps_->GetNextDataPage(sessionID, pageNo)
                    : pageMaps_->GetPriorDataPage(sessionID, pageNo);
        from = up ? 0 : recordsPerPage_ - 1;
        fresh = true;
    }
    request.Result = up ? nrEOF : nrBOF;
}

// Returns the first used slot from `from` whose stored row passes the tests, or -1. `used` reports
// whether any used slot was seen.
int32_t TQLMDiskRecordManager::PassingSlotFrom(int32_t sessionID, int32_t pageNo, int32_t from,
                                               bool up, bool& used) {
    std::optional<TQLMPageHold> hold;
    const TQLMPage& page = RecordPageForRead(sessionID, pageNo, hold);
    const uint8_t* data = page.GetData();
    const uint8_t* rows = data + BitmapSize();
    const int32_t step = up ? 1 : -1;
    int32_t found = -1;
    for (int32_t slot = std::clamp(from, -1, recordsPerPage_); slot >= 0 && slot < recordsPerPage_;
         slot += step) {
        const auto bit = static_cast<uint32_t>(slot);
        if ((data[bit / 8] >> (bit % 8)) & 1)
            continue; // free
        used = true;
        // The test reads the row in place in the page; no copy is made.
        if (rowTest_.Passes(rows + static_cast<ptrdiff_t>(slot) * diskRecordSize_)) {
            found = slot;
            break;
        }
    }
    if (hold)
        hold->Release();
    return found;
}

// Answers with the record at `slot` of `pageNo` (item 0 of a chain) or with
// `none` when the page has no record.
void TQLMDiskRecordManager::AnswerOnPage(TQLMNavigationRequest& request, int32_t pageNo, bool up) {
    // A chained record is always slot 0 of its first page.
    const int32_t slot =
        chainMode_ ? 0 : UsedSlotFrom(request.SessionID, pageNo, up ? 0 : recordsPerPage_ - 1, up);
    if (slot < 0) {
        request.Result = nrNotApplicable;
        return;
    }
    request.RecordID = TQLMRecordID{pageNo, static_cast<uint16_t>(slot)};
    request.Result = nrFound;
}

// Reached with FromStart: only a move forward can find the first record; prior gives BOF.
void TQLMDiskRecordManager::NavigateFirst(TQLMNavigationRequest& request) {
    if (request.Mode != nmNext) {
        request.Result = request.Mode == nmPrior ? nrBOF : nrNotApplicable;
        return;
    }
    const int32_t pageNo = pageMaps_->GetFirstDataPage(request.SessionID);
    if (pageNo < 0) {
        request.Result = nrEOF;
        return;
    }
    AnswerOnPage(request, pageNo, true);
    // The start is consumed only when a record was found.
    if (request.Result == nrFound)
        request.FromStart = 0;
}

// Reached with FromEnd: only a move back can find the last record; next gives EOF.
void TQLMDiskRecordManager::NavigateLast(TQLMNavigationRequest& request) {
    if (request.Mode != nmPrior) {
        request.Result = request.Mode == nmNext ? nrEOF : nrNotApplicable;
        return;
    }
    const int32_t pageNo = pageMaps_->GetLastDataPage(request.SessionID);
    if (pageNo < 0) {
        request.Result = nrBOF;
        return;
    }
    AnswerOnPage(request, pageNo, false);
    if (request.Result == nrFound)
        request.FromEnd = 0;
}

// Moves one record on from request.RecordID: first within its page, then on to the next or prior
// data page.
void TQLMDiskRecordManager::NavigateRelative(TQLMNavigationRequest& request) {
    const int32_t sessionID = request.SessionID;
    const TQLMRecordID from = request.RecordID;
    if (request.Mode == nmCurrent) {
        request.Result = nrFound;
        return;
    }
    if (request.Mode != nmNext && request.Mode != nmPrior) {
        request.Result = nrNotApplicable;
        return;
    }
    const bool up = request.Mode == nmNext;
    // Slot pages are searched from the neighbouring slot; a chained record is alone on its pages.
    if (!chainMode_) {
        const int32_t slot =
            UsedSlotFrom(sessionID, from.PageNo, from.PageItemNo + (up ? 1 : -1), up);
        if (slot >= 0) {
            request.RecordID = TQLMRecordID{from.PageNo, static_cast<uint16_t>(slot)};
            request.Result = nrFound;
            return;
        }
    }
    const int32_t pageNo = up ? pageMaps_->GetNextDataPage(sessionID, from.PageNo)
                              : pageMaps_->GetPriorDataPage(sessionID, from.PageNo);
    if (pageNo < 0) {
        request.Result = up ? nrEOF : nrBOF;
        return;
    }
    AnswerOnPage(request, pageNo, up);
}

// Whether diskRecord_ still holds the stored row of this record and session. With `unchanged`, the
// stamp taken at the read must also equal the page manager's stamp now.
bool TQLMDiskRecordManager::HoldsReadRow(const TQLMRecordID& recordID, int32_t sessionID,
                                         bool unchanged) {
    // With the shortcut off, the row is always read again.
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::LastRowRead))
        return false;
    if (!diskRecordOf_ || !(diskRecordOf_->RecordID == recordID) ||
        diskRecordOf_->SessionID != sessionID)
        return false;
    // A delete needs only the references, which the read left in place.
    if (!unchanged)
        return true;
    TQLMPageManager::TStamp now;
    return diskRecordOf_->Stamped && pageManager_->TakeStamp(now) && now == diskRecordOf_->Stamp;
}

// Reads the found record into the request's buffer. With out-of-row columns the stored row goes
// through diskRecord_, and the read is recorded for a following update or delete.
void TQLMDiskRecordManager::LoadNavigatedRecord(TQLMNavigationRequest& request) {
    // Cleared first, so a read that fails leaves no claim on diskRecord_.
    diskRecordOf_.reset();
    if (!request.RecordBuffer)
        return;
    // The stamp an index step found to hold just before, holding the page
    // manager's critical section from then until this read ends (the step
    // hands it on only then).
    TQLMPageManager::TStamp stepStamp;
    const TQLMPageManager::TStamp* now = nullptr;
    // The index step's stamp counts only when it was taken of this page manager.
    if (request.StampOf != nullptr && request.StampOf == pageManager_) {
        stepStamp = {request.StampChanges, request.StampCounter};
        now = &stepStamp;
    }
    const bool outOfRow = Fields().HasBLOBOrStringFields;
    try {
        if (outOfRow) {
            const TQLMPageManager::TStamp* copyStamp =
                ReadRecord(request.SessionID, request.RecordID, diskRecord_.Bytes(), now);
            TReadRow read;
            read.RecordID = request.RecordID;
            read.SessionID = request.SessionID;
            // A row copied out of the kept page is that page as of the copy's
            // stamp: no second stamp is needed to tell later whether it holds.
            if (copyStamp != nullptr) {
                read.Stamp = *copyStamp;
                read.Stamped = true;
            } else if (!request.ForDelete) {
                read.Stamped = pageManager_->TakeStamp(read.Stamp);
            }
            diskRecordOf_ = read;
            FromDiskRecord(request.SessionID, request.RecordBuffer, request.UnreadColumns);
        } else {
            // Without out-of-row columns the stored bytes go straight into the caller's buffer.
            ReadRecord(request.SessionID, request.RecordID,
                       static_cast<uint8_t*>(request.RecordBuffer), now);
        }
    } catch (const EQLMException&) {
        // Every failure to load becomes 10519 with out-of-row columns, 10518 without.
        RaiseLoadError(request, outOfRow ? 10519 : 10518);
    }
}

// Raises a load error naming the table, session and the record the move reached.
void TQLMDiskRecordManager::RaiseLoadError(const TQLMNavigationRequest& request,
                                           int32_t code) const {
    throw EQLMException::CreateFmt(
        code, "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d",
        {table_->GetTableName(), request.SessionID, request.RecordID.PageNo,
         request.RecordID.PageItemNo});
}

// Counts the records on the pages before the record's page, plus one; the slots before it on its
// own page are not counted.
int64_t TQLMDiskRecordManager::GetRecNo(const TQLMRecordID& recordID, int32_t sessionID) {
    return pageMaps_->CountRecordsBeforePage(sessionID, recordID) + 1;
}

// The record's number counting from 1: the records before its page, then the used slots of its
// page up to and including the record's slot.
int64_t TQLMDiskRecordManager::GetRecordNumber(const TQLMRecordID& recordID, int32_t sessionID) {
    const int64_t before = pageMaps_->CountRecordsBeforePage(sessionID, recordID);
    if (before == -1 || chainMode_)
        return before == -1 ? -1 : before + 1;
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, recordID.PageNo));
    CheckRecordPage(*page.Get());
    int64_t number = before;
    // Example: 120 records before the page and used slots 0, 2 and 5, with the record in slot 5,
    // give 123.
    for (int32_t slot = 0; slot < recordsPerPage_; ++slot) {
        if (!SlotUsed(*page.Get(), slot))
            continue;
        ++number;
        if (slot >= recordID.PageItemNo)
            break;
    }
    page.Release();
    return number;
}

// Finds the record with number `n` (from 1): the maps give the page and the record's place among
// the page's records; the slots are then walked to that used slot.
void TQLMDiskRecordManager::LocateRecordNumber(int32_t sessionID, TQLMRecordID& recordID,
                                               int64_t n) {
    int32_t pageNo = -1;
    uint16_t ordinal = 0;
    pageMaps_->LocateRecordNumber(sessionID, n - 1, pageNo, ordinal);
    recordID = TQLMRecordID{pageNo, ordinal};
    if (pageNo == -1 || chainMode_)
        return;
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, pageNo));
    CheckRecordPage(*page.Get());
    int32_t seen = 0;
    // Stays -1 when the page holds fewer used slots than the ordinal.
    recordID.PageNo = -1;
    for (int32_t slot = 0; slot < recordsPerPage_; ++slot) {
        // Example: ordinal 2 with used slots 0, 3, 4 and 9 gives slot 4.
        if (SlotUsed(*page.Get(), slot) && seen++ == ordinal) {
            recordID = TQLMRecordID{pageNo, static_cast<uint16_t>(slot)};
            break;
        }
    }
    page.Release();
}

// Refreshes the cached RecordCount from the maps.
int64_t TQLMDiskRecordManager::GetRecordCount() {
    RecordCount = pageMaps_->GetRecordCount();
    return RecordCount;
}

void TQLMDiskRecordManager::EmptyTable(int32_t sessionID) {
    // The row read last no longer exists, so diskRecord_ stops standing for it.
    diskRecordOf_.reset();
    pageMaps_->FreeAllPages(sessionID);
    RecordCount = 0;
}
