#include "dbengine/storage/TQLMTemporaryRecordManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/storage/QLMStreamCopy.h"
#include "dbengine/storage/TQLMRecordManagerLock.h"
#include "dbengine/storage/TQLMTemporaryFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Far beyond any write buffer a table asks for; a saved value above it is damage.
constexpr int64_t kMaxWriteBufferBytes = int64_t{16} << 20;
// The rows the memory block takes at the first row.
constexpr int32_t kFirstGrowth = 8;
// Bytes of spilled rows read at a time where rows are read one after another.
constexpr int64_t kSpillWindowBytes = int64_t{256} << 10;
// Bytes of spilled rows gathered before they go to the file at the least,
// whatever the write buffer the table asked for: a write and a seek or two
// for a few rows each cost more than the rows.
constexpr int64_t kSpillGatherBytes = int64_t{256} << 10;

[[noreturn]] void Damaged(int32_t nativeError, const char* item, int64_t value) {
    throw EQLMException::CreateFmt(nativeError, "Invalid saved temporary table: %s = %d",
                                   {item, value});
}

// The manager's lock for a scope, unless its owner already serialises every
// call (see SetOwnerSerialises): a lock taken on a condition, which the
// analysis cannot follow.
class TRowsLock {
public:
    TRowsLock(TQLMBaseRecordManager& manager, bool ownerSerialises) QLM_NO_THREAD_SAFETY_ANALYSIS
        : manager_(ownerSerialises ? nullptr : &manager) {
        if (manager_)
            manager_->Lock();
    }
    ~TRowsLock() QLM_NO_THREAD_SAFETY_ANALYSIS {
        if (manager_)
            manager_->Unlock();
    }
    TRowsLock(const TRowsLock&) = delete;
    TRowsLock& operator=(const TRowsLock&) = delete;

private:
    TQLMBaseRecordManager* manager_;
};

} // namespace

TQLMTemporaryRecordManager::TQLMTemporaryRecordManager(int32_t recordSize,
                                                       int32_t writeBufferRecords,
                                                       int32_t growthStep, int32_t memoryLimit)
    : TQLMBaseRecordManager(recordSize), memory_(recordSize, std::max(growthStep, 1)),
      growthStep_(std::max(growthStep, 1)) {
    if (recordSize <= 0)
        throw EQLMException(10124, "Invalid record size = 0");
    writeBufferRecords_ = std::max(writeBufferRecords, 1);
    writeBufferBytes_ = writeBufferRecords_ * recordSize;
    memoryLimit_ =
        memoryLimit >= 0 ? memoryLimit : MemoryManager().GetAvailableMemory() / 10 / recordSize;
}

TQLMTemporaryRecordManager::~TQLMTemporaryRecordManager() = default;

const TQLMFileStream* TQLMTemporaryRecordManager::SpillFile() const noexcept {
    return spill_ ? &spill_->Stream() : nullptr;
}

TQLMTemporaryFile& TQLMTemporaryRecordManager::EnsureSpillFile() {
    if (!spill_)
        spill_ = std::make_unique<TQLMTemporaryFile>();
    return *spill_;
}

void TQLMTemporaryRecordManager::EmptyTable(int32_t /*sessionID*/) {
    TQLMRecordManagerLock lock(*this);
    RecordCount = 0;
    memory_.Reset();
    recordsInMemory_ = 0;
    waiting_ = 0;
    spill_.reset();
    windowRows_ = 0;
}

