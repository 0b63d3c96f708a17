// The saved-table stream of memory tables ("ACS1"): the head
// (TQLMSavedTableHeader.h), the table name, the database's object-ID value,
// then the data part, stored as is or as one compressed block:
//   the sequences, the field definitions, the constraint definitions, the
//   index state (definitions and index pages), and, when the table has rows,
//   the record manager's block followed by every row in slot order. A BLOB
//   column of a written row holds the Int64 position of its value's header
//   (in the stream written, or from the start of the uncompressed data
//   part); the row's non-null BLOB values follow it in column order, each
//   as a 20-byte header (int32 block count, Int64 uncompressed size, Int64
//   length of the data) and the data.
//
// Loading reads each value right after its row, where every writer puts
// it, so a saved table loads wherever it lies in a stream.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMMemoryRecordManager.h"
#include "dbengine/storage/TQLMMemoryTableData.h"
#include "dbengine/storage/TQLMSavedTableHeader.h"
#include "dbengine/storage/TQLMTableDataLock.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

// A value's stream header is its own QLMBlobValueHeaderSize bytes followed by an Int64 data
// length, as WriteRows builds it.
constexpr int32_t kBlobHeaderSize = 20;
// The newest saved version that is accepted; anything above it raises 10162 in CheckVersion.
constexpr double kNewestVersion = 4.0401;

// The bytes left after the current position. Sizes claimed by a stream are checked against this
// before anything is allocated.
int64_t Remaining(TQLMStream& stream) {
    return stream.GetSize() - stream.Position();
}

int64_t BlobDataSize(const void* value) {
    // The data bytes of a BLOB block are its allocated size minus the value header, never below 0.
    // For example, a block of header size plus 100 gives 100.
    return std::max<int64_t>(int64_t{MemoryManager().GetMemSize(value)} - QLMBlobValueHeaderSize,
                             0);
}

// Versions older than the saved form this engine reads, by age.
void CheckVersion(double version) {
    int32_t code = 0;
    // Written as !(version <= newest) so that a NaN version is refused with 10162 too. The lower
    // bounds are tested from oldest up, so 1.005 raises 10454 and not 10455.
    if (!(version <= kNewestVersion))
        code = 10162;
    else if (version < 1.0001)
        code = 10443;
    else if (version < 1.010001)
        code = 10454;
    else if (version < 1.020001)
        code = 10455;
    if (code != 0)
        throw EQLMException::CreateFmt(code, "Invalid version number = %f. Should be %f",
                                       {version, TQLMSavedTableHeader::kVersion});
}

[[noreturn]] void Damaged(int32_t nativeError, const char* item, int64_t value) {
    // Every damage check reports the same way: the name of the bad item and its value.
    throw EQLMException::CreateFmt(nativeError, "Invalid saved memory table: %s = %d",
                                   {item, value});
}

} // namespace

// ---- saving

void TQLMMemoryTableData::SaveToStream(TQLMStream& stream, uint8_t algorithm, int32_t value,
                                       uint8_t mode) {
    TQLMTableDataLock lock(*this);
    // The base class runs first, then the null check. The name is cut to 255 bytes because
    // NameLength is one byte.
    TQLMTableData::SaveToStream(stream, algorithm, value, mode);
    if (!FieldManager() || !Rows())
        throw EQLMException(10854, "Nil pointer occured");
    const std::string name = TableName().substr(0, 255);
    TQLMSavedTableHeader header;
    header.RecordCount = Rows()->RecordCount;
    // value is kept only when there is no compression; otherwise the packed size replaces it
    // below.
    header.DataSize = value;
    header.Algorithm = algorithm;
    // Mode 0 is stored as 1, and the stored mode is the one compression uses.
    header.Mode = mode == 0 ? 1 : mode;
    header.NameLength = static_cast<uint8_t>(name.size());
    const int64_t start = stream.Position();
    // This first head reserves its place in the stream and is written again below, once the sizes
    // are known.
    WriteHead(stream, header);
    if (algorithm == 0) {
        WriteDataPart(stream);
    } else {
        // The whole data part is built in memory so it can be compressed as one block. Packed
        // results over INT32_MAX are refused because DataSize is 32-bit.
        TQLMMemoryStream data;
        WriteDataPart(data);
        std::vector<uint8_t> packed;
        if (!CompressBuffer(algorithm, header.Mode, data.Memory(),
                            static_cast<size_t>(data.GetSize()), packed) ||
            packed.size() > size_t{std::numeric_limits<int32_t>::max()})
            throw EQLMException::CreateFmt(
                10199, "Cannot compress table '%s' with algorithm %d and mode %d",
                {TableName(), int32_t{algorithm}, int32_t{header.Mode}});
        header.DataSize = static_cast<int32_t>(packed.size());
        // UncompressedSize is filled only here, so an uncompressed save leaves it as the header's
        // default.
        header.UncompressedSize = data.GetSize();
        WriteBufferExact(packed.data(), header.DataSize, stream, 10198);
    }
    const int64_t end = stream.Position();
    // Rewriting the head at start needs a seekable stream. The position then returns to end, so
    // later writes follow the table; without compression the same bytes are written again.
    SetPositionExact(stream, 10155, start);
    WriteHead(stream, header);
    SetPositionExact(stream, 10155, end);
}

