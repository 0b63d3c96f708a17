#include "dbengine/storage/TQLMRowSort.h"

#include "dbengine/base/QLMMemoryPages.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/storage/QLMRowSortRecords.h"

#include <algorithm>
#include <cstring>

using namespace QLMRowSortRecords;

namespace {

// The least and most bytes of the block a run's writer gathers before a
// write; a sixteenth of the budget between them.
constexpr size_t kLeastWriterBytes = size_t{4} << 10;
constexpr size_t kMostWriterBytes = size_t{1} << 20;
// The run's records lie in blocks that grow from the least size to the
// most as the run fills (TQLMByteArena), never past a sixteenth of the
// budget.
constexpr size_t kLeastBlockBytes = TQLMByteArena::kLeastBlockBytes;
constexpr size_t kMostBlockBytes = TQLMByteArena::kMostBlockBytes;
// The entries a run starts with room for, and the most kept in memory of
// the heap's: more take pages of their own.
constexpr size_t kFirstEntries = 64;
constexpr size_t kMostHeapEntryBytes = size_t{1} << 20;

} // namespace

// The first rows in key order while only those are kept: each a run record
// in a buffer of its own, under a heap whose top is the row that goes last
// (of equal keys the one that came last).
class TQLMRowSort::TKeptRows {
public:
    TKeptRows(const TQLMRowSort& sort, size_t most) : sort_(sort), most_(most) {}

    bool Full() const noexcept { return heap_.size() >= most_; }
    // The row that goes last of those kept.
    const uint8_t* Last() const noexcept { return rows_[heap_.front()].Bytes.get(); }
    // Room for a row of `size` bytes: a new one while not full, else the
    // last one's, which goes.
    uint8_t* Take(size_t size) {
        size_t slot = rows_.size();
        if (Full()) {
            std::pop_heap(heap_.begin(), heap_.end(), After());
            slot = heap_.back();
            heap_.pop_back();
        } else {
            rows_.emplace_back();
        }
        TRow& row = rows_[slot];
        if (row.Size < size) {
            bytes_ += size - row.Size;
            row.Bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
            row.Size = size;
        }
        taking_ = slot;
        return row.Bytes.get();
    }
    // The row taken last is filled in.
    void Taken() {
        heap_.push_back(taking_);
        std::push_heap(heap_.begin(), heap_.end(), After());
    }
    size_t Bytes() const noexcept {
        return bytes_ + rows_.capacity() * sizeof(TRow) + heap_.capacity() * sizeof(size_t);
    }
    // The bytes held once a row of `size` bytes more is kept.
    size_t BytesWith(size_t size) const noexcept {
        if (Full())
            return Bytes() + (size > rows_[heap_.front()].Size ? size : 0);
        // Both vectors grow alike, by doubling.
        const size_t grown = rows_.size() == rows_.capacity() ? rows_.capacity() + 1 : 0;
        return Bytes() + size + grown * (sizeof(TRow) + sizeof(size_t));
    }
    // Hands each row kept, its buffer and the bytes it holds, to `take`;
    // none are kept afterwards.
    template <class Take>
    void Release(const Take& take) {
        for (const size_t slot : heap_) {
            bytes_ -= rows_[slot].Size;
            take(std::move(rows_[slot].Bytes), rows_[slot].Size);
        }
        heap_.clear();
        rows_.clear();
    }
    template <class Visit>
    void ForEach(const Visit& visit) const {
        for (const size_t slot : heap_)
            visit(rows_[slot].Bytes.get());
    }

private:
    struct TRow {
        std::unique_ptr<uint8_t[]> Bytes;
        size_t Size = 0;
    };
    // Orders the heap: the row that goes last on top.
    struct TBefore {
        const TKeptRows* Rows;
        bool operator()(size_t a, size_t b) const {
            const uint8_t* x = Rows->rows_[a].Bytes.get();
            const uint8_t* y = Rows->rows_[b].Bytes.get();
            const int c = Rows->sort_.Compare(x, y);
            return c != 0 ? c < 0 : RowOf(x) < RowOf(y);
        }
    };
    TBefore After() const noexcept { return {this}; }

    const TQLMRowSort& sort_;
    size_t most_;
    std::vector<TRow> rows_;
    std::vector<size_t> heap_;
    size_t taking_ = 0;
    size_t bytes_ = 0;
};

