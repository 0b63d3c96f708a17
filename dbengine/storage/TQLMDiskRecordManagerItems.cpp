// The disk record manager's items: string and BLOB values on small and
// large item pages.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMDiskRecordHelpers.h"
#include "dbengine/storage/TQLMDiskRecordManager.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "dbengine/storage/TQLMTableMapPage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint16_t kMaxItemCount = 0x3FFF;

EQLMException ItemPageError(const std::string& tableName, int32_t pageNo, int32_t count) {
    return EQLMException::CreateFmt(
        10521, "Error - invalid item page. TableName = '%s', PageNo = %d, ItemCount = %d",
        {tableName, pageNo, count});
}

// Where one item of a small item page lies, after the checks of the map
// (10521 for a map or items that do not fit the data area), in one pass. Size -1 when no entry has
// the number.
struct TItemPlace {
    int32_t Offset = 0;
    int32_t Size = -1;
};

// The first entry of an item page's map with the item's number (Index -1
// for none), the sizes of the entries before it, and of all entries.
struct TMapScan {
    int32_t Index = -1;
    int32_t Before = 0;
    int32_t Total = 0;
};

TMapScan ScanItemMap(const uint8_t* map, int32_t count, uint16_t itemNo);

// The sizes of all entries of an items map summed, and whether the entries
// carry the numbers 0, 1, 2... in map order.
struct TMapSizes {
    int32_t Total = 0;
    bool Numbered = true;
};

TMapSizes SumItemMap(const uint8_t* map, int32_t count);

TItemPlace LocateItem(const TQLMPage& page, uint16_t itemNo, int32_t emptyCode,
                      const std::string& tableName) {
    const int32_t dataSize = page.GetDataSize();
    const uint8_t* data = page.GetData();
    const uint16_t count = GetLE<uint16_t>(data + dataSize - 2);
    if (count == 0)
        throw EQLMException::CreateFmt(emptyCode, "Invalid item count - ItemCount = %d", {count});
    const int32_t mapStart = dataSize - 2 - 4 * count;
    auto invalid = [&] {
        return EQLMException::CreateFmt(
            10521, "Error - invalid item page. TableName = '%s', PageNo = %d, ItemCount = %d",
            {tableName, page.PageNo, count});
    };
    if (count > kMaxItemCount || mapStart < 0)
        throw invalid();
    // The scan a delete makes: reads after deletes on the page, whose
    // places are not kept, pass the whole map.
    const TMapScan scan = ScanItemMap(data + mapStart, count, itemNo);
    if (scan.Total > mapStart)
        throw invalid();
    if (scan.Index < 0)
        return TItemPlace{};
    return {scan.Before, GetLE<uint16_t>(data + mapStart + 4 * scan.Index + 2)};
}

// The lowest item number that no entry of an items map of `count` entries
// carries; one of 0 to count is free.
uint16_t LowestFreeItemNo(const uint8_t* map, uint16_t count) {
    std::array<uint64_t, kMaxItemCount / 64 + 1> taken;
    std::fill_n(taken.begin(), count / 64 + 1, uint64_t{0});
    for (int32_t i = 0; i < count; ++i) {
        const auto itemNo = GetLE<uint16_t>(map + 4 * i);
        if (itemNo <= count)
            taken[itemNo / 64] |= uint64_t{1} << (itemNo % 64);
    }
    int32_t word = 0;
    while (taken[word] == ~uint64_t{0})
        ++word;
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
    const uint16_t count = GetLE<uint16_t>(data + dataSize - 2);
    if (count == 0)
        throw EQLMException::CreateFmt(10535, "Invalid item count - ItemCount = %d", {count});
    const int32_t mapStart = dataSize - 2 - 4 * count;
    if (count > kMaxItemCount || mapStart < 0)
        throw ItemPageError(tableName, page.PageNo, count);
    // A page that only ever had items added numbers them 0, 1, 2... in map
    // order: then the next number is the count.
    const TMapSizes sizes = SumItemMap(data + mapStart, count);
    const int32_t usedBytes = sizes.Total;
    const bool numbered = sizes.Numbered;
    const int32_t freeBytes = mapStart - usedBytes;
    if (freeBytes < 0)
        throw ItemPageError(tableName, page.PageNo, count);
    // The map's free bytes decide where the item goes; the page itself must
    // have the room too.
    if (freeBytes < itemSize + 4 || count >= kMaxItemCount)
        throw ItemPageError(tableName, page.PageNo, count);
    const uint16_t itemNo = numbered ? count : LowestFreeItemNo(data + mapStart, count);
    std::memmove(data + mapStart - 4, data + mapStart, 4 * static_cast<size_t>(count));
    PutLE<uint16_t>(data + dataSize - 6, itemNo);
    PutLE<uint16_t>(data + dataSize - 4, static_cast<uint16_t>(itemSize));
    PutLE<uint16_t>(data + dataSize - 2, static_cast<uint16_t>(count + 1));
    return {usedBytes, itemNo, freeBytes - itemSize - 4};
}

} // namespace

