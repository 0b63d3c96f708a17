#include "dbengine/storage/TQLMRowSort.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/storage/TQLMBTreeKeyRef.h"

#include <algorithm>
#include <cstring>

namespace {

using TSortPrefix = TQLMCollation::TSortPrefix;

// A record of a run in the file: the row's number, its prefix, its key and
// its record; all of one size.
constexpr size_t kRunRecordHead = sizeof(uint32_t) + sizeof(TSortPrefix);
// Bytes of the file a run's reader or writer takes at a time, at most.
constexpr size_t kRowSortTransferBytes = size_t{1} << 20;
constexpr size_t kRowSortLeastReadBytes = size_t{64} << 10;

} // namespace

// Reads one run back from the file, a buffer of whole records at a time.
class TQLMRowSort::TRunReader {
public:
    TRunReader(TQLMFileStream& file, int64_t start, int64_t end, size_t recordBytes,
               size_t bufferBytes)
        : file_(file), next_(start), end_(end), recordBytes_(recordBytes),
          buffer_(std::max(bufferBytes / recordBytes, size_t{1}) * recordBytes) {}

    // The record at the run's head; null at its end.
    const uint8_t* Head() const noexcept {
        return used_ < held_ ? buffer_.data() + used_ : nullptr;
    }
    void Advance() {
        used_ += recordBytes_;
        if (used_ >= held_)
            Fill();
    }
    // The next buffer of the run (none at its end).
    void Fill() {
        used_ = 0;
        held_ = static_cast<size_t>(
            std::min<int64_t>(end_ - next_, static_cast<int64_t>(buffer_.size())));
        if (held_ == 0)
            return;
        SetPositionExact(file_, 10129, next_);
        ReadBufferExact(buffer_.data(), static_cast<int32_t>(held_), file_, 10130);
        next_ += static_cast<int64_t>(held_);
    }

private:
    TQLMFileStream& file_;
    int64_t next_;
    int64_t end_;
    size_t recordBytes_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    size_t held_ = 0;
};

TQLMRowSort::TQLMRowSort(const TQLMBTreeKeyRef& keyRef, size_t recordSize, bool prefixed,
                         size_t budget)
    : keyRef_(keyRef), keySize_(static_cast<size_t>(keyRef.KeySize)), recordSize_(recordSize),
      rowBytes_(keySize_ + recordSize), prefixed_(prefixed), budget_(budget) {
    ClearRun();
}

TQLMRowSort::~TQLMRowSort() = default;

// The run takes its room once, what the budget lets it hold, rather than
// growing into it by doubling and copying (which holds half as much again).
void TQLMRowSort::ClearRun() {
    const size_t rows = std::max<size_t>(budget_ / (rowBytes_ + sizeof(TEntry)), 1);
    run_.clear();
    entries_.clear();
    run_.reserve(rows * rowBytes_);
    entries_.reserve(rows);
}

void TQLMRowSort::Add(const uint8_t* key, const void* record) {
    const auto row = static_cast<uint32_t>(rows_);
    if (!entries_.empty() && (entries_.size() + 1) * (rowBytes_ + sizeof(TEntry)) > budget_) {
        SortRun();
        WriteRun();
        firstRow_ = row;
        ClearRun();
    }
    run_.insert(run_.end(), key, key + keySize_);
    const auto* bytes = static_cast<const uint8_t*>(record);
    run_.insert(run_.end(), bytes, bytes + recordSize_);
    entries_.push_back({prefixed_ ? keyRef_.SortPrefix(key) : TSortPrefix{}, row});
    ++rows_;
}

int TQLMRowSort::Compare(TSortPrefix a, const uint8_t* keyA, TSortPrefix b,
                         const uint8_t* keyB) const {
    if (a != b)
        return a < b ? -1 : 1;
    return keyRef_.CompareKeys(keyA, keyB);
}

void TQLMRowSort::SortRun() {
    std::sort(entries_.begin(), entries_.end(), [&](const TEntry& a, const TEntry& b) {
        const int c = Compare(a.Prefix, RowBytes(a.Row), b.Prefix, RowBytes(b.Row));
        return c != 0 ? c < 0 : a.Row < b.Row;
    });
}