void TQLMMemoryTableData::WriteHead(TQLMStream& stream, const TQLMSavedTableHeader& header) {
    uint8_t bytes[TQLMSavedTableHeader::kSize];
    header.Encode(bytes);
    WriteBufferExact(bytes, TQLMSavedTableHeader::kSize, stream, 10156);
    // Only NameLength bytes of the name are written, matching the cut made in SaveToStream.
    if (header.NameLength > 0)
        WriteBufferExact(TableName().data(), header.NameLength, stream, 10157);
    // Saved so that LoadFromStream can pass it to RaiseObjectIDValue on the target database.
    const int64_t objectIDs = Database().ObjectIDValue();
    WriteBufferExact(&objectIDs, 8, stream, 10416);
}

void TQLMMemoryTableData::WriteDataPart(TQLMStream& stream) {
    // This order is the order ReadDataPart reads in, so changing one means changing the other.
    SaveSequences(stream);
    FieldManager()->SaveToStream(stream);
    if (ConstraintManager())
        ConstraintManager()->SaveToStream(stream);
    else
        TQLMConstraintDefs().SaveToStream(stream);
    SaveIndexState(stream, *pages_);
    // An empty table ends after the index state, matching ReadDataPart, which reads rows only for
    // a record count above 0.
    if (Rows()->RecordCount == 0)
        return;
    Rows()->SaveToStream(stream);
    WriteRows(stream);
}

void TQLMMemoryTableData::WriteRows(TQLMStream& stream) {
    TQLMMemoryRecordManager& rows = *Rows();
    const int32_t size = rows.RecordBufferSize;
    // Each row is copied into a scratch record, so its BLOB columns can be turned into stream
    // positions without changing the stored row.
    TQLMMemoryBlock record(size);
    std::vector<const void*> values;
    for (int32_t slot = rows.NextUsedSlot(-1); slot >= 0; slot = rows.NextUsedSlot(slot)) {
        std::memcpy(record.Get(), rows.SlotData(slot), static_cast<size_t>(size));
        values.clear();
        // The first value follows right after this row's bytes. A 64-byte row written at 1000 puts
        // its first value header at 1064; with 30 data bytes, the next value starts at 1064 + 20 +
        // 30 = 1114.
        int64_t position = stream.Position() + size;
        for (const auto& field : rows.BlobFields()) {
            uint8_t* column = record.Bytes() + field.Offset;
            const void* value =
                IsNullBitSet(record.Get(), field.FieldNo) ? nullptr : GetBlobSlotValue(column);
            std::memset(column, 0, 8);
            if (!value) {
                SetNullBit(record.Get(), field.FieldNo, true);
                continue;
            }
            // The column holds the value's header position in little-endian order.
            PutLE<int64_t>(column, position);
            position += kBlobHeaderSize + BlobDataSize(value);
            values.push_back(value);
        }
        WriteBufferExact(record.Get(), size, stream, 10196);
        for (const void* value : values) {
            uint8_t head[kBlobHeaderSize];
            // The value's own header is copied as is, and its data length is appended after it.
            std::memcpy(head, value, QLMBlobValueHeaderSize);
            const int64_t length = BlobDataSize(value);
            PutLE<int64_t>(head + QLMBlobValueHeaderSize, length);
            WriteBufferExact(head, kBlobHeaderSize, stream, 10197);
            // An empty value writes only its header.
            if (length > 0)
                WriteBufferExact(static_cast<const uint8_t*>(value) + QLMBlobValueHeaderSize,
                                 static_cast<int32_t>(length), stream, 10197);
        }
    }
}