TQLMRowSort::TQLMRowSort(const TQLMSortOrder& order, const TQLMSortRequest& request)
    : order_(order), prefixed_(order.HasPrefix()), wholePrefix_(prefixed_ && order.PrefixIsWhole()),
      budget_(request.BudgetBytes > 0 ? request.BudgetBytes : kBudgetBytes),
      writerBytes_(std::clamp(budget_ / 16, kLeastWriterBytes, kMostWriterBytes)),
      keepRows_(request.KeepRows), expectedRows_(request.ExpectedRows),
      run_(kLeastBlockBytes, std::clamp(budget_ / 16, kLeastBlockBytes, kMostBlockBytes)) {
    runBudget_ = budget_ > writerBytes_ ? budget_ - writerBytes_ : budget_;
    if (keepRows_ >= 0)
        kept_ = std::make_unique<TKeptRows>(*this, static_cast<size_t>(keepRows_));
}

TQLMRowSort::~TQLMRowSort() = default;

void TQLMRowSort::NotePeak(size_t bytes) noexcept {
    peakBytes_ = std::max(peakBytes_, bytes);
}

void TQLMRowSort::TEntries::reserve(size_t count) {
    if (count <= capacity_)
        return;
    const size_t bytes = count * sizeof(TEntry);
    if (bytes <= kMostHeapEntryBytes) {
        auto few = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        if (size_ > 0)
            std::memcpy(few.get(), data_, size_ * sizeof(TEntry));
        few_ = std::move(few);
        data_ = reinterpret_cast<TEntry*>(few_.get());
    } else {
        pages_.Grow(bytes);
        // The last move from the heap's memory: past it they grow in place.
        if (few_) {
            std::memcpy(pages_.Data(), data_, size_ * sizeof(TEntry));
            few_.reset();
        }
        data_ = reinterpret_cast<TEntry*>(pages_.Data());
    }
    capacity_ = count;
}

