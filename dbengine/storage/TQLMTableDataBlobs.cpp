// BLOB values in record buffers (QLMBlobSlot.h). The buffer owns an
// in-memory value while the slot's marker says so (a new or changed value,
// freed with the buffer); a value the table keeps (memory tables) or a
// stored reference (disk tables) carries the other marker.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/base/TQLMStoredBlob.h"
#include "dbengine/base/TQLMTemporaryStream.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "dbengine/storage/TQLMTableData.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Points at the column's slot inside the record buffer; the field's BufferOffset is taken as a
// byte offset from the start of the buffer.
uint8_t* SlotOf(void* recordBuffer, const TQLMFieldDef& field) {
    return static_cast<uint8_t*>(recordBuffer) + field.BufferOffset;
}

// Frees the value the slot points to, if there is one, through the engine's memory manager, then
// zeroes the slot's leading bytes. The slot's marker is not looked at, so the caller decides
// whether the buffer owns the value.
void FreeValue(uint8_t* slot) {
    void* value = GetBlobSlotValue(slot);
    if (value)
        MemoryManager().FreeAndNillMem(value);
    std::memset(slot, 0, 6);
}

// Every BLOB column that is not null (with `ownedOnly`, only those whose
// slot holds a value of the buffer's own) becomes null, its value freed.
void FreeBlobValues(const TQLMFieldDefs& fields, void* recordBuffer, bool ownedOnly) {
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQLMFieldDef& field = *fields.GetFieldDef(i);
        uint8_t* slot = SlotOf(recordBuffer, field);
        // Non-BLOB columns and columns that are already null are skipped, so a second pass over
        // the same buffer frees nothing.
        if (!IsBLOBBaseFieldType(field.DataType) || IsNullBitSet(recordBuffer, i) ||
            (ownedOnly && !BlobSlotHoldsValue(slot)))
            continue;
        FreeValue(slot);
        // The null bit is set right after freeing, so later code that checks the null bit first
        // stays away from the cleared slot.
        SetNullBit(recordBuffer, i, true);
    }
}

// The column becomes null; a value the buffer owned is freed.
void ClearSlot(void* record, int32_t fieldNo, uint8_t* slot, bool owned) {
    // With `owned` false the slot is cleared without freeing what it pointed to.
    if (owned)
        FreeValue(slot);
    std::memset(slot, 0, 6);
    SetNullBit(record, fieldNo, true);
}

// A value of `size` stored bytes behind its header, the bytes still to be
// filled; 11605 for one no block can hold.
TQLMMemoryBlock NewValueBlock(int64_t size, int32_t blockCount, int64_t uncompressedSize) {
    // The check keeps size plus header within int32_t, which is the size type the memory block
    // takes. A size of exactly INT32_MAX minus the header fits; one byte more throws 11605.
    if (size > std::numeric_limits<int32_t>::max() - QLMBlobValueHeaderSize)
        throw EQLMException::CreateFmt(11605, "BLOB value too large to keep in memory, size = %d",
                                       {size});
    TQLMMemoryBlock block(static_cast<int32_t>(size) + QLMBlobValueHeaderSize);
    // The header is little-endian: the block count as int32_t at offset 0, then the uncompressed
    // size as int64_t at offset 4. The stored bytes follow at QLMBlobValueHeaderSize.
    PutLE<int32_t>(block.Bytes(), blockCount);
    PutLE<int64_t>(block.Bytes() + 4, uncompressedSize);
    return block;
}

// The block becomes the column's value, owned by the buffer, in place of
// the value the buffer owned.
void TakeValue(void* record, int32_t fieldNo, uint8_t* slot, bool owned, TQLMMemoryBlock& block) {
    // The old value is freed before the new pointer is stored, so the slot never points at freed
    // memory. A value the buffer does not own is simply replaced.
    if (owned)
        FreeValue(slot);
    // The block's memory is released into the slot, which later frees it through FreeValue.
    SetBlobSlotValue(slot, block.Release());
    SetNullBit(record, fieldNo, false);
}

} // namespace

// A stream starts empty in write mode, when the cursor has no record buffer, or when the column is
// null. In every other case OpenBLOBStream loads the stored bytes.
bool TQLMTableData::BLOBStreamStartsEmpty(const TQLMCursor& cursor, uint8_t openMode,
                                          int32_t fieldNo) {
    return openMode == TQLMLocalBLOBStream::omWrite || !cursor.RecordBuffer ||
           IsNullBitSet(cursor.RecordBuffer, fieldNo);
}