// ---- loading

void TQLMMemoryTableData::LoadFromStream(TQLMStream& stream) {
    TQLMTableDataLock lock(*this);
    // Everything is read and checked into new managers first. The table's name and managers change
    // only at the end, after every check has passed.
    TQLMTableData::LoadFromStream(stream);
    uint8_t bytes[TQLMSavedTableHeader::kSize];
    ReadBufferExact(bytes, TQLMSavedTableHeader::kSize, stream, 10160);
    const TQLMSavedTableHeader header = TQLMSavedTableHeader::Decode(bytes);
    if (header.Signature != TQLMSavedTableHeader::kSignature)
        throw EQLMException::CreateFmt(10161, "Invalid signature = %s. Should be %s",
                                       {std::string(header.Signature.data(), 4),
                                        std::string(TQLMSavedTableHeader::kSignature.data(), 4)});
    CheckVersion(header.Version);
    std::string name(header.NameLength, '\0');
    if (header.NameLength > 0)
        ReadBufferExact(name.data(), header.NameLength, stream, 10163);
    int64_t objectIDs = 0;
    ReadBufferExact(&objectIDs, 8, stream, 10417);
    // Record counts outside 0..INT32_MAX are refused before any rows are read.
    if (header.RecordCount < 0 || header.RecordCount > std::numeric_limits<int32_t>::max())
        Damaged(10160, "number of records", header.RecordCount);
    // Names are compared in upper case and the table itself is skipped. So loading 'ORDERS' fails
    // while another table 'orders' exists.
    for (TQLMTableData* table : Database().TableDataList())
        if (table != this &&
            TQLMCollation::UpperCase(table->TableName()) == TQLMCollation::UpperCase(name))
            throw EQLMException::CreateFmt(
                10857, "Cannot load table '%s' - table with such name already exists", {name});

    std::unique_ptr<TQLMMemoryPageManager> pages; // declared first: it goes last
    TManagers loaded;
    if (header.Algorithm == 0) {
        loaded = ReadDataPart(stream, header.RecordCount, pages);
    } else {
        // The packed size is checked against the bytes left before a buffer of that size is
        // allocated.
        if (header.DataSize <= 0 || header.DataSize > Remaining(stream))
            Damaged(10200, "compressed size", header.DataSize);
        std::vector<uint8_t> packed(static_cast<size_t>(header.DataSize));
        ReadBufferExact(packed.data(), header.DataSize, stream, 10200);
        std::vector<uint8_t> plain;
        // Decompressed data over INT32_MAX is refused, because the copy into the memory stream
        // takes a 32-bit size.
        if (!DecompressBuffer(header.Algorithm, packed.data(), packed.size(), plain, 0) ||
            plain.size() > size_t{std::numeric_limits<int32_t>::max()})
            throw EQLMException::CreateFmt(10200, "Cannot decompress table '%s' (algorithm %d)",
                                           {name, int32_t{header.Algorithm}});
        packed.clear();
        TQLMMemoryStream data;
        // The plain bytes go into a memory stream, so ReadDataPart reads the same way whether or
        // not the data was compressed.
        WriteBufferExact(plain.data(), static_cast<int32_t>(plain.size()), data, 10200);
        plain.clear();
        data.SetPosition(0);
        loaded = ReadDataPart(data, header.RecordCount, pages);
    }
    // Only now, after every part has been read, does the table take the new name and managers.
    SetTableName(name);
    InstallLoadedManagers(std::move(loaded), pages_, pages);
    Database().RaiseObjectIDValue(objectIDs);
}

