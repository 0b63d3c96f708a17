#include "dbengine/base/TQLMTemporaryStream.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMMemoryManager.h"

#include <algorithm>
#include <limits>

TQLMTemporaryStream::TQLMTemporaryStream(int64_t spillLimit)
    : spillLimit_(std::min<int64_t>(spillLimit, std::numeric_limits<int32_t>::max())),
      memory_(std::make_unique<TQLMChunkedMemoryStream>()) {}

TQLMTemporaryStream::~TQLMTemporaryStream() = default;

void TQLMTemporaryStream::SetSize(int64_t size) {
    if (TQLMStream* served = Served()) {
        served->SetSize(size);
        return;
    }
    filePosition_ = -1;
    file_->SetSize(size);
    size_ = std::max<int64_t>(size, 0);
    position_ = std::min(position_, size_);
}

bool TQLMTemporaryStream::PlaceFile() {
    if (filePosition_ != position_)
        filePosition_ = file_->Seek(position_, TQLMSeekOrigin::Beginning);
    return filePosition_ == position_;
}

std::string TQLMTemporaryStream::FailureCause() const {
    if (const TQLMStream* served = Served())
        return served->FailureCause();
    return file_ ? file_->FailureCause() : std::string();
}

int32_t TQLMTemporaryStream::Read(void* buffer, int32_t count) {
    if (TQLMStream* served = Served())
        return served->Read(buffer, count);
    if (count < 1 || position_ >= size_)
        return 0;
    if (!PlaceFile())
        return 0;
    const int32_t read = file_->Read(buffer, count);
    position_ += read;
    filePosition_ = position_;
    return read;
}

int32_t TQLMTemporaryStream::Write(const void* buffer, int32_t count) {
    if (MovesIntoMemoryFile(count))
        MoveIntoMemoryFile();
    if (InMemory() && Memory().GetSize() + count > spillLimit_)
        Spill();
    if (TQLMStream* served = Served())
        return served->Write(buffer, count);
    if (count < 1)
        return 0;
    if (!PlaceFile())
        return 0;
    const int32_t written = file_->Write(buffer, count);
    position_ += written;
    filePosition_ = position_;
    size_ = std::max(size_, position_);
    return written;
}

int64_t TQLMTemporaryStream::Seek(int64_t offset, TQLMSeekOrigin origin) {
    if (InMemory())
        return Memory().Seek(offset, origin);
    // A position before the start is refused in the file, with or without
    // windows.
    const int64_t position = spillWindows_ ? spillWindows_->Position() : position_;
    const int64_t size = spillWindows_ ? spillWindows_->GetSize() : size_;
    const int64_t target = SeekedPosition(position, size, offset, origin);
    if (target < 0)
        return -1;
    if (spillWindows_)
        return spillWindows_->Seek(target, TQLMSeekOrigin::Beginning);
    position_ = target;
    return position_;
}

// Only where the stream would hold more than a default one keeps in memory,
// while a memory file would take the write without a spill. The memory
// manager does not count a memory file's bytes: under a byte limit they stay
// in its blocks, where the limit stops them as before.
bool TQLMTemporaryStream::MovesIntoMemoryFile(int32_t count) const {
    if (!memory_ || memoryFileRefused_)
        return false;
    const int64_t size = memory_->GetSize() + count;
    return size > kMemoryFileFrom && size <= spillLimit_ && MemoryManager().ByteLimit() == 0 &&
           QLMShortcuts::On(QLMShortcuts::TShortcut::MemoryFiles);
}

// A system without memory files leaves the bytes where they are.
void TQLMTemporaryStream::MoveIntoMemoryFile() {
    auto file = TQLMMemoryFileStream::Create();
    if (!file) {
        memoryFileRefused_ = true;
        return;
    }
    try {
        file->LoadFromStream(*memory_);
    } catch (const EQLMException&) {
        memoryFileRefused_ = true;
        return;
    }
    file->SetPosition(memory_->Position());
    memoryFile_ = std::move(file);
    memory_.reset();
}

void TQLMTemporaryStream::Spill() {
    TQLMStream& memory = Memory();
    auto file = CreateTemporaryFile();
    std::unique_ptr<TQLMWindowedFileStream> windows;
    if (memoryFile_ && QLMShortcuts::On(QLMShortcuts::TShortcut::SpillWindows) &&
        QLMShortcuts::On(QLMShortcuts::TShortcut::KeptMemoryFile)) {
        KeepMemoryFile(*file);
    } else if (spillLimit_ > kSpillLimit &&
               QLMShortcuts::On(QLMShortcuts::TShortcut::SpillWindows)) {
        windows = std::make_unique<TQLMWindowedFileStream>(file->Handle());
        windows->LoadFromStream(memory);
        windows->SetPosition(memory.Position());
    } else {
        file->LoadFromStream(memory);
    }
    file_ = std::move(file);
    if (windows)
        spillWindows_ = std::move(windows);
    size_ = memory.GetSize();
    position_ = memory.Position();
    filePosition_ = -1;
    memory_.reset();
    memoryFile_.reset();
}

// The memory file keeps what it holds, all but its last window, and goes on
// in the spill file: its bytes are not copied, and the memory they take
// stays within the limit, as before the spill.
void TQLMTemporaryStream::KeepMemoryFile(TQLMFileStream& file) {
    if (!memoryFile_->ContinueIn(file.Handle())) {
        const int64_t size = memoryFile_->GetSize();
        throw EQLMException::CreateFmt(10149,
                                       "Cannot write to stream. Position = %d, Stream size = %d, "
                                       "Block size = %d, Bytes Write = %d",
                                       {int64_t{0}, size, size, int64_t{0}});
    }
    spillWindows_ = std::move(memoryFile_);
}