void TQLMTemporaryRecordManager::GrowMemory() {
    // Most result tables hold a few rows: start small and double, so that a
    // one-row result neither allocates nor copies the full step.
    const int32_t current = memory_.Capacity();
    const int64_t step = std::min<int64_t>(growthStep_, std::max(current, kFirstGrowth));
    const auto capacity =
        static_cast<int32_t>(std::min<int64_t>(int64_t{current} + step, memoryLimit_));
    const int64_t bytes = int64_t{capacity} * RecordBufferSize;
    if (bytes > std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(10126, "Invalid record count = %d. Limit is %d",
                                       {capacity, memoryLimit_});
    memory_.Grow(capacity, step);
}

// The write buffer the table asked for, or kSpillGatherBytes of rows where
// that is more; taken at the first spilled row.
int32_t TQLMTemporaryRecordManager::GatheredRecords() const noexcept {
    return static_cast<int32_t>(
        std::max<int64_t>(writeBufferRecords_, kSpillGatherBytes / RecordBufferSize));
}

// Spilled rows wait in the buffer; the waiting ones follow the rows
// already in the file.
void TQLMTemporaryRecordManager::FlushWriteBuffer() {
    if (waiting_ == 0)
        return;
    if (waiting_ > GatheredRecords())
        throw EQLMException::CreateFmt(10126, "Invalid record count = %d. Limit is %d",
                                       {waiting_, GatheredRecords()});
    TQLMFileStream& file = EnsureSpillFile().Stream();
    const int64_t offset = (RecordCount - memoryLimit_ - waiting_) * RecordBufferSize;
    const int64_t before = file.Position();
    file.SetPosition(offset);
    if (file.Position() != offset)
        throw EQLMException::CreateFmt(
            10128, "Cannot set stream position to %d. Position = %d, Size = %d%s",
            {offset, before, file.GetSize(), FailureCauseText(file)});
    const int32_t bytes = waiting_ * RecordBufferSize;
    if (file.Write(writeBuffer_.Get(), bytes) != bytes)
        throw EQLMException::CreateFmt(10125, "Error writing to stream%s",
                                       {FailureCauseText(file)});
    waiting_ = 0;
}

bool TQLMTemporaryRecordManager::InsertRecord(void* recordBuffer, TQLMRecordID& recordID,
                                              int32_t /*sessionID*/) {
    TRowsLock lock(*this, ownerSerialises_);
    if (recordsInMemory_ >= memory_.Capacity() && memory_.Capacity() < memoryLimit_)
        GrowMemory();
    if (recordsInMemory_ < memory_.Capacity()) {
        std::memcpy(memory_.Row(recordsInMemory_), recordBuffer,
                    static_cast<size_t>(RecordBufferSize));
        ++recordsInMemory_;
    } else {
        EnsureSpillFile();
        if (!writeBuffer_)
            writeBuffer_ = TQLMMemoryBlock(GatheredRecords() * RecordBufferSize);
        if (waiting_ == GatheredRecords())
            FlushWriteBuffer();
        std::memcpy(writeBuffer_.Bytes() + int64_t{waiting_} * RecordBufferSize, recordBuffer,
                    static_cast<size_t>(RecordBufferSize));
        ++waiting_;
    }
    recordID = RecordIDOf(static_cast<uint64_t>(RecordCount));
    ++RecordCount;
    return true;
}

bool TQLMTemporaryRecordManager::RecordExists(const TQLMRecordID& recordID, int32_t /*sessionID*/) {
    TQLMRecordManagerLock lock(*this);
    return RecordNumber(recordID) < static_cast<uint64_t>(RecordCount);
}

void TQLMTemporaryRecordManager::ReadRecord(int64_t recordNumber, void* buffer) {
    if (recordNumber < memoryLimit_) {
        std::memcpy(buffer, memory_.Row(recordNumber), static_cast<size_t>(RecordBufferSize));
        return;
    }
    FlushWriteBuffer();
    ReadSpilledRecord(recordNumber, buffer);
}

// A row read next to the one before takes a window of rows from it on; so
// does one a little ahead of it (the rows of equal keys read in an order of
// their own), the window from the first row not read yet on, which the rows
// behind it then find there. Rows read so never cost a read each; a row read
// far away or behind the window is read alone.
void TQLMTemporaryRecordManager::ReadSpilledRecord(int64_t recordNumber, void* buffer) {
    const int64_t last = lastSpilledRead_;
    lastSpilledRead_ = recordNumber;
    const auto size = static_cast<size_t>(RecordBufferSize);
    if (recordNumber >= windowFirst_ && recordNumber < windowFirst_ + windowRows_) {
        std::memcpy(buffer, window_.data() + (recordNumber - windowFirst_) * size, size);
        return;
    }
    const int64_t rowsAtOnce = std::max<int64_t>(kSpillWindowBytes / RecordBufferSize, 1);
    int64_t first = recordNumber;
    bool windowed = recordNumber == last + 1;
    if (!windowed && recordNumber > last && recordNumber < last + rowsAtOnce &&
        QLMShortcuts::On(QLMShortcuts::TShortcut::NearRowWindows)) {
        first = std::max<int64_t>(last + 1, memoryLimit_);
        windowed = true;
    }
    TQLMFileStream& file = EnsureSpillFile().Stream();
    SetPositionExact(file, 10129, (first - memoryLimit_) * RecordBufferSize);
    if (!windowed) {
        ReadBufferExact(buffer, RecordBufferSize, file, 10130);
        return;
    }
    const int64_t rows = std::min<int64_t>(RecordCount - first, rowsAtOnce);
    window_.resize(static_cast<size_t>(rows) * size);
    windowRows_ = 0;
    ReadBufferExact(window_.data(), static_cast<int32_t>(window_.size()), file, 10130);
    windowFirst_ = first;
    windowRows_ = rows;
    std::memcpy(buffer, window_.data() + (recordNumber - first) * size, size);
}

void TQLMTemporaryRecordManager::Navigate(TQLMNavigationRequest& request) {
    TRowsLock lock(*this, ownerSerialises_);
    const auto count = static_cast<uint64_t>(RecordCount);
    const uint64_t from = RecordNumber(request.RecordID);
    uint64_t target = 0;
    if (request.Mode == nmCurrent) {
        if (request.FromStart || request.FromEnd || from >= count) {
            request.Result = nrNotApplicable;
            return;
        }
        target = from;
    } else if (count == 0) {
        request.Result = nrEOF;
        return;
    } else if (request.Mode == nmNext) {
        if (request.FromEnd || (!request.FromStart && from + 1 >= count)) {
            request.Result = nrEOF;
            return;
        }
        target = request.FromStart ? 0 : from + 1;
    } else if (request.Mode == nmPrior) {
        const uint64_t below = request.FromEnd ? count : std::min(from, count);
        if (request.FromStart || below == 0) {
            request.Result = nrBOF;
            return;
        }
        target = below - 1;
    } else {
        request.Result = nrNotApplicable;
        return;
    }
    if (request.RecordBuffer) {
        try {
            ReadRecord(static_cast<int64_t>(target), request.RecordBuffer);
        } catch (const EQLMException& e) {
            if (e.NativeError() == 10129 || e.NativeError() == 10130)
                throw;
            throw EQLMException(10127, "Error retreiving record");
        }
    }
    request.RecordID = RecordIDOf(target);
    request.FromStart = 0;
    request.FromEnd = 0;
    request.Result = nrFound;
}

int64_t TQLMTemporaryRecordManager::GetRecNo(const TQLMRecordID& recordID, int32_t /*sessionID*/) {
    TQLMRecordManagerLock lock(*this);
    const uint64_t number = RecordNumber(recordID);
    return number < static_cast<uint64_t>(RecordCount) ? static_cast<int64_t>(number) + 1 : -1;
}

void TQLMTemporaryRecordManager::SaveToStream(TQLMStream& stream) {
    TQLMRecordManagerLock lock(*this);
    FlushWriteBuffer();
    WriteValueExact<int32_t>(stream, RecordBufferSize, 11215);
    WriteValueExact<int64_t>(stream, RecordCount, 11216);
    WriteValueExact<int32_t>(stream, writeBufferRecords_, 11208);
    WriteValueExact<int32_t>(stream, writeBufferBytes_, 11209);
    WriteValueExact<int32_t>(stream, recordsInMemory_, 11210);
    WriteValueExact<int32_t>(stream, memory_.Capacity(), 11211);
    WriteValueExact<int32_t>(stream, memoryLimit_, 11212);
    WriteValueExact<int32_t>(stream, growthStep_, 11213);
    if (memory_.Capacity() > 0 && recordsInMemory_ > 0)
        memory_.ForEachRun(recordsInMemory_, [&](const uint8_t* rows, int32_t count) {
            WriteBufferExact(rows, count * RecordBufferSize, stream, 11214);
        });
    const int64_t spillSize = spill_ ? spill_->Size() : 0;
    WriteValueExact<int64_t>(stream, spillSize, 11226);
    if (spillSize > 0) {
        spill_->Stream().SetPosition(0);
        CopyStreamBytes(spill_->Stream(), stream, spillSize, 11226);
    }
}

// Every value is checked against the others and against what the stream
// still holds before anything is allocated, so a damaged block raises
// instead of allocating at random; the manager changes only when the whole
// block was read.
void TQLMTemporaryRecordManager::LoadFromStream(TQLMStream& stream) {
    TQLMRecordManagerLock lock(*this);
    const auto recordSize = ReadValueExact<int32_t>(stream, 11217);
    if (recordSize != RecordBufferSize)
        Damaged(11217, "record size", recordSize);
    const auto count = ReadValueExact<int64_t>(stream, 11218);
    if (count < 0)
        Damaged(11218, "record count", count);
    const auto bufferRecords = ReadValueExact<int32_t>(stream, 11219);
    if (bufferRecords < 1 || int64_t{bufferRecords} * recordSize > kMaxWriteBufferBytes)
        Damaged(11219, "write-buffer records", bufferRecords);
    const auto bufferBytes = ReadValueExact<int32_t>(stream, 11220);
    if (bufferBytes != bufferRecords * recordSize)
        Damaged(11220, "write-buffer bytes", bufferBytes);
    const auto inMemory = ReadValueExact<int32_t>(stream, 11221);
    if (inMemory < 0 || inMemory > count)
        Damaged(11221, "records in memory", inMemory);
    const auto capacity = ReadValueExact<int32_t>(stream, 11222);
    if (capacity < inMemory)
        Damaged(11222, "memory capacity", capacity);
    const auto limit = ReadValueExact<int32_t>(stream, 11223);
    if (limit < capacity || (count > inMemory && inMemory != limit))
        Damaged(11223, "memory limit", limit);
    const auto growth = ReadValueExact<int32_t>(stream, 11224);
    if (growth < 1)
        Damaged(11224, "growth step", growth);
    const int64_t memoryBytes = capacity > 0 ? int64_t{inMemory} * recordSize : 0;
    if (memoryBytes > stream.GetSize() - stream.Position() ||
        memoryBytes > std::numeric_limits<int32_t>::max())
        Damaged(11225, "records in memory", inMemory);
    // Only the rows held are allocated: the capacity was just room to grow.
    TQLMMemoryBlock memory(static_cast<int32_t>(memoryBytes));
    if (memoryBytes > 0)
        ReadBufferExact(memory.Get(), static_cast<int32_t>(memoryBytes), stream, 11225);
    const auto spillSize = ReadValueExact<int64_t>(stream, 11227);
    if (spillSize < 0 || spillSize > stream.GetSize() - stream.Position() ||
        spillSize != (count - inMemory) * recordSize)
        Damaged(11227, "spill-file size", spillSize);
    std::unique_ptr<TQLMTemporaryFile> spill;
    if (spillSize > 0) {
        spill = std::make_unique<TQLMTemporaryFile>();
        CopyStreamBytes(stream, spill->Stream(), spillSize, 11227);
    }
    RecordCount = count;
    writeBufferRecords_ = bufferRecords;
    writeBufferBytes_ = bufferBytes;
    writeBuffer_.Reset();
    waiting_ = 0;
    recordsInMemory_ = inMemory;
    memory_.SetGrowthStep(growth);
    memory_.Adopt(std::move(memory), inMemory);
    memoryLimit_ = limit;
    growthStep_ = growth;
    spill_ = std::move(spill);
    windowRows_ = 0;
}