// The caller picks the error code to raise for a zero block size; every caller in this file passes
// 10420. The returned descriptor carries the field's settings, and OpenBLOBStream then adds the
// stored block count and size.
TQLMCompressedBLOBDescriptor TQLMTableData::BLOBDescriptorOf(const TQLMFieldDef& field,
                                                             int32_t noBlockSizeError) {
    if (field.BLOBBlockSize == 0)
        throw EQLMException(noBlockSizeError, "Stream block size = 0 is not allowed");
    return TQLMCompressedBLOBDescriptor::SettingsOf(field);
}

std::unique_ptr<TQLMLocalBLOBStream>
TQLMTableData::MakeBLOBStream(TQLMCursor& cursor, std::unique_ptr<TQLMStream> stored,
                              const TQLMCompressedBLOBDescriptor& descriptor, bool empty,
                              int32_t fieldNo, uint8_t openMode) {
    // The compressed stream is built over *stored before the pointer is moved into the local
    // stream. Moving a unique_ptr leaves the object at the same address, so the object stays where
    // the compressed stream was given it.
    auto compressed = std::make_unique<TQLMCompressedBLOBStream>(*stored, descriptor, empty, false);
    return std::make_unique<TQLMLocalBLOBStream>(std::move(stored), std::move(compressed), fieldNo,
                                                 openMode, &cursor);
}

// The value header keeps the block count in four bytes, so a descriptor count above INT32_MAX
// cannot be stored and throws 11604.
void TQLMTableData::CheckBLOBBlockCount(const TQLMCompressedBLOBDescriptor& descriptor) {
    if (descriptor.BlockCount > std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(11604, "BLOB value has too many blocks = %d",
                                       {descriptor.BlockCount});
}

std::unique_ptr<TQLMLocalBLOBStream>
TQLMTableData::OpenBLOBStream(TQLMCursor& cursor, uint8_t openMode, int32_t fieldNo) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    const TQLMFieldDef& field = *fieldManager_->FieldDefs().GetFieldDef(fieldNo);
    TQLMCompressedBLOBDescriptor descriptor = BLOBDescriptorOf(field, 10420);
    auto stored = std::make_unique<TQLMTemporaryStream>();
    const bool empty = BLOBStreamStartsEmpty(cursor, openMode, fieldNo);
    // The stored bytes are copied into a temporary stream, so the returned stream works on its own
    // copy. The slot changes only when SaveBLOBStream writes the stream back.
    if (!empty) {
        const void* value = GetBlobSlotValue(SlotOf(cursor.RecordBuffer, field));
        if (!value)
            throw EQLMException(10112, "Nil pointer occured");
        const auto* bytes = static_cast<const uint8_t*>(value);
        descriptor.BlockCount = GetLE<int32_t>(bytes);
        descriptor.UncompressedSize = GetLE<int64_t>(bytes + 4);
        // The payload length is the allocation size minus the header; a value that holds only its
        // header gives 0 and writes nothing.
        const int32_t size = MemoryManager().GetMemSize(value) - QLMBlobValueHeaderSize;
        if (size > 0)
            WriteBufferExact(bytes + QLMBlobValueHeaderSize, size, *stored, 11607);
        // Rewinding lets the compressed stream read the copy from its first byte.
        stored->SetPosition(0);
    }
    return MakeBLOBStream(cursor, std::move(stored), descriptor, empty, fieldNo, openMode);
}

// Negative stored sizes count as 0. The check fails only when fewer bytes are stored than the
// header asks for: 10 stored against 12 throws 10081, while 12 stored against 10 passes.
void TQLMTableData::CheckPlainBLOBSize(int64_t storedSize, int64_t size) {
    storedSize = std::max<int64_t>(storedSize, 0);
    if (storedSize < size)
        throw EQLMException::CreateFmt(10081, "Stream size = %d too small. Should be at least = %d",
                                       {storedSize, size});
}

