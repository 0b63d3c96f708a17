// The merge of a sort's runs from its file (TQLMRowSort), in levels: as
// many runs at a time as the budget gives readers room for.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/storage/QLMRowSortRecords.h"
#include "dbengine/storage/TQLMRowSort.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace QLMRowSortRecords;

namespace {

// A run's reader reads blocks of a sixty-fourth of the budget, within
// these bounds.
constexpr size_t kLeastReadBytes = size_t{4} << 10;
constexpr size_t kMostReadBytes = size_t{256} << 10;

} // namespace

// Reads one run back from the file from its start to its end, many records
// a transfer: a record whose end the buffer lacks goes to the buffer's front
// and the next transfer fills the rest. The buffer takes no more than the
// run (nor its pages before they are read into).
class TQLMRowSort::TRunReader {
public:
    TRunReader(TQLMFileStream& file, int64_t start, int64_t end, size_t bufferBytes)
        : file_(file), next_(start), end_(end),
          size_(static_cast<size_t>(
              std::clamp<int64_t>(end - start, 1, static_cast<int64_t>(bufferBytes)))),
          buffer_(std::make_unique_for_overwrite<uint8_t[]>(size_)) {}

    // The record at the run's head; null at its end.
    const uint8_t* Head() const noexcept { return head_; }
    // The next record becomes the head.
    void Advance() {
        if (head_ != nullptr)
            used_ += RunSizeOf(head_);
        head_ = nullptr;
        if (!Ensure(kRunHead + sizeof(uint32_t)))
            return;
        const uint32_t size = RunSizeOf(buffer_.get() + used_);
        if (size < kRunHead + kBodyHead || !Ensure(size))
            throw EQLMException::CreateFmt(
                10130,
                "Cannot read from stream. Position = %d, Stream size "
                "= %d, Block size = %d, Bytes Read = %d",
                {next_, end_, static_cast<int64_t>(size), static_cast<int64_t>(held_ - used_)});
        head_ = buffer_.get() + used_;
    }
    size_t Bytes() const noexcept { return size_; }

private:
    // Whether `size` bytes of the run lie in the buffer from the head on,
    // reading more when they do not; false where the run has ended.
    bool Ensure(size_t size) {
        if (held_ - used_ >= size)
            return true;
        held_ -= used_;
        if (size_ < size) {
            auto larger = std::make_unique_for_overwrite<uint8_t[]>(size);
            std::memcpy(larger.get(), buffer_.get() + used_, held_);
            buffer_ = std::move(larger);
            size_ = size;
        } else {
            std::memmove(buffer_.get(), buffer_.get() + used_, held_);
        }
        used_ = 0;
        const auto take = static_cast<size_t>(
            std::min<int64_t>(end_ - next_, static_cast<int64_t>(size_ - held_)));
        if (take > 0) {
            SetPositionExact(file_, 10129, next_);
            ReadBufferExact(buffer_.get() + held_, static_cast<int32_t>(take), file_, 10130);
            next_ += static_cast<int64_t>(take);
            held_ += take;
        }
        return held_ >= size;
    }

    TQLMFileStream& file_;
    int64_t next_; // of the run's bytes not read yet
    int64_t end_;
    size_t size_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0; // bytes of the buffer before the head
    size_t held_ = 0; // bytes of the buffer read from the file
    const uint8_t* head_ = nullptr;
};

size_t TQLMRowSort::ReaderBytes() const noexcept {
    return std::clamp(budget_ / 64, kLeastReadBytes, kMostReadBytes);
}

// The readers, the block a merge into a run gathers and the key handed out
// last (a reader's block of room for it) share the budget. A reader holds
// a whole record at least: records larger than its block leave room for
// fewer readers.
size_t TQLMRowSort::FanIn() const noexcept {
    const size_t shared = writerBytes_ + std::max(kLeastReadBytes, largestRecord_);
    const size_t reader =
        std::max(ReaderBytes(), largestRecord_) + sizeof(TRunReader) + sizeof(size_t);
    return std::max<size_t>(budget_ > shared ? (budget_ - shared) / reader : 0, 2);
}