TQLMRecordID TQLMDiskRecordManager::WriteItem(int32_t sessionID, const TQLMItemHeader& header,
                                              bool isString, const uint8_t* data) {
    const uint8_t kind = isString ? tpkStrings : tpkBLOBs;
    if (header.StoredSize + kItemHeaderSize < DataSize() - 6)
        return WriteSmallItem(sessionID, header, kind, data);
    return WriteLargeItem(sessionID, header, kind, data);
}

TQLMRecordID TQLMDiskRecordManager::WriteSmallItem(int32_t sessionID, const TQLMItemHeader& header,
                                                   uint8_t kind, const uint8_t* data) {
    const int32_t dataSize = DataSize();
    const auto itemSize = static_cast<int32_t>(kItemHeaderSize + header.StoredSize);
    TQLMPageWithRoom found =
        pageMaps_->FindPageWithRoom(sessionID, kind, static_cast<uint16_t>(itemSize + 4));
    TQLMPageHold page(*pageManager_, found.Page);
    TNewItem item{0, 0, dataSize - 2 - 4 - itemSize};
    if (found.Value == TQLMTablePageMapsManager::kNoPage) {
        MarkTablePage(*page.Get(), PageTypeIDTableDataSmall, table_->GetTableID());
        uint8_t* end = page->GetData() + dataSize;
        PutLE<uint16_t>(end - 6, 0);
        PutLE<uint16_t>(end - 4, static_cast<uint16_t>(itemSize));
        PutLE<uint16_t>(end - 2, 1);
    } else {
        if (page->PageType() != PageTypeIDTableDataSmall)
            throw EQLMException::CreateFmt(
                10536, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                {page->PageType(), table_->GetTableName(), page->PageNo});
        item = AppendToItemMap(*page.Get(), itemSize, table_->GetTableName());
    }
    uint8_t* at = page->GetData() + item.Offset;
    std::memcpy(at, &header, kItemHeaderSize);
    if (header.StoredSize > 0)
        std::memcpy(at + kItemHeaderSize, data, static_cast<size_t>(header.StoredSize));
    page->Dirty = true;
    pageMaps_->SetFoundPageValue(sessionID, found, true, static_cast<uint16_t>(item.FreeAfter));
    const TQLMRecordID reference{page->PageNo, item.ItemNo};
    page.Release();
    return reference;
}

TQLMRecordID TQLMDiskRecordManager::WriteLargeItem(int32_t sessionID, const TQLMItemHeader& header,
                                                   uint8_t kind, const uint8_t* data) {
    const int32_t dataSize = DataSize();
    std::optional<TQLMPageHold> hold;
    hold.emplace(*pageManager_, pageMaps_->AllocateTablePage(sessionID, kind));
    const TQLMRecordID reference{hold->Get()->PageNo, 0};
    int64_t written = 0;
    for (bool first = true;; first = false) {
        TQLMPage& page = *hold->Get();
        MarkTablePage(page, PageTypeIDTableDataLarge, table_->GetTableID());
        uint8_t* at = page.GetData();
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
        pageMaps_->SetPageValue(sessionID, page.PageNo, true, 0);
        if (written >= header.StoredSize)
            break;
        TQLMPage* next = pageMaps_->AllocateTablePage(sessionID, kind);
        page.SetNextPageNo(next->PageNo);
        HoldNext(hold, *pageManager_, next);
    }
    hold->Release();
    return reference;
}