void TQLMTableData::TakePlainBLOB(const uint8_t* stored, int64_t storedSize, int64_t size,
                                  std::string& bytes) {
    CheckPlainBLOBSize(storedSize, size);
    // Only the first `size` bytes are taken; a negative size gives an empty string.
    bytes.assign(reinterpret_cast<const char*>(stored),
                 static_cast<size_t>(std::max<int64_t>(size, 0)));
}

// Returns false, with `bytes` untouched, for compressed columns and for columns a read stream
// would open empty, so the caller has to use the stream instead. True means `bytes` holds the
// whole value.
bool TQLMTableData::ReadPlainBLOB(TQLMCursor& cursor, int32_t fieldNo, std::string& bytes) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    const TQLMFieldDef& field = *fieldManager_->FieldDefs().GetFieldDef(fieldNo);
    if (field.BLOBCompressionAlgorithm != 0 ||
        BLOBStreamStartsEmpty(cursor, TQLMLocalBLOBStream::omRead, fieldNo))
        return false;
    // Called only for its zero-block-size check; an uncompressed value needs nothing else from the
    // descriptor.
    BLOBDescriptorOf(field, 10420);
    const void* value = GetBlobSlotValue(SlotOf(cursor.RecordBuffer, field));
    if (!value)
        throw EQLMException(10112, "Nil pointer occured");
    const auto* stored = static_cast<const uint8_t*>(value);
    // The uncompressed size at header offset 4 is the value's length, because an uncompressed
    // value is kept byte for byte.
    TakePlainBLOB(stored + QLMBlobValueHeaderSize,
                  MemoryManager().GetMemSize(value) - QLMBlobValueHeaderSize,
                  GetLE<int64_t>(stored + 4), bytes);
    return true;
}

// Copies the value exactly as held, header fields and raw, possibly compressed, bytes, without
// decoding anything. Returns false when the column is null or the cursor has no record buffer.
bool TQLMTableData::ReadStoredBLOB(TQLMCursor& cursor, int32_t fieldNo, TQLMStoredBlob& value) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    const TQLMFieldDef& field = *fieldManager_->FieldDefs().GetFieldDef(fieldNo);
    if (BLOBStreamStartsEmpty(cursor, TQLMLocalBLOBStream::omRead, fieldNo))
        return false;
    BLOBDescriptorOf(field, 10420);
    const void* held = GetBlobSlotValue(SlotOf(cursor.RecordBuffer, field));
    if (!held)
        throw EQLMException(10112, "Nil pointer occured");
    const auto* bytes = static_cast<const uint8_t*>(held);
    value.BlockCount = GetLE<int32_t>(bytes);
    value.UncompressedSize = GetLE<int64_t>(bytes + 4);
    const int32_t size = MemoryManager().GetMemSize(held) - QLMBlobValueHeaderSize;
    value.Bytes.assign(reinterpret_cast<const char*>(bytes + QLMBlobValueHeaderSize),
                       static_cast<size_t>(std::max(size, 0)));
    return true;
}

// Only uncompressed columns are written directly; a false result sends the caller to the stream.
bool TQLMTableData::WritePlainBLOB(TQLMCursor& cursor, int32_t fieldNo, const std::string& bytes) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    const TQLMFieldDef& field = *fieldManager_->FieldDefs().GetFieldDef(fieldNo);
    if (field.BLOBCompressionAlgorithm != 0)
        return false;
    BLOBDescriptorOf(field, 10420);
    uint8_t* slot = SlotOf(cursor.RecordBuffer, field);
    // Ownership is read before the slot changes. A null column's slot is not trusted, and only an
    // in-memory marker makes the old value the buffer's to free.
    const bool owned = !IsNullBitSet(cursor.RecordBuffer, fieldNo) && BlobSlotHoldsValue(slot);
    // An empty string makes the column null, so afterwards a zero-length value cannot be told
    // apart from null.
    if (bytes.empty()) {
        ClearSlot(cursor.RecordBuffer, fieldNo, slot, owned);
        return true;
    }
    const auto size = static_cast<int64_t>(bytes.size());
    // The header gets block count 0 and an uncompressed size equal to the byte count.
    TQLMMemoryBlock block = NewValueBlock(size, 0, size); // a plain value has no blocks
    std::memcpy(block.Bytes() + QLMBlobValueHeaderSize, bytes.data(), bytes.size());
    TakeValue(cursor.RecordBuffer, fieldNo, slot, owned, block);
    return true;
}

