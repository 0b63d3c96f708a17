/*
 * Stores memory-table rows as fixed-size slots and tracks them with a free-slot bitmap, a row
 * count and the lowest and highest used slot, which insert, update, delete and navigation keep in
 * step under the record manager lock. An insert takes the slot after the highest one (slot 0 when
 * the table is empty) and grows the row chunks and the bitmap together. A delete sets the bit and
 * pulls in the bounds. Position lookups count clear bits a byte at a time through a 256-entry
 * table, unless the no-gaps flag lets a slot stand for its position. Loading reads and checks the
 * bitmap, then takes the rows one by one through AppendRawRecord, which rebuilds the count.
 */
#include "dbengine/storage/TQLMMemoryRecordManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMRecordManagerLock.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// For each byte value, the number of 0 bits: the used slots a bitmap byte
// describes.
constexpr std::array<uint8_t, 256> kUsedSlots = [] {
    // Example: byte 0xFE has one 0 bit, so it describes one used slot.
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(8 - std::popcount(unsigned(i)));
    return table;
}();

int32_t BitmapBytes(int32_t capacity) {
    // Example: capacity 8 takes 1 byte, 9 takes 2, and 0 or less takes none.
    return capacity <= 0 ? 0 : (capacity - 1) / 8 + 1;
}

struct TUsedSlots {
    int32_t First = -1;
    int32_t Last = -1;
    int64_t Count = 0;
};

// Records the first and last clear bit below the capacity and how many there are. First and Last
// stay -1 when none is clear.
TUsedSlots SummarizeBitmap(const uint8_t* bits, int32_t capacity) {
    TUsedSlots slots;
    for (int32_t s = 0; s < capacity; ++s) {
        if ((bits[s / 8] >> (s % 8) & 1) != 0)
            continue;
        if (slots.First < 0)
            slots.First = s;
        slots.Last = s;
        ++slots.Count;
    }
    return slots;
}

[[noreturn]] void MemoryRowDamaged(int32_t nativeError, const char* item, int64_t value) {
    throw EQLMException::CreateFmt(nativeError, "Invalid saved memory table: %s = %d",
                                   {item, value});
}

} // namespace

std::vector<TQLMMemoryRecordManager::TBlobField>
TQLMMemoryRecordManager::BlobFieldsOf(const TQLMFieldDefs& fields) {
    // Gives the index and row offset of each BLOB-based field, in field order, so the row code can
    // find the 8-byte value slots.
    std::vector<TBlobField> blobs;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQLMFieldDef& field = *fields.GetFieldDef(i);
        if (IsBLOBBaseFieldType(field.DataType))
            blobs.push_back({i, field.BufferOffset});
    }
    return blobs;
}

TQLMMemoryRecordManager::TQLMMemoryRecordManager(int32_t recordSize, int32_t growthStep,
                                                 std::vector<TBlobField> blobFields)
    : TQLMBaseRecordManager(recordSize), growthStep_(std::max(growthStep, 1)),
      records_(recordSize, growthStep_), blobFields_(std::move(blobFields)) {
    // The check runs after the members are built, and any size of 0 or below raises 10011.
    if (recordSize <= 0)
        throw EQLMException(10011, "Invalid record size = 0");
}

TQLMMemoryRecordManager::~TQLMMemoryRecordManager() {
    try {
        FreeAllRows();
    } catch (...) {
        // A damaged value block is reported by the memory manager when it is
        // freed; the rest go all the same.
    }
}

uint8_t* TQLMMemoryRecordManager::Slot(int32_t slot) const {
    return records_.Row(slot);
}

const uint8_t* TQLMMemoryRecordManager::SlotData(int32_t slot) const {
    return Slot(slot);
}

bool TQLMMemoryRecordManager::IsSlotUsed(int64_t slot) const {
    // Negative slots and slots at or past the capacity count as unused, so callers may probe any
    // number.
    if (slot < 0 || slot >= capacity_)
        return false;
    return (bitmap_.Bytes()[slot / 8] >> (slot % 8) & 1) == 0;
}