void TQLMDiskRecordManager::CheckItemPageNo(const TQLMRecordID& reference) {
    if (reference.PageNo < 0 || (RepairRead && reference.PageNo >= pageManager_->GetPageCount()))
        throw EQLMException::CreateFmt(10248, "Invalid PageNo = %d", {reference.PageNo});
}

void TQLMDiskRecordManager::ReadItem(int32_t sessionID, const TQLMRecordID& reference,
                                     int64_t& dataSize, TQLMMemoryBlock& buffer,
                                     TQLMItemHeader& header) {
    CheckItemPageNo(reference);
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, reference.PageNo));
    ReadFetchedItem(sessionID, page, reference, dataSize, buffer, header, nullptr);
}

// Values read one a row mostly lie on the item page of the row before: the
// kept copy of that page serves them as it serves a row's strings
// (LoadOutOfRowValue), found to hold under the stamp of now. A copy pays
// where many values share a page: after a value too large for that, the
// next one is fetched as ReadItem fetches it.
const uint8_t* TQLMDiskRecordManager::ReadItemBytes(int32_t sessionID,
                                                    const TQLMRecordID& reference,
                                                    int64_t& dataSize, TQLMMemoryBlock& buffer,
                                                    TQLMItemHeader& header) {
    CheckItemPageNo(reference);
    TQLMKeptPage* place = nullptr;
    if (keepsValuePages_) {
        place = &keptItemPages_->For(reference.PageNo);
        if (const TQLMPage* kept = place->Find(sessionID, reference.PageNo);
            kept && kept->PageType() == PageTypeIDTableDataSmall) {
            const TQLMItemPlaces::TVouch vouch{sessionID, place->Stamp()};
            const uint8_t* data = SmallItemData(sessionID, *kept, reference, header, &vouch);
            dataSize = header.StoredSize;
            return data;
        }
    }
    TQLMPageHold page(*pageManager_, FetchPage(sessionID, reference.PageNo));
    ReadFetchedItem(sessionID, page, reference, dataSize, buffer, header, &place);
    return buffer.Bytes();
}

void TQLMDiskRecordManager::ReadFetchedItem(int32_t sessionID, TQLMPageHold& page,
                                            const TQLMRecordID& reference, int64_t& dataSize,
                                            TQLMMemoryBlock& buffer, TQLMItemHeader& header,
                                            TQLMKeptPage** keep) {
    const int16_t type = page->PageType();
    if (type == PageTypeIDTableDataLarge) {
        if (keep)
            keepsValuePages_ = false;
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
    if (keep) {
        keepsValuePages_ = dataSize <= DataSize() / kValuesPerKeptPage;
        if (keepsValuePages_) {
            if (!*keep)
                *keep = &keptItemPages_->For(reference.PageNo);
            keptItemPages_->Offer(**keep, sessionID, *page.Get());
        }
    }
    if (dataSize > 0) {
        if (!buffer || buffer.Size() < dataSize)
            buffer = TQLMMemoryBlock(static_cast<int32_t>(dataSize));
        std::memcpy(buffer.Bytes(), data, static_cast<size_t>(dataSize));
    }
    page.Release();
}

const uint8_t* TQLMDiskRecordManager::SmallItemData(int32_t sessionID, const TQLMPage& page,
                                                    const TQLMRecordID& reference,
                                                    TQLMItemHeader& header,
                                                    const TQLMItemPlaces::TVouch* vouch) {
    TItemPlace place;
    if (!itemPlaces_.Find(page, reference.PageItemNo, place.Offset, place.Size, vouch)) {
        place = LocateItem(page, reference.PageItemNo, 10537, table_->GetTableName());
        itemPlaces_.Seen(page, vouch);
    }
    return CheckedItemData(sessionID, page, reference, place.Offset, place.Size, header);
}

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
    if (place.Size < kItemHeaderSize || header.StoredSize != place.Size - kItemHeaderSize)
        throw EQLMException::CreateFmt(
            10538,
            "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, "
            "TableName = '%s', PageNo = %d",
            {place.Size - kItemHeaderSize, header.StoredSize, table_->GetTableName(),
             reference.PageNo});
    return at + kItemHeaderSize;
}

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
    int64_t read = std::min<int64_t>(pageDataSize - kItemHeaderSize, stored);
    if (read > 0)
        std::memcpy(buffer.Bytes(), first->GetData() + kItemHeaderSize, static_cast<size_t>(read));
    int32_t next = first->NextPageNo();
    while (read < stored && next != -1) {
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
    if (read != stored)
        throw sizeError(read, first->PageNo);
    dataSize = stored;
}