// Writes a stream's content back into the record buffer; an unmodified stream leaves the slot as
// it is.
void TQLMTableData::SaveBLOBStream(TQLMCursor& cursor, int32_t fieldNo,
                                   TQLMLocalBLOBStream& stream) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (!stream.Modified)
        return;
    const TQLMFieldDef& field = *fieldManager_->FieldDefs().GetFieldDef(fieldNo);
    uint8_t* slot = SlotOf(cursor.RecordBuffer, field);
    const bool owned = !IsNullBitSet(cursor.RecordBuffer, fieldNo) && BlobSlotHoldsValue(slot);
    // An emptied stream nulls the column, just as WritePlainBLOB does for an empty string.
    if (stream.GetSize() == 0) {
        ClearSlot(cursor.RecordBuffer, fieldNo, slot, owned);
        return;
    }
    const TQLMCompressedBLOBDescriptor& descriptor = stream.Compressed().Descriptor();
    CheckBLOBBlockCount(descriptor);
    TQLMStream& data = stream.Underlying();
    const int64_t size = data.GetSize();
    // The block holds the underlying bytes in their stored form, with the descriptor's block count
    // and uncompressed size in its header.
    TQLMMemoryBlock block = NewValueBlock(size, static_cast<int32_t>(descriptor.BlockCount),
                                          descriptor.UncompressedSize);
    data.SetPosition(0);
    // The underlying stream is rewound and read whole. A short read throws 10117 before the slot
    // is touched, so a failed save leaves the old value in place.
    const int32_t read =
        data.Read(block.Bytes() + QLMBlobValueHeaderSize, static_cast<int32_t>(size));
    if (read != size)
        throw EQLMException::CreateFmt(
            10117,
            "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, "
            "Bytes Read = %d",
            {data.Position(), size, size, read});
    TakeValue(cursor.RecordBuffer, fieldNo, slot, owned, block);
}

// Frees one column's value whatever its marker says, unlike FreeOwnedBlobValues. A null column, or
// a table without BLOB columns, is left alone; a non-null column with an empty slot throws 10118.
void TQLMTableData::FreeBLOBValue(void* recordBuffer, int32_t fieldNo) {
    std::lock_guard guard(lock_);
    if (!hasBlobs_ || IsNullBitSet(recordBuffer, fieldNo))
        return;
    uint8_t* slot = SlotOf(recordBuffer, *fieldManager_->FieldDefs().GetFieldDef(fieldNo));
    if (!GetBlobSlotValue(slot))
        throw EQLMException(10118, "Nil pointer occured");
    FreeValue(slot);
    SetNullBit(recordBuffer, fieldNo, true);
}

// Frees every non-null BLOB value in the buffer, whatever its marker, and nulls those columns; a
// null buffer is ignored.
void TQLMTableData::FreeAllBlobValues(void* recordBuffer) {
    std::lock_guard guard(lock_);
    if (!hasBlobs_ || !recordBuffer)
        return;
    FreeBlobValues(fieldManager_->FieldDefs(), recordBuffer, false);
}

// Frees only the values marked as the buffer's own. The other values stay in their slots, and
// their columns stay non-null.
void TQLMTableData::FreeOwnedBlobValues(void* recordBuffer) {
    std::lock_guard guard(lock_);
    if (!hasBlobs_ || !recordBuffer)
        return;
    FreeBlobValues(fieldManager_->FieldDefs(), recordBuffer, true);
}

// Rewrites only the markers of non-null BLOB columns, never their values. `owned` true sets the
// in-memory marker; false sets the stored marker, so FreeOwnedBlobValues passes those values by.
void TQLMTableData::MarkBlobsOwned(TQLMCursor& cursor, bool owned) {
    std::lock_guard guard(lock_);
    if (!hasBlobs_ || !cursor.RecordBuffer)
        return;
    const TQLMFieldDefs& fields = fieldManager_->FieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQLMFieldDef& field = *fields.GetFieldDef(i);
        if (IsBLOBBaseFieldType(field.DataType) && !IsNullBitSet(cursor.RecordBuffer, i))
            PutLE<uint16_t>(SlotOf(cursor.RecordBuffer, field) + QLMBlobMarkerOffset,
                            owned ? QLMBlobInMemoryMarker : QLMBlobStoredMarker);
    }
}