TQLMTableData::TManagers
TQLMMemoryTableData::ReadDataPart(TQLMStream& stream, int64_t recordCount,
                                  std::unique_ptr<TQLMMemoryPageManager>& pages) {
    TManagers loaded;
    loaded.Sequences = std::make_unique<TQLMBaseSequenceManager>();
    loaded.Sequences->LoadSequences(stream);
    // The field manager is given the sequences loaded just before, so sequences must come first in
    // the stream.
    loaded.Fields = std::make_unique<TQLMBaseFieldManager>(loaded.Sequences.get());
    loaded.Fields->LoadFromStream(stream);
    TQLMFieldDefs& fields = loaded.Fields->FieldDefs();
    // A stream with no fields is refused before offsets are computed or the last field is read.
    if (fields.GetCount() == 0)
        Damaged(10858, "field count", 0);
    fields.CalcFieldOffsets();
    loaded.Constraints = std::make_unique<TQLMBaseConstraintManager>(*this);
    loaded.Constraints->LoadFromStream(stream);
    // pages is filled alongside pages_ here, and LoadFromStream later hands both to
    // InstallLoadedManagers.
    loaded.Indexes = MakeLoadedIndexManager(pages_, pages);
    loaded.Indexes->LoadFromStream(stream);
    loaded.HasBlobs = HasBLOBFields(fields);
    const TQLMFieldDef& last = *fields.GetFieldDef(fields.GetCount() - 1);
    // The record size is the end of the last field's buffer; a last field at offset 40 with full
    // size 8 gives 48.
    const int32_t recordSize = last.BufferOffset + last.FullSize;
    auto rows = std::make_unique<TQLMMemoryRecordManager>(
        recordSize, allocBy_, TQLMMemoryRecordManager::BlobFieldsOf(fields));
    if (recordCount > 0) {
        // The rows alone need recordCount × recordSize bytes, so 1000 rows of 48 bytes need at
        // least 48000 left. The product fits in int64, since both factors are at most INT32_MAX.
        if (recordCount * recordSize > Remaining(stream))
            Damaged(10201, "number of records", recordCount);
        // The record manager's block comes before the rows, and its used-slot count must equal the
        // header's record count.
        rows->LoadFromStream(stream);
        if (rows->CountUsedSlots() != recordCount)
            Damaged(10859, "used slots", rows->CountUsedSlots());
        ReadRows(stream, *rows, recordCount);
    }
    loaded.Records = std::move(rows);
    return loaded;
}

void TQLMMemoryTableData::ReadRows(TQLMStream& stream, TQLMMemoryRecordManager& rows,
                                   int64_t recordCount) {
    const int32_t size = rows.RecordBufferSize;
    TQLMMemoryBlock record(size);
    std::vector<TQLMMemoryBlock> values;
    TQLMRecordID id{-1, 0};
    for (int64_t n = 0; n < recordCount; ++n) {
        // Each row is read into a scratch record, its BLOB columns are replaced by new blocks, and
        // then it is appended.
        ReadBufferExact(record.Get(), size, stream, 10201);
        values.clear();
        for (const auto& field : rows.BlobFields()) {
            uint8_t* column = record.Bytes() + field.Offset;
            // The stored position is dropped: each value is read in order right after its row, so
            // the position is never followed.
            std::memset(column, 0, 8);
            if (IsNullBitSet(record.Get(), field.FieldNo))
                continue;
            uint8_t head[kBlobHeaderSize];
            ReadBufferExact(head, kBlobHeaderSize, stream, 10203);
            const auto length = GetLE<int64_t>(head + QLMBlobValueHeaderSize);
            // The length is checked against the bytes left and the int32 block size before
            // allocating; a claimed length of 2^40 raises 10204 with nothing allocated.
            if (length < 0 || length > Remaining(stream) ||
                length > std::numeric_limits<int32_t>::max() - QLMBlobValueHeaderSize)
                Damaged(10204, "BLOB length", length);
            TQLMMemoryBlock value(QLMBlobValueHeaderSize + static_cast<int32_t>(length));
            std::memcpy(value.Get(), head, QLMBlobValueHeaderSize);
            if (length > 0)
                ReadBufferExact(value.Bytes() + QLMBlobValueHeaderSize,
                                static_cast<int32_t>(length), stream, 10204);
            // The column then points at the new block and carries QLMBlobStoredMarker.
            SetBlobSlotValue(column, value.Get());
            PutLE<uint16_t>(column + QLMBlobMarkerOffset, QLMBlobStoredMarker);
            // values keeps ownership until the row is appended, so a read error frees every block
            // read for this row.
            values.push_back(std::move(value));
        }
        // id starts at -1 and is filled by AppendRawRecord. Only after the append do the blocks
        // pass to the row.
        rows.AppendRawRecord(record.Get(), id);
        for (TQLMMemoryBlock& value : values)
            value.Release(); // the row owns it now
    }
}