// A string a delete loads comes from the page its delete changes; one in a
// small item page is loaded by the pass that removes it (DeleteSmallItem).
void TQLMDiskRecordManager::LoadItemString(int32_t sessionID, const TQLMRecordID& reference,
                                           const TQLMFieldDef& field, uint8_t* slot) {
    TQLMItemHeader header;
    int64_t dataSize = 0;
    TQLMMemoryBlock data;
    ReadItem(sessionID, reference, dataSize, data, header);
    StoreString(field, reference, header, data.Bytes(), dataSize, slot);
}

bool TQLMDiskRecordManager::DeleteOutOfRowValue(int32_t sessionID, const TQLMFieldDef& field,
                                                uint8_t* into) {
    const TQLMRecordID reference = GetBlobSlotReference(diskRecord_.Bytes() + field.StoredOffset);
    TQLMPage* page = nullptr;
    if (into) {
        try {
            CheckItemPageNo(reference);
            page = FetchPage(sessionID, reference.PageNo);
            if (page->PageType() != PageTypeIDTableDataSmall)
                LoadItemString(sessionID, reference, field, into);
        } catch (const EQLMException&) {
            if (page) {
                TQLMPageHold release(*pageManager_, page);
            }
            return false;
        }
    } else {
        if (reference.PageNo < 0)
            throw EQLMException::CreateFmt(10248, "Invalid PageNo = %d", {reference.PageNo});
        page = FetchPage(sessionID, reference.PageNo);
    }
    const int16_t type = page->PageType();
    if (type == PageTypeIDTableDataSmall) {
        return DeleteSmallItem(sessionID, page, reference, field, into);
    } else if (type == PageTypeIDTableDataLarge) {
        DeleteLargeItem(sessionID, page);
    } else {
        TQLMPageHold release(*pageManager_, page);
        throw EQLMException::CreateFmt(
            10544, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
            {type, table_->GetTableName(), reference.PageNo});
    }
    return true;
}

namespace {

#if defined(__SSE2__)
int32_t SumLanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}
#endif