void TQLMRowSort::WriteRun() {
    if (!file_)
        file_ = CreateTemporaryFile();
    const int64_t start = written_.empty() ? 0 : written_.back().second;
    SetPositionExact(*file_, 10129, start);
    std::vector<uint8_t> buffer;
    buffer.reserve(kRowSortTransferBytes + kRunRecordHead + rowBytes_);
    int64_t end = start;
    const auto flush = [&] {
        WriteBufferExact(buffer.data(), static_cast<int32_t>(buffer.size()), *file_, 10125);
        end += static_cast<int64_t>(buffer.size());
        buffer.clear();
    };
    for (const TEntry& entry : entries_) {
        TQLMInterrupt::Check();
        const auto* row = reinterpret_cast<const uint8_t*>(&entry.Row);
        const auto* prefix = reinterpret_cast<const uint8_t*>(&entry.Prefix);
        buffer.insert(buffer.end(), row, row + sizeof entry.Row);
        buffer.insert(buffer.end(), prefix, prefix + sizeof entry.Prefix);
        const uint8_t* bytes = RowBytes(entry.Row);
        buffer.insert(buffer.end(), bytes, bytes + rowBytes_);
        if (buffer.size() >= kRowSortTransferBytes)
            flush();
    }
    if (!buffer.empty())
        flush();
    written_.emplace_back(start, end);
}

void TQLMRowSort::Merge(const TTake& take) {
    if (!written_.empty()) {
        SortRun();
        WriteRun();
        // The run's room goes before the readers take theirs.
        std::vector<uint8_t>().swap(run_);
        std::vector<TEntry>().swap(entries_);
        MergeRuns(take);
        return;
    }
    SortRun();
    const TEntry* last = nullptr;
    for (const TEntry& entry : entries_) {
        TQLMInterrupt::Check();
        const uint8_t* bytes = RowBytes(entry.Row);
        const bool equal =
            last != nullptr && Compare(last->Prefix, RowBytes(last->Row), entry.Prefix, bytes) == 0;
        take(entry.Row, bytes, bytes + keySize_, equal);
        last = &entry;
    }
}

// The runs hold consecutive rows: a tie goes to the run of the lower rows.
void TQLMRowSort::MergeRuns(const TTake& take) {
    const size_t runs = written_.size();
    const size_t recordBytes = kRunRecordHead + rowBytes_;
    const size_t share = std::clamp(budget_ / runs, std::max(kRowSortLeastReadBytes, recordBytes),
                                    std::max(kRowSortTransferBytes, recordBytes));
    std::vector<TRunReader> readers;
    readers.reserve(runs);
    std::vector<size_t> heap;
    for (size_t r = 0; r < runs; ++r) {
        readers.emplace_back(*file_, written_[r].first, written_[r].second, recordBytes, share);
        readers.back().Fill();
        if (readers.back().Head() != nullptr)
            heap.push_back(r);
    }
    const auto prefixOf = [](const uint8_t* record) {
        TSortPrefix prefix;
        std::memcpy(&prefix, record + sizeof(uint32_t), sizeof prefix);
        return prefix;
    };
    const auto after = [&](size_t a, size_t b) {
        const uint8_t* x = readers[a].Head();
        const uint8_t* y = readers[b].Head();
        const int c = Compare(prefixOf(x), x + kRunRecordHead, prefixOf(y), y + kRunRecordHead);
        return c != 0 ? c > 0 : a > b;
    };
    std::make_heap(heap.begin(), heap.end(), after);
    // The key handed out last, copied: its reader may move on.
    std::vector<uint8_t> lastKey(keySize_);
    TSortPrefix lastPrefix{};
    bool any = false;
    while (!heap.empty()) {
        TQLMInterrupt::Check();
        std::pop_heap(heap.begin(), heap.end(), after);
        const size_t r = heap.back();
        const uint8_t* head = readers[r].Head();
        uint32_t row = 0;
        std::memcpy(&row, head, sizeof row);
        const TSortPrefix prefix = prefixOf(head);
        const uint8_t* key = head + kRunRecordHead;
        const bool equal = any && Compare(lastPrefix, lastKey.data(), prefix, key) == 0;
        take(row, key, key + keySize_, equal);
        std::memcpy(lastKey.data(), key, keySize_);
        lastPrefix = prefix;
        any = true;
        readers[r].Advance();
        if (readers[r].Head() != nullptr)
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
    }
}