// The runs hold consecutive rows, and the first runs merged into one take
// the place of the first: a tie goes to the lower row however they merge.
void TQLMRowSort::MergeRuns(const TTake& take) {
    std::vector<TRunSpan> runs = written_;
    const size_t fanIn = FanIn();
    while (runs.size() > fanIn) {
        const size_t count = std::min(fanIn, runs.size() - fanIn + 1);
        const TRunSpan merged =
            MergeIntoRun(std::vector<TRunSpan>(runs.begin(), runs.begin() + count));
        runs.erase(runs.begin(), runs.begin() + count);
        runs.insert(runs.begin(), merged);
    }
    MergeSpans(runs, 0, [&](const uint8_t* record, bool equal) {
        HandOut(record, equal, take);
        return keepRows_ < 0 || handedOut_ < static_cast<size_t>(keepRows_);
    });
}

TQLMRowSort::TRunSpan TQLMRowSort::MergeIntoRun(const std::vector<TRunSpan>& runs) {
    const int64_t start = fileEnd_;
    int64_t end = start;
    std::vector<uint8_t> buffer;
    buffer.reserve(writerBytes_);
    const auto write = [&](const uint8_t* bytes, size_t size) {
        SetPositionExact(*file_, 10129, end);
        WriteBufferExact(bytes, static_cast<int32_t>(size), *file_, 10125);
        end += static_cast<int64_t>(size);
    };
    MergeSpans(runs, buffer.capacity(), [&](const uint8_t* record, bool) {
        const uint32_t size = RunSizeOf(record);
        if (buffer.size() + size > writerBytes_ && !buffer.empty()) {
            write(buffer.data(), buffer.size());
            buffer.clear();
        }
        if (size > writerBytes_)
            write(record, size);
        else
            buffer.insert(buffer.end(), record, record + size);
        return true;
    });
    if (!buffer.empty())
        write(buffer.data(), buffer.size());
    fileEnd_ = end;
    return {start, end};
}

void TQLMRowSort::MergeSpans(const std::vector<TRunSpan>& runs, size_t extraBytes,
                             const std::function<bool(const uint8_t* record, bool equal)>& out) {
    std::vector<TRunReader> readers;
    readers.reserve(runs.size());
    std::vector<size_t> heap;
    heap.reserve(runs.size());
    for (const TRunSpan& run : runs) {
        readers.emplace_back(*file_, run.first, run.second, ReaderBytes());
        readers.back().Advance();
        if (readers.back().Head() != nullptr)
            heap.push_back(readers.size() - 1);
    }
    const auto after = [&](size_t a, size_t b) {
        const uint8_t* x = readers[a].Head();
        const uint8_t* y = readers[b].Head();
        const int c = Compare(x, y);
        return c != 0 ? c > 0 : RowOf(x) > RowOf(y);
    };
    std::make_heap(heap.begin(), heap.end(), after);
    // The head and key of the record handed out last, copied: its reader
    // may move on.
    std::vector<uint8_t> last;
    const auto notePeak = [&] {
        size_t bytes = extraBytes + last.capacity() + heap.capacity() * sizeof(size_t) +
                       readers.capacity() * sizeof(TRunReader);
        for (const TRunReader& reader : readers)
            bytes += reader.Bytes();
        NotePeak(bytes);
    };
    notePeak();
    size_t since = 0;
    while (!heap.empty()) {
        TQLMInterrupt::Check();
        std::pop_heap(heap.begin(), heap.end(), after);
        const size_t r = heap.back();
        const uint8_t* head = readers[r].Head();
        const bool equal = !last.empty() && Compare(last.data(), head) == 0;
        if (!out(head, equal))
            return;
        const uint32_t keySize = LoadU32(BodyOf(head) + kKeySizeAt);
        last.assign(head, head + kRunHead + kBodyHead + keySize);
        const auto size = static_cast<uint32_t>(kBodyHead + keySize);
        std::memcpy(last.data() + kRunHead + kSizeAt, &size, sizeof size);
        readers[r].Advance();
        if (readers[r].Head() != nullptr)
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
        // A reader's block grows only for a record larger than it.
        if (++since == 4096) {
            since = 0;
            notePeak();
        }
    }
    notePeak();
}