// Four entries a step where the processor can: a row's string delete scans
// a map of a hundred entries or more.
TMapScan ScanItemMap(const uint8_t* map, int32_t count, uint16_t itemNo) {
    TMapScan scan;
    int32_t i = 0;
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const __m128i number = _mm_set1_epi32(itemNo);
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    __m128i sums = _mm_setzero_si128();
    // Up to the entry, then the sizes alone, eight entries a step.
    for (; i + 4 <= count; i += 4) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 4 * i));
        const __m128i equal = _mm_cmpeq_epi32(_mm_and_si128(entries, lowHalf), number);
        if (const int hits = _mm_movemask_ps(_mm_castsi128_ps(equal))) {
            const int lane = __builtin_ctz(static_cast<unsigned>(hits));
            scan.Index = i + lane;
            scan.Before = SumLanes(sums);
            for (int k = 0; k < lane; ++k)
                scan.Before += static_cast<int32_t>(GetLE<uint32_t>(map + 4 * (i + k)) >> 16);
            sums = _mm_add_epi32(sums, _mm_srli_epi32(entries, 16));
            i += 4;
            break;
        }
        sums = _mm_add_epi32(sums, _mm_srli_epi32(entries, 16));
    }
    __m128i more = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const auto* at = reinterpret_cast<const __m128i*>(map + 4 * i);
        sums = _mm_add_epi32(sums, _mm_srli_epi32(_mm_loadu_si128(at), 16));
        more = _mm_add_epi32(more, _mm_srli_epi32(_mm_loadu_si128(at + 1), 16));
    }
    for (; i + 4 <= count; i += 4) {
        const auto* at = reinterpret_cast<const __m128i*>(map + 4 * i);
        sums = _mm_add_epi32(sums, _mm_srli_epi32(_mm_loadu_si128(at), 16));
    }
    scan.Total = SumLanes(_mm_add_epi32(sums, more));
#endif
    for (; i < count; ++i) {
        const auto entry = GetLE<uint32_t>(map + 4 * i);
        if (scan.Index < 0 && (entry & 0xFFFF) == itemNo) {
            scan.Index = i;
            scan.Before = scan.Total;
        }
        scan.Total += static_cast<int32_t>(entry >> 16);
    }
    return scan;
}

// Four entries a step where the processor can, as ScanItemMap: every
// string a row inserts passes the whole map of its page.
TMapSizes SumItemMap(const uint8_t* map, int32_t count) {
    TMapSizes sizes;
    int32_t i = 0;
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    const __m128i step = _mm_set1_epi32(4);
    __m128i numbers = _mm_setr_epi32(0, 1, 2, 3);
    __m128i same = _mm_set1_epi32(-1);
    __m128i sums = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 4 * i));
        same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_and_si128(entries, lowHalf), numbers));
        numbers = _mm_add_epi32(numbers, step);
        sums = _mm_add_epi32(sums, _mm_srli_epi32(entries, 16));
    }
    sizes.Total = SumLanes(sums);
    sizes.Numbered = _mm_movemask_ps(_mm_castsi128_ps(same)) == 0xF;
#endif
    for (; i < count; ++i) {
        const auto entry = GetLE<uint32_t>(map + 4 * i);
        sizes.Total += static_cast<int32_t>(entry >> 16);
        sizes.Numbered &= (entry & 0xFFFF) == static_cast<uint32_t>(i);
    }
    return sizes;
}

} // namespace