void TQLMRowSort::TEntries::Release() noexcept {
    few_.reset();
    pages_.Release();
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

TQLMSortOrder::TSortPrefix TQLMRowSort::PutBody(uint8_t* to, const uint8_t* key, uint32_t keySize,
                                                const TRecordPart* parts, size_t partCount) const {
    uint8_t* at = to + kBodyHead;
    if (keySize > 0)
        std::memcpy(at, key, keySize);
    at += keySize;
    for (size_t i = 0; i < partCount; ++i) {
        if (parts[i].Size > 0)
            std::memcpy(at, parts[i].Bytes, parts[i].Size);
        at += parts[i].Size;
    }
    const auto size = static_cast<uint32_t>(at - to);
    std::memcpy(to + kSizeAt, &size, sizeof size);
    std::memcpy(to + kKeySizeAt, &keySize, sizeof keySize);
    return prefixed_ ? order_.Prefix(SortRowOf(to)) : TQLMSortOrder::TSortPrefix{};
}

bool TQLMRowSort::Wants(const uint8_t* key, uint32_t keySize) const {
    if (!kept_ || !kept_->Full())
        return true;
    if (keepRows_ == 0)
        return false;
    const uint8_t* last = kept_->Last();
    const TQLMSortRow candidate{key, keySize, nullptr, 0};
    if (prefixed_) {
        const TQLMSortOrder::TSortPrefix prefix = order_.Prefix(candidate);
        const TQLMSortOrder::TSortPrefix lastPrefix = PrefixOf(last);
        if (prefix != lastPrefix || wholePrefix_)
            return prefix < lastPrefix;
    }
    // A later row of an equal key goes after the one kept.
    return order_.Compare(candidate, SortRowOf(BodyOf(last))) < 0;
}

std::optional<TQLMSortOrder::TSortPrefix> TQLMRowSort::RefusalBound() const {
    // A sort that keeps no row has none to go before.
    if (!kept_ || keepRows_ == 0 || !kept_->Full() || !prefixed_)
        return std::nullopt;
    return PrefixOf(kept_->Last());
}

void TQLMRowSort::Add(const uint8_t* key, uint32_t keySize, const TRecordPart* parts,
                      size_t partCount) {
    const auto row = static_cast<uint32_t>(rows_);
    size_t size = kBodyHead + keySize;
    for (size_t i = 0; i < partCount; ++i)
        size += parts[i].Size;
    largestRecord_ = std::max(largestRecord_, kRunHead + size);
    if (kept_) {
        if (!Wants(key, keySize)) {
            ++rows_;
            return;
        }
        // Half the run's share: once past it, the run takes the rows kept
        // while their heap still holds them.
        if (kept_->BytesWith(kRunHead + size) <= runBudget_ / 2) {
            uint8_t* kept = kept_->Take(kRunHead + size);
            PutRunHead(kept, row, PutBody(kept + kRunHead, key, keySize, parts, partCount));
            kept_->Taken();
            ++rows_;
            NotePeak(kept_->Bytes());
            return;
        }
        StopKeeping();
    }
    // A record that fits the block in use, with room for its entry, leaves
    // the run's bytes as they were when last counted.
    const bool counted = run_.Fits(size) && entries_.size() < entries_.capacity();
    if (!counted && !RunHasRoom(size) && !entries_.empty()) {
        SortRun();
        WriteRun();
        ClearRun();
        RunHasRoom(size);
    }
    uint8_t* body = run_.Take(size);
    entries_.push_back({PutBody(body, key, keySize, parts, partCount), body, row, false});
    ++rows_;
    if (!counted)
        NotePeak(run_.Bytes() + entries_.capacity() * sizeof(TEntry));
}

// The entries grow by doubling (in place once past the heap's memory), as
// far as the run's share of the budget leaves room. Where the rows still to
// come are known and, at the size the first rows' records take, all fit
// the run, the entries take room for them at once.
bool TQLMRowSort::RunHasRoom(size_t size) {
    const size_t records = run_.UsedWith(size);
    size_t capacity = entries_.capacity();
    if (entries_.size() == capacity) {
        size_t grown = std::max(kFirstEntries, capacity * 2);
        bool told = false;
        if (expectedRows_ > rows_ && !entries_.empty()) {
            const size_t toCome = expectedRows_ - rows_;
            const size_t recordBytes = records / entries_.size();
            told = records + toCome * (recordBytes + sizeof(TEntry)) <= runBudget_;
            if (told)
                grown = entries_.size() + toCome;
        }
        if (records + grown * sizeof(TEntry) > runBudget_)
            grown = runBudget_ > records ? (runBudget_ - records) / sizeof(TEntry) : 0;
        if (grown <= entries_.size())
            return false;
        entries_.reserve(grown);
        // The room of rows told to come is written all the same: its pages
        // are taken at once, in one call rather than a fault each.
        if (told)
            QLMMemoryPages::Populate(entries_.data() + entries_.size(),
                                     (grown - entries_.size()) * sizeof(TEntry));
        capacity = entries_.capacity();
    }
    return records + capacity * sizeof(TEntry) <= runBudget_;
}

// The run takes the rows kept as records of their own, uncopied.
void TQLMRowSort::StopKeeping() {
    const std::unique_ptr<TKeptRows> kept = std::move(kept_);
    kept->Release([&](std::unique_ptr<uint8_t[]> bytes, size_t size) {
        if (!RunHasRoom(size) && !entries_.empty()) {
            SortRun();
            WriteRun();
            ClearRun();
        }
        const uint8_t* at = run_.Adopt(std::move(bytes), size);
        entries_.push_back({PrefixOf(at), BodyOf(at), RowOf(at), false});
        NotePeak(kept->Bytes() + run_.Bytes() + entries_.capacity() * sizeof(TEntry));
    });
}

int TQLMRowSort::Compare(const uint8_t* a, const uint8_t* b) const {
    const TQLMSortOrder::TSortPrefix x = PrefixOf(a);
    const TQLMSortOrder::TSortPrefix y = PrefixOf(b);
    if (x != y)
        return x < y ? -1 : 1;
    return wholePrefix_ ? 0 : CompareKeys(BodyOf(a), BodyOf(b));
}

int TQLMRowSort::CompareKeys(const uint8_t* a, const uint8_t* b) const {
    return order_.Compare(SortRowOf(a), SortRowOf(b));
}

// The entries go by prefix first, each prefix's in the order the rows came:
// a stretch of equal prefixes whose keys rise so already (all alike, say)
// needs a comparison a row, and no sort; where a prefix is its whole key,
// none at all. Each entry learns whether its key equals the one before.
void TQLMRowSort::SortRun() {
    const auto byPrefix = [](const TEntry& a, const TEntry& b) {
        return a.Prefix != b.Prefix ? a.Prefix < b.Prefix : a.Row < b.Row;
    };
    if (!std::is_sorted(entries_.begin(), entries_.end(), byPrefix))
        std::sort(entries_.begin(), entries_.end(), byPrefix);
    if (wholePrefix_) {
        for (size_t i = 0; i < entries_.size(); ++i)
            entries_[i].EqualToBefore = i > 0 && entries_[i - 1].Prefix == entries_[i].Prefix;
        return;
    }
    const auto less = [&](const TEntry& a, const TEntry& b) {
        const int c = CompareKeys(a.Record, b.Record);
        return c != 0 ? c < 0 : a.Row < b.Row;
    };
    for (auto begin = entries_.begin(); begin != entries_.end();) {
        auto end = begin + 1;
        while (end != entries_.end() && end->Prefix == begin->Prefix)
            ++end;
        begin->EqualToBefore = false;
        for (auto at = begin + 1; at != end; ++at) {
            PrefetchRecordAhead(entries_.data(), entries_.size(),
                                static_cast<size_t>(at - entries_.begin()));
            const int c = CompareKeys((at - 1)->Record, at->Record);
            if (c > 0) {
                std::sort(begin, end, less);
                for (auto again = begin + 1; again != end; ++again)
                    again->EqualToBefore = CompareKeys((again - 1)->Record, again->Record) == 0;
                break;
            }
            at->EqualToBefore = c == 0;
        }
        begin = end;
    }
}

void TQLMRowSort::WriteRun() {
    if (!file_)
        file_ = CreateTemporaryFile();
    const int64_t start = fileEnd_;
    SetPositionExact(*file_, 10129, start);
    std::vector<uint8_t> buffer;
    buffer.reserve(writerBytes_);
    int64_t end = start;
    const auto write = [&](const uint8_t* bytes, size_t size) {
        WriteBufferExact(bytes, static_cast<int32_t>(size), *file_, 10125);
        end += static_cast<int64_t>(size);
    };
    uint8_t head[kRunHead];
    for (const TEntry& entry : entries_) {
        const uint32_t size = SizeOf(entry.Record);
        if (buffer.size() + kRunHead + size > writerBytes_ && !buffer.empty()) {
            write(buffer.data(), buffer.size());
            buffer.clear();
        }
        PutRunHead(head, entry.Row, entry.Prefix);
        if (kRunHead + size > writerBytes_) {
            write(head, kRunHead);
            write(entry.Record, size);
        } else {
            buffer.insert(buffer.end(), head, head + kRunHead);
            buffer.insert(buffer.end(), entry.Record, entry.Record + size);
        }
    }
    if (!buffer.empty())
        write(buffer.data(), buffer.size());
    written_.emplace_back(start, end);
    fileEnd_ = end;
    NotePeak(run_.Bytes() + entries_.capacity() * sizeof(TEntry) + buffer.capacity());
}

void TQLMRowSort::ClearRun() {
    run_.Rewind();
    entries_.clear();
}

void TQLMRowSort::HandOut(const uint8_t* record, bool equal, const TTake& take) {
    if (keepRows_ >= 0 && handedOut_ >= static_cast<size_t>(keepRows_))
        return;
    ++handedOut_;
    TQLMSortedRow row;
    static_cast<TQLMSortRow&>(row) = SortRowOf(BodyOf(record));
    row.Row = RowOf(record);
    row.EqualToBefore = equal;
    take(row);
}

bool TQLMRowSort::SortInMemory() {
    if (kept_) {
        kept_->ForEach([&](const uint8_t* record) {
            entries_.push_back({PrefixOf(record), BodyOf(record), RowOf(record), false});
        });
        SortRun();
        return true;
    }
    SortRun();
    if (written_.empty())
        return true;
    WriteRun();
    // The run's room goes before the readers take theirs.
    run_.Release();
    entries_.Release();
    return false;
}