void TQLMMemoryRecordManager::SetSlotFree(int32_t slot, bool free) {
    uint8_t& byte = bitmap_.Bytes()[slot / 8];
    const auto mask = static_cast<uint8_t>(1u << (slot % 8));
    byte = free ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

int32_t TQLMMemoryRecordManager::UsedBitsOfByte(int32_t byteIndex) const {
    uint8_t byte = bitmap_.Bytes()[byteIndex];
    // Example: capacity 10, byte 1. beyond is 6, so bits 2 to 7 are forced to 1 (free) and only
    // slots 8 and 9 are counted.
    const int32_t beyond = (byteIndex + 1) * 8 - capacity_;
    if (beyond > 0) // the last byte counts only up to the capacity
        byte = static_cast<uint8_t>(byte | (0xFF << (8 - beyond)));
    return kUsedSlots[byte];
}

int64_t TQLMMemoryRecordManager::CountUsedSlots() const {
    int64_t used = 0;
    for (int32_t i = 0; i < BitmapBytes(capacity_); ++i)
        used += UsedBitsOfByte(i);
    return used;
}

int32_t TQLMMemoryRecordManager::NextUsedSlot(int64_t slot) const {
    // The scan starts at slot + 1, so -1 finds the first used slot. An aligned byte of 0xFF holds
    // eight free slots and is skipped whole.
    for (int64_t s = std::max<int64_t>(slot + 1, 0); s < capacity_;) {
        if (s % 8 == 0 && bitmap_.Bytes()[s / 8] == 0xFF) {
            s += 8;
            continue;
        }
        if (IsSlotUsed(s))
            return static_cast<int32_t>(s);
        ++s;
    }
    return -1;
}

int32_t TQLMMemoryRecordManager::PriorUsedSlot(int64_t slot) const {
    for (int64_t s = std::min<int64_t>(slot - 1, int64_t{capacity_} - 1); s >= 0; --s)
        if (IsSlotUsed(s))
            return static_cast<int32_t>(s);
    return -1;
}

// New slots are free, as are the bits beyond the capacity.
void TQLMMemoryRecordManager::Grow() {
    // The new capacity and the rows' total bytes must both fit in int32. Otherwise 10851 is raised
    // before anything changes.
    const int64_t capacity = int64_t{capacity_} + growthStep_;
    if (capacity > std::numeric_limits<int32_t>::max() ||
        capacity * RecordBufferSize > std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(10851, "Invalid record count = %d. Limit is %d",
                                       {capacity, std::numeric_limits<int32_t>::max()});
    const auto newCapacity = static_cast<int32_t>(capacity);
    records_.Grow(newCapacity, growthStep_);
    // The bitmap doubles, so that its bytes are copied a few times only.
    const int32_t held = bitmap_ ? bitmap_.Size() : 0;
    if (BitmapBytes(newCapacity) > held) {
        // Example: growth step 10 from empty gives a 2-byte bitmap. Growing to 20 needs 3 bytes
        // and takes max(3, 4) = 4, and the new bytes are set to 0xFF (free).
        const int32_t size = std::max(BitmapBytes(newCapacity), held * 2);
        bitmap_.Resize(size);
        std::memset(bitmap_.Bytes() + held, 0xFF, static_cast<size_t>(size - held));
    }
    capacity_ = newCapacity;
}

void TQLMMemoryRecordManager::FreeRowBlobs(int32_t slot) {
    uint8_t* row = Slot(slot);
    for (const TBlobField& field : blobFields_) {
        uint8_t* value = row + field.Offset;
        // A null field, or one holding no reference, owns no block and is left alone.
        if (IsNullBitSet(row, field.FieldNo) || !BlobSlotHoldsReference(value))
            continue;
        if (void* block = GetBlobSlotValue(value))
            MemoryManager().FreeAndNillMem(block);
        // Zeroing the slot and setting the null bit leave nothing for a second call to free.
        std::memset(value, 0, 8);
        SetNullBit(row, field.FieldNo, true);
    }
}

void TQLMMemoryRecordManager::FreeAllRows() {
    if (blobFields_.empty())
        return;
    for (int32_t slot = NextUsedSlot(-1); slot >= 0; slot = NextUsedSlot(slot))
        FreeRowBlobs(slot);
}

void TQLMMemoryRecordManager::EmptyTable(int32_t /*sessionID*/) {
    TQLMRecordManagerLock lock(*this);
    // The rows' blocks are freed before the chunks are reset, because their addresses live in
    // those rows.
    FreeAllRows();
    records_.Reset();
    bitmap_.Reset();
    capacity_ = 0;
    RecordCount = 0;
    lowest_ = 0;
    highest_ = 0;
}

bool TQLMMemoryRecordManager::InsertRecord(void* recordBuffer, TQLMRecordID& recordID,
                                           int32_t /*sessionID*/) {
    TQLMRecordManagerLock lock(*this);
    try {
        // Example: with used slots 0 to 4, the new row goes to slot 5. If slot 4 was deleted
        // first, highest_ is 3 and slot 4 is taken again.
        const int64_t slot = RecordCount == 0 ? 0 : int64_t{highest_} + 1;
        // Grow raises 10851 at the int32 limit before changing anything, and the catch below turns
        // that into false.
        if (slot >= capacity_)
            Grow();
        const auto s = static_cast<int32_t>(slot);
        std::memcpy(Slot(s), recordBuffer, static_cast<size_t>(RecordBufferSize));
        SetSlotFree(s, false);
        if (RecordCount == 0 || s < lowest_)
            lowest_ = s;
        if (RecordCount == 0 || s > highest_)
            highest_ = s;
        ++RecordCount;
        recordID = {s, 0};
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool TQLMMemoryRecordManager::UpdateRecord(void* recordBuffer, const TQLMRecordID& recordID,
                                           int32_t /*sessionID*/) {
    TQLMRecordManagerLock lock(*this);
    const int32_t slot = recordID.PageNo;
    if (RecordCount == 0 || slot < lowest_ || slot > highest_ || !IsSlotUsed(slot))
        return false;
    try {
        uint8_t* row = Slot(slot);
        auto* buffer = static_cast<uint8_t*>(recordBuffer);
        for (const TBlobField& field : blobFields_) {
            uint8_t* value = buffer + field.Offset;
            const bool isNull = IsNullBitSet(buffer, field.FieldNo);
            if (!isNull && !BlobSlotHoldsValue(value)) {
                // Unchanged: the row's value stays, whatever the buffer still
                // holds of an older read.
                std::memcpy(value, row + field.Offset, 8);
                SetNullBit(buffer, field.FieldNo, IsNullBitSet(row, field.FieldNo));
                continue;
            }
            // A null value, or one the buffer owns, replaces the row's. The row's old block is
            // freed first, since the copy below overwrites its address.
            uint8_t* old = row + field.Offset;
            if (!IsNullBitSet(row, field.FieldNo) && BlobSlotHoldsReference(old))
                if (void* block = GetBlobSlotValue(old))
                    MemoryManager().FreeAndNillMem(block);
            // Stamping the stored marker hands the new value's block over to the row.
            if (!isNull)
                PutLE<uint16_t>(value + QLMBlobMarkerOffset, QLMBlobStoredMarker);
        }
        // The whole buffer, with its BLOB slots settled above, becomes the row.
        std::memcpy(row, buffer, static_cast<size_t>(RecordBufferSize));
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Freeing a bit clears noGaps_ until the next load, because slot numbers stop matching positions.
bool TQLMMemoryRecordManager::Remove(int32_t slot, bool freeBlobs) {
    if (RecordCount == 0 || slot < lowest_ || slot > highest_ || !IsSlotUsed(slot))
        return false;
    if (freeBlobs)
        FreeRowBlobs(slot);
    SetSlotFree(slot, true);
    --RecordCount;
    noGaps_ = false;
    // Example: with used slots 2, 5 and 9, removing 2 makes lowest_ 5 and removing 9 makes
    // highest_ 5. An emptied table resets both bounds to 0.
    if (RecordCount == 0) {
        lowest_ = 0;
        highest_ = 0;
        return true;
    }
    if (slot == lowest_)
        lowest_ = NextUsedSlot(slot);
    if (slot == highest_)
        highest_ = PriorUsedSlot(slot);
    return true;
}

bool TQLMMemoryRecordManager::DeleteRecord(const TQLMRecordID& recordID, int32_t /*sessionID*/) {
    TQLMRecordManagerLock lock(*this);
    try {
        return Remove(recordID.PageNo, true);
    } catch (const Exception&) {
        return false;
    }
}

void TQLMMemoryRecordManager::RemoveRecord(int32_t slot) {
    TQLMRecordManagerLock lock(*this);
    Remove(slot, false);
}

bool TQLMMemoryRecordManager::RecordExists(const TQLMRecordID& recordID, int32_t /*sessionID*/) {
    TQLMRecordManagerLock lock(*this);
    return RecordCount > 0 && IsSlotUsed(recordID.PageNo);
}

void TQLMMemoryRecordManager::Navigate(TQLMNavigationRequest& request) {
    TQLMRecordManagerLock lock(*this);
    const int32_t from = request.RecordID.PageNo;
    int32_t slot = -1;
    // nmCurrent stays on the given slot only when neither end flag is set and that slot is used.
    if (request.Mode == nmCurrent) {
        if (!request.FromStart && !request.FromEnd && RecordCount > 0 && IsSlotUsed(from))
            slot = from;
        if (slot < 0) {
            request.Result = nrNotApplicable;
            return;
        }
    } else if (request.Mode == nmNext) {
        if (RecordCount > 0 && !request.FromEnd)
            slot = request.FromStart ? lowest_ : NextUsedSlot(from);
        if (slot < 0) {
            request.Result = nrEOF;
            return;
        }
    } else if (request.Mode == nmPrior) {
        if (RecordCount > 0 && !request.FromStart)
            slot = request.FromEnd ? highest_ : PriorUsedSlot(from);
        if (slot < 0) {
            request.Result = nrBOF;
            return;
        }
    } else {
        request.Result = nrNotApplicable;
        return;
    }
    // A null RecordBuffer moves the position without copying the row.
    if (request.RecordBuffer) {
        if (!Slot(slot))
            throw EQLMException(10019, "Error retreiving record");
        std::memcpy(request.RecordBuffer, Slot(slot), static_cast<size_t>(RecordBufferSize));
    }
    request.RecordID = {slot, 0};
    // The end flags are cleared so that the next call continues from the slot found.
    request.FromStart = 0;
    request.FromEnd = 0;
    request.Result = nrFound;
}

int64_t TQLMMemoryRecordManager::GetRecNo(const TQLMRecordID& recordID, int32_t /*sessionID*/) {
    TQLMRecordManagerLock lock(*this);
    const int32_t slot = recordID.PageNo;
    // Slots outside the bounds give -1, and a single row gives 1. Otherwise the slot's offset from
    // the lowest, divided by the row count, scales the span of the bounds. Example: lowest 0,
    // highest 9, 5 rows, slot 4: 4 / 5 = 0.8, and 0.8 x 9 = 7.2, which rounds to 7, plus 1 gives
    // 8.
    if (RecordCount == 0 || slot < lowest_ || slot > highest_)
        return -1;
    if (RecordCount == 1)
        return 1;
    const double share = double(slot - lowest_) / double(RecordCount);
    return std::llround(share * double(highest_ - lowest_)) + 1;
}

int32_t TQLMMemoryRecordManager::SlotOfPosition(int64_t position) {
    TQLMRecordManagerLock lock(*this);
    if (position < 0 || position >= RecordCount)
        return -1;
    // With no gaps, position p is slot p.
    if (noGaps_)
        return static_cast<int32_t>(position);
    const int32_t bytes = BitmapBytes(capacity_);
    int64_t total = 0;
    int32_t byteIndex = 0;
    // Whole bytes are counted until the one holding the wanted position, and that byte's bits are
    // then counted up to it. Example: position 3, with 2 used slots in byte 0 and 3 in byte 1,
    // stops at byte 1 with total 2 and returns the second used slot there.
    for (;; ++byteIndex) {
        // Running out of bytes means the bitmap holds fewer used slots than RecordCount.
        if (byteIndex >= bytes)
            throw EQLMException::CreateFmt(10457, "Invalid bit no = %d, number of bits = %d",
                                           {int64_t{byteIndex} * 8, capacity_});
        const int32_t used = UsedBitsOfByte(byteIndex);
        if (total + used > position)
            break;
        total += used;
    }
    for (int32_t bit = 0; bit < 8; ++bit) {
        const int32_t slot = byteIndex * 8 + bit;
        if (slot >= capacity_)
            break;
        if (IsSlotUsed(slot) && total++ == position)
            return slot;
    }
    throw EQLMException::CreateFmt(10457, "Invalid bit no = %d, number of bits = %d",
                                   {int64_t{byteIndex} * 8 + 8, capacity_});
}

int64_t TQLMMemoryRecordManager::PositionOfSlot(int32_t slot) {
    TQLMRecordManagerLock lock(*this);
    if (slot < 0 || slot >= capacity_)
        return -1;
    if (noGaps_)
        return int64_t{slot} + 1;
    int64_t used = 0;
    // Counts the used slots of whole bytes below the slot's byte, then bit by bit up to and
    // including the slot. A free slot gives the count of used slots before it.
    for (int32_t i = 0; i < slot / 8; ++i)
        used += UsedBitsOfByte(i);
    for (int32_t s = slot / 8 * 8; s <= slot; ++s)
        used += IsSlotUsed(s) ? 1 : 0;
    return used;
}

void TQLMMemoryRecordManager::SaveToStream(TQLMStream& stream) {
    TQLMRecordManagerLock lock(*this);
    WriteValueExact<int32_t>(stream, capacity_, 10444);
    WriteValueExact<uint8_t>(stream, noGaps_ ? 1 : 0, 10445);
    WriteValueExact<int32_t>(stream, lowest_, 10446);
    WriteValueExact<int32_t>(stream, highest_, 10447);
    if (capacity_ > 0)
        WriteBufferExact(bitmap_.Get(), BitmapBytes(capacity_), stream, 10448);
}

// The bitmap is checked against lowest, highest and the no-gaps flag before
// the rows' block is allocated, so a damaged block raises instead of
// allocating at random. The rows themselves come through AppendRawRecord.
void TQLMMemoryRecordManager::LoadFromStream(TQLMStream& stream) {
    TQLMRecordManagerLock lock(*this);
    const auto capacity = ReadValueExact<int32_t>(stream, 10449);
    // The bitmap must fit in what is left of the stream, and the rows' block must fit in int32,
    // before either is allocated.
    if (capacity < 0 || BitmapBytes(capacity) > stream.GetSize() - stream.Position() ||
        int64_t{capacity} * RecordBufferSize > std::numeric_limits<int32_t>::max())
        MemoryRowDamaged(10449, "capacity", capacity);
    const bool noGaps = ReadValueExact<uint8_t>(stream, 10450) != 0;
    const auto lowest = ReadValueExact<int32_t>(stream, 10451);
    const auto highest = ReadValueExact<int32_t>(stream, 10452);
    TQLMMemoryBlock bitmap(BitmapBytes(capacity));
    if (capacity > 0)
        ReadBufferExact(bitmap.Get(), BitmapBytes(capacity), stream, 10453);
    // Judge the bitmap as this manager will use it: bits beyond the capacity free.
    if (capacity % 8 != 0)
        bitmap.Bytes()[capacity / 8] |= static_cast<uint8_t>(0xFF << (capacity % 8));
    const TUsedSlots slots = SummarizeBitmap(bitmap.Bytes(), capacity);
    // An empty bitmap needs lowest and highest both 0. Otherwise they must be the first and the
    // last used slot.
    if (slots.First < 0 ? lowest != 0 : lowest != slots.First)
        MemoryRowDamaged(10451, "lowest used slot", lowest);
    if (slots.First < 0 ? highest != 0 : highest != slots.Last)
        MemoryRowDamaged(10452, "highest used slot", highest);
    // No gaps requires the used slots to run from 0 without a break. Example: 4 used slots must be
    // slots 0 to 3.
    if (noGaps && slots.Count > 0 && (slots.First != 0 || slots.Last != slots.Count - 1))
        MemoryRowDamaged(10450, "no-gaps flag", 1);
    // The current rows' blocks are freed before their chunks are replaced.
    FreeAllRows();
    records_.Adopt(TQLMMemoryBlock(capacity * RecordBufferSize, true), capacity);
    bitmap_ = std::move(bitmap);
    capacity_ = capacity;
    noGaps_ = noGaps;
    lowest_ = lowest;
    highest_ = highest;
    RecordCount = 0;
}

void TQLMMemoryRecordManager::AppendRawRecord(const void* recordData, TQLMRecordID& recordID) {
    TQLMRecordManagerLock lock(*this);
    // Example: bitmap byte 0b11111010 with no gaps off. The first call (page number -1) takes slot
    // 0. The next call (page number 0) skips free slot 1 and takes slot 2.
    int64_t slot = recordID.PageNo < 0 ? 0 : int64_t{recordID.PageNo} + 1;
    // With no gaps set, the next slot follows directly and the bitmap is not read.
    if (!noGaps_) {
        const int32_t bytes = BitmapBytes(capacity_);
        while (slot / 8 < bytes && (bitmap_.Bytes()[slot / 8] >> (slot % 8) & 1) != 0)
            ++slot;
        if (slot / 8 >= bytes)
            throw EQLMException::CreateFmt(10454, "Invalid record No = %d", {slot});
    }
    if (slot >= capacity_)
        throw EQLMException::CreateFmt(10847, "Invalid record No = %d", {slot});
    const auto s = static_cast<int32_t>(slot);
    std::memcpy(Slot(s), recordData, static_cast<size_t>(RecordBufferSize));
    // lowest_, highest_ and the bitmap came from the stream, so only the count is rebuilt here.
    ++RecordCount;
    recordID = {s, 0};
}