// With `into`, the string goes into that slot first, as a read of the
// record would load it; where that read would fail, nothing changes and the
// answer is false.
bool TQLMDiskRecordManager::DeleteSmallItem(int32_t sessionID, TQLMPage* itemPage,
                                            const TQLMRecordID& reference,
                                            const TQLMFieldDef& field, uint8_t* into) {
    TQLMPageHold page(*pageManager_, itemPage);
    // The map is read and changed in place, in one pass: every string of a
    // deleted or changed row comes here.
    const int32_t dataSize = page->GetDataSize();
    uint8_t* data = page->GetData();
    const uint16_t count = GetLE<uint16_t>(data + dataSize - 2);
    const int32_t mapStart = dataSize - 2 - 4 * count;
    if (into && (count == 0 || count > kMaxItemCount || mapStart < 0))
        return false;
    if (count == 0)
        throw EQLMException::CreateFmt(10545, "Invalid item count - ItemCount = %d", {count});
    if (count > kMaxItemCount || mapStart < 0)
        throw ItemPageError(table_->GetTableName(), page->PageNo, count);
    // The removed item's offset is the bytes of the items before it; all
    // of them are summed to check the map against the page. A map whose
    // places are kept gives both without the pass.
    const bool keptPlaces = QLMShortcuts::On(QLMShortcuts::TShortcut::RemovedPlaces);
    TQLMItemPlaces::TEntry entry;
    const bool placed =
        keptPlaces && itemPlaces_.FindEntry(*page.Get(), reference.PageItemNo, entry);
    if (!placed) {
        const TMapScan scan = ScanItemMap(data + mapStart, count, reference.PageItemNo);
        entry.Index = scan.Index;
        entry.Offset = scan.Before;
        entry.Total = scan.Total;
    }
    const int32_t index = entry.Index;
    const int32_t offset = index < 0 ? 0 : entry.Offset;
    const int32_t usedBytes = entry.Total;
    if (usedBytes > mapStart) {
        if (into)
            return false;
        throw ItemPageError(table_->GetTableName(), page->PageNo, count);
    }
    const int32_t size = index < 0 ? 0 : GetLE<uint16_t>(data + mapStart + 4 * index + 2);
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
    if (size == 0)
        throw EQLMException::CreateFmt(
            10546,
            "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = "
            "'%s', PageNo = %d, PageItemNo = %d, ItemCount = %d",
            {table_->GetTableName(), field.Name, reference.PageNo, reference.PageItemNo,
             static_cast<int32_t>(count)});
    const int32_t pageNo = page->PageNo;
    if (count == 1) {
        page.Release();
        pageMaps_->RemovePage(sessionID, pageNo, true);
        pageManager_->FreePageInSession(sessionID, pageNo);
        return true;
    }
    std::memmove(data + offset, data + offset + size,
                 static_cast<size_t>(usedBytes - offset - size));
    // The entries before the removed one move one place towards the count;
    // the bytes the map no longer uses stay as they were.
    std::memmove(data + mapStart + 4, data + mapStart, 4 * static_cast<size_t>(index));
    PutLE<uint16_t>(data + dataSize - 2, static_cast<uint16_t>(count - 1));
    page->Dirty = true;
    // Places are kept for pages whose strings are read: a delete that
    // reads none, as an SQL delete's, scans the map, which costs less than
    // keeping them.
    if (placed) {
        entry.Size = size;
        itemPlaces_.Removed(*page.Get(), reference.PageItemNo, entry);
    }
    const int32_t freeBytes = DataSize() - 2 - 4 * (count - 1) - (usedBytes - size);
    SetItemPageFree(sessionID, pageNo, static_cast<uint16_t>(freeBytes));
    page.Release();
    return true;
}

void TQLMDiskRecordManager::SetItemPageFree(int32_t sessionID, int32_t pageNo, uint16_t freeBytes) {
    if (!deletingRow_) {
        pageMaps_->SetPageValue(sessionID, pageNo, true, freeBytes);
        return;
    }
    pageMaps_->SetHeldPageValue(HeldMapPage(sessionID, pageNo, 10513), pageNo, true, freeBytes);
}

void TQLMDiskRecordManager::ReleaseHeldMapPage() {
    if (!heldMap_)
        return;
    TQLMTableMapPage held(std::move(*heldMap_));
    heldMap_.reset();
    held.Release();
}

TQLMTableMapPage& TQLMDiskRecordManager::HeldMapPage(int32_t sessionID, int32_t pageNo,
                                                     int32_t code) {
    const int32_t index = pageNo < 0 ? -1 : pageNo / pageMaps_->EntriesPerMapPage();
    if (!heldMap_ || heldMapIndex_ != index) {
        ReleaseHeldMapPage();
        heldMap_.emplace(pageMaps_->HoldMapPageOf(sessionID, pageNo, code));
        heldMapIndex_ = index;
    }
    return *heldMap_;
}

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
        hold->Release();
        pageMaps_->RemovePage(sessionID, pageNo, true);
        pageManager_->FreePageInSession(sessionID, pageNo);
        if (next == -1)
            return;
        if (next < 0)
            throw EQLMException::CreateFmt(10247, "Invalid PageNo = %d", {next});
        hold.emplace(*pageManager_, FetchPage(sessionID, next));
    }
}
