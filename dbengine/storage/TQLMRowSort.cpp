#include "dbengine/storage/TQLMRowSort.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/storage/TQLMBTreeKeyRef.h"
#include "dbengine/storage/TQLMKeyTexts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using TSortPrefix = TQLMCollation::TSortPrefix;

// A record of the sort, in memory and in the runs' file alike: its size
// (all of it), the row's number and its prefix, then its key, its record,
// and the length and bytes of each text its key orders by (in key order;
// none for a NULL).
constexpr size_t kRowSortSizeAt = 0;
constexpr size_t kRowSortRowAt = sizeof(uint32_t);
constexpr size_t kRowSortPrefixAt = 2 * sizeof(uint32_t);
constexpr size_t kRowSortHead = kRowSortPrefixAt + sizeof(TSortPrefix);
// Bytes of the file a run's writer takes at a time, and a run's reader at
// most; a reader takes at least the least, whatever the runs (a longer
// record takes its own size).
constexpr size_t kRowSortTransferBytes = size_t{1} << 20;
constexpr size_t kRowSortLeastReadBytes = size_t{256} << 10;
// The run's records lie in blocks of this size; a record larger than a
// quarter of one takes a block of its own.
constexpr size_t kRowSortBlockBytes = size_t{1} << 20;
constexpr size_t kRowSortLeastBlockBytes = size_t{4} << 10;

uint32_t LoadU32(const uint8_t* at) noexcept {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

TSortPrefix PrefixOf(const uint8_t* record) noexcept {
    TSortPrefix prefix;
    std::memcpy(&prefix, record + kRowSortPrefixAt, sizeof prefix);
    return prefix;
}

// The key reference compares by the sort's texts while one lives.
class TSortTextsInUse {
public:
    TSortTextsInUse(TQLMBTreeKeyRef& keyRef, TQLMKeyTexts* texts)
        : keyRef_(keyRef), saved_(keyRef.Texts()), used_(texts != nullptr) {
        if (used_)
            keyRef.UseTexts(texts);
    }
    ~TSortTextsInUse() {
        if (used_)
            keyRef_.UseTexts(saved_);
    }
    TSortTextsInUse(const TSortTextsInUse&) = delete;
    TSortTextsInUse& operator=(const TSortTextsInUse&) = delete;

private:
    TQLMBTreeKeyRef& keyRef_;
    TQLMKeyTexts* saved_;
    bool used_;
};

} // namespace

// The texts the sort compares by: those the two records being compared
// carry, found from the place of a key's part (which lies in a record, so it
// tells the record and the column). Others are the table's.
class TQLMRowSort::TCarriedTexts : public TQLMKeyTexts {
public:
    TCarriedTexts(TQLMKeyTexts& source, const TQLMBTreeKeyRef& keyRef, size_t textsAt)
        : source_(source), keySize_(static_cast<size_t>(keyRef.KeySize)), textsAt_(textsAt),
          columnAt_(keySize_ + 1, -1) {
        for (const TQLMBTreeKeyColumn& column : keyRef.Columns)
            if (column.ByText) {
                columnAt_[static_cast<size_t>(column.KeyOffset) + 1] =
                    static_cast<int32_t>(columns_.size());
                columns_.push_back(&column);
            }
    }

    const std::vector<const TQLMBTreeKeyColumn*>& Columns() const noexcept { return columns_; }

    // Reads the texts of the row whose key is `key` once from the table,
    // for Put; the bytes a record carries them in. A lone text stays where
    // the table holds it until Put, which must follow before the table's
    // texts are asked again.
    size_t Take(const uint8_t* key) {
        if (columns_.size() == 1) {
            lone_ = TextOf(key, *columns_[0]);
            return sizeof(uint32_t) + lone_.size();
        }
        taken_.clear();
        for (const TQLMBTreeKeyColumn* column : columns_) {
            const std::string_view text = TextOf(key, *column);
            const auto size = static_cast<uint32_t>(text.size());
            taken_.append(reinterpret_cast<const char*>(&size), sizeof size);
            taken_.append(text);
        }
        return taken_.size();
    }
    // The texts taken last, as a record carries them.
    void Put(uint8_t* to) const noexcept {
        if (columns_.size() != 1) {
            std::memcpy(to, taken_.data(), taken_.size());
            return;
        }
        const auto size = static_cast<uint32_t>(lone_.size());
        std::memcpy(to, &size, sizeof size);
        if (size > 0)
            std::memcpy(to + sizeof size, lone_.data(), lone_.size());
    }

    // The two records compared next (either may be null).
    void Serve(const uint8_t* a, const uint8_t* b) noexcept {
        pair_[0] = a;
        pair_[1] = b;
    }

    std::string_view KeyText(int32_t fieldNo, const uint8_t* slot) override {
        const std::string_view held = Held(slot);
        return held.data() != nullptr ? held : source_.KeyText(fieldNo, slot);
    }

    void KeyTextPair(int32_t fieldNo, const uint8_t* slotA, const uint8_t* slotB,
                     std::string_view& a, std::string_view& b) override {
        a = Held(slotA);
        b = Held(slotB);
        if (a.data() != nullptr && b.data() != nullptr)
            return;
        if (a.data() == nullptr && b.data() == nullptr) {
            source_.KeyTextPair(fieldNo, slotA, slotB, a, b);
            return;
        }
        // The held one stays where it is whatever the table reads.
        if (a.data() == nullptr)
            a = source_.KeyText(fieldNo, slotA);
        else
            b = source_.KeyText(fieldNo, slotB);
    }

private:
    std::string_view TextOf(const uint8_t* key, const TQLMBTreeKeyColumn& column) {
        if (key[column.KeyOffset] != 0)
            return {};
        return source_.KeyTextOnce(column.FieldNo, key + column.KeyOffset + 1);
    }

    // The text at a part of a key of a record being compared; none (a null
    // data pointer) otherwise.
    std::string_view Held(const uint8_t* slot) const noexcept {
        for (const uint8_t* record : pair_) {
            if (record == nullptr)
                continue;
            const uintptr_t at = reinterpret_cast<uintptr_t>(slot) -
                                 reinterpret_cast<uintptr_t>(record + kRowSortHead); // wraps below
            if (at >= keySize_)
                continue;
            const int32_t column = columnAt_[at];
            if (column < 0)
                return {};
            const uint8_t* text = record + textsAt_;
            for (int32_t i = 0; i < column; ++i)
                text += sizeof(uint32_t) + LoadU32(text);
            // An empty text held is there all the same.
            return {reinterpret_cast<const char*>(text + sizeof(uint32_t)), LoadU32(text)};
        }
        return {};
    }

    TQLMKeyTexts& source_;
    size_t keySize_;
    size_t textsAt_;
    // The text column whose value starts at an offset in a key, or -1.
    std::vector<int32_t> columnAt_;
    std::vector<const TQLMBTreeKeyColumn*> columns_;
    const uint8_t* pair_[2] = {nullptr, nullptr};
    std::string_view lone_;
    std::string taken_;
};

// The records of the run in memory, in blocks that stay where they are
// until the run is cleared: the entries point into them.
class TQLMRowSort::TRunMemory {
public:
    explicit TRunMemory(size_t blockBytes) : blockBytes_(blockBytes) {}

    // Room for a record of `size` bytes.
    uint8_t* Take(size_t size) {
        bytes_ += size;
        if (size > blockBytes_ / 4) {
            large_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
            return large_.back().get();
        }
        if (size > left_) {
            if (next_ == blocks_.size())
                blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(blockBytes_));
            at_ = blocks_[next_++].get();
            left_ = blockBytes_;
        }
        uint8_t* taken = at_;
        at_ += size;
        left_ -= size;
        return taken;
    }
    // The bytes of the records taken since the run was cleared.
    size_t Bytes() const noexcept { return bytes_; }
    // The blocks stay for the next run; records of their own go.
    void Clear() noexcept {
        large_.clear();
        next_ = 0;
        at_ = nullptr;
        left_ = 0;
        bytes_ = 0;
    }
    void Release() noexcept {
        Clear();
        blocks_.clear();
    }

private:
    size_t blockBytes_;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    std::vector<std::unique_ptr<uint8_t[]>> large_;
    size_t next_ = 0; // the block the next record goes to where the one in use is full
    uint8_t* at_ = nullptr;
    size_t left_ = 0; // of the block in use
    size_t bytes_ = 0;
};

// Reads one run back from the file from its start to its end, many records
// a transfer: a record whose end the buffer lacks goes to the buffer's front
// and the next transfer fills the rest.
class TQLMRowSort::TRunReader {
public:
    TRunReader(TQLMFileStream& file, int64_t start, int64_t end, size_t bufferBytes)
        : file_(file), next_(start), end_(end), buffer_(bufferBytes) {}

    // The record at the run's head; null at its end.
    const uint8_t* Head() const noexcept { return head_; }
    // The next record becomes the head.
    void Advance() {
        if (head_ != nullptr)
            used_ += LoadU32(head_ + kRowSortSizeAt);
        head_ = nullptr;
        if (!Ensure(sizeof(uint32_t)))
            return;
        const uint32_t size = LoadU32(buffer_.data() + used_ + kRowSortSizeAt);
        if (size < kRowSortHead || !Ensure(size))
            throw EQLMException::CreateFmt(
                10130,
                "Cannot read from stream. Position = %d, Stream size "
                "= %d, Block size = %d, Bytes Read = %d",
                {next_, end_, static_cast<int64_t>(size), static_cast<int64_t>(held_ - used_)});
        head_ = buffer_.data() + used_;
    }

private:
    // Whether `size` bytes of the run lie in the buffer from the head on,
    // reading more when they do not; false where the run has ended.
    bool Ensure(size_t size) {
        if (held_ - used_ >= size)
            return true;
        std::memmove(buffer_.data(), buffer_.data() + used_, held_ - used_);
        held_ -= used_;
        used_ = 0;
        if (buffer_.size() < size)
            buffer_.resize(size);
        const auto take = static_cast<size_t>(
            std::min<int64_t>(end_ - next_, static_cast<int64_t>(buffer_.size() - held_)));
        if (take > 0) {
            SetPositionExact(file_, 10129, next_);
            ReadBufferExact(buffer_.data() + held_, static_cast<int32_t>(take), file_, 10130);
            next_ += static_cast<int64_t>(take);
            held_ += take;
        }
        return held_ >= size;
    }

    TQLMFileStream& file_;
    int64_t next_; // of the run's bytes not read yet
    int64_t end_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0; // bytes of the buffer before the head
    size_t held_ = 0; // bytes of the buffer read from the file
    const uint8_t* head_ = nullptr;
};

TQLMRowSort::TQLMRowSort(TQLMBTreeKeyRef& keyRef, size_t recordSize, bool prefixed, size_t budget,
                         size_t rows)
    : keyRef_(keyRef), keySize_(static_cast<size_t>(keyRef.KeySize)), recordSize_(recordSize),
      prefixed_(prefixed),
      integerPrefixed_(!prefixed && keyRef.HasIntegerPrefix() &&
                       QLMShortcuts::On(QLMShortcuts::TShortcut::SortPrefixes)),
      budget_(budget > 0 ? budget : kBudgetBytes), expectedRows_(rows) {
    if (keyRef.ComparesTextsByPlace() && keyRef.Texts() != nullptr)
        texts_ = std::make_unique<TCarriedTexts>(*keyRef.Texts(), keyRef,
                                                 kRowSortHead + keySize_ + recordSize_);
    const size_t leastRecord = kRowSortHead + keySize_ + recordSize_ +
                               (texts_ ? texts_->Columns().size() * sizeof(uint32_t) : 0);
    // A sort of few rows takes blocks of their size, not of the budget's.
    const size_t expected = expectedRows_ > 0 ? expectedRows_ * leastRecord : kRowSortBlockBytes;
    run_ = std::make_unique<TRunMemory>(
        std::clamp(expected, kRowSortLeastBlockBytes, kRowSortBlockBytes));
    ClearRun();
}

TQLMRowSort::~TQLMRowSort() = default;

size_t TQLMRowSort::RunBytes() const noexcept {
    return run_->Bytes() + entries_.size() * sizeof(TEntry);
}

// The entries take their room once, what the budget lets a run hold of
// the least records (or the rows to come, where fewer), rather than growing
// into it by doubling and copying.
void TQLMRowSort::ClearRun() {
    run_->Clear();
    entries_.clear();
    const size_t leastRecord = kRowSortHead + keySize_ + recordSize_;
    size_t rows = budget_ / (leastRecord + sizeof(TEntry)) + 1;
    if (expectedRows_ > 0)
        rows = std::min(rows, expectedRows_ - std::min(expectedRows_, rows_));
    entries_.reserve(std::max<size_t>(rows, 1));
}

void TQLMRowSort::Add(const uint8_t* key, const void* record) {
    const size_t size =
        kRowSortHead + keySize_ + recordSize_ + (texts_ ? texts_->Take(key) : size_t{0});
    if (!entries_.empty() && RunBytes() + size + sizeof(TEntry) > budget_) {
        SortRun();
        WriteRun();
        ClearRun();
    }
    const auto row = static_cast<uint32_t>(rows_);
    uint8_t* at = run_->Take(size);
    const auto size32 = static_cast<uint32_t>(size);
    std::memcpy(at + kRowSortSizeAt, &size32, sizeof size32);
    std::memcpy(at + kRowSortRowAt, &row, sizeof row);
    std::memcpy(at + kRowSortHead, key, keySize_);
    if (recordSize_ > 0)
        std::memcpy(at + kRowSortHead + keySize_, record, recordSize_);
    if (texts_)
        texts_->Put(at + kRowSortHead + keySize_ + recordSize_);
    TSortPrefix prefix{};
    if (prefixed_) {
        const TSortTextsInUse use(keyRef_, texts_.get());
        if (texts_)
            texts_->Serve(at, nullptr);
        prefix = keyRef_.SortPrefix(at + kRowSortHead);
    } else if (integerPrefixed_) {
        prefix = keyRef_.IntegerPrefix(at + kRowSortHead);
    }
    std::memcpy(at + kRowSortPrefixAt, &prefix, sizeof prefix);
    entries_.push_back({prefix, at, row, false});
    ++rows_;
}

int TQLMRowSort::Compare(const uint8_t* a, const uint8_t* b) const {
    const TSortPrefix x = PrefixOf(a);
    const TSortPrefix y = PrefixOf(b);
    if (x != y)
        return x < y ? -1 : 1;
    return CompareKeys(a, b);
}

int TQLMRowSort::CompareKeys(const uint8_t* a, const uint8_t* b) const {
    if (texts_)
        texts_->Serve(a, b);
    return keyRef_.CompareKeys(a + kRowSortHead, b + kRowSortHead);
}

// The entries go by prefix first, each prefix's in the order the rows came:
// a stretch of equal prefixes whose keys rise so already (all alike, say)
// needs a comparison a row, and no sort. Each entry learns whether its key
// equals the one before.
void TQLMRowSort::SortRun() {
    const TSortTextsInUse use(keyRef_, texts_.get());
    const auto byPrefix = [](const TEntry& a, const TEntry& b) {
        return a.Prefix != b.Prefix ? a.Prefix < b.Prefix : a.Row < b.Row;
    };
    if (!std::is_sorted(entries_.begin(), entries_.end(), byPrefix))
        std::sort(entries_.begin(), entries_.end(), byPrefix);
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
    const int64_t start = written_.empty() ? 0 : written_.back().second;
    SetPositionExact(*file_, 10129, start);
    std::vector<uint8_t> buffer;
    buffer.reserve(kRowSortTransferBytes);
    int64_t end = start;
    const auto write = [&](const uint8_t* bytes, size_t size) {
        WriteBufferExact(bytes, static_cast<int32_t>(size), *file_, 10125);
        end += static_cast<int64_t>(size);
    };
    for (const TEntry& entry : entries_) {
        const uint32_t size = LoadU32(entry.Record + kRowSortSizeAt);
        if (buffer.size() + size > kRowSortTransferBytes && !buffer.empty()) {
            write(buffer.data(), buffer.size());
            buffer.clear();
        }
        if (size > kRowSortTransferBytes)
            write(entry.Record, size);
        else
            buffer.insert(buffer.end(), entry.Record, entry.Record + size);
    }
    if (!buffer.empty())
        write(buffer.data(), buffer.size());
    written_.emplace_back(start, end);
}

void TQLMRowSort::Merge(const TTake& take) {
    if (!written_.empty()) {
        SortRun();
        WriteRun();
        // The run's room goes before the readers take theirs.
        run_->Release();
        std::vector<TEntry>().swap(entries_);
        MergeRuns(take);
        return;
    }
    SortRun();
    for (const TEntry& entry : entries_) {
        TQLMInterrupt::Check();
        const uint8_t* key = entry.Record + kRowSortHead;
        take(entry.Row, key, key + keySize_, entry.EqualToBefore);
    }
}

void TQLMRowSort::VisitCarriedTexts(
    const uint8_t* record,
    const std::function<void(int32_t fieldNo, std::string_view text)>& visit) const {
    if (!texts_)
        return;
    const uint8_t* text = record + recordSize_;
    for (const TQLMBTreeKeyColumn* column : texts_->Columns()) {
        const uint32_t size = LoadU32(text);
        visit(column->FieldNo, {reinterpret_cast<const char*>(text + sizeof size), size});
        text += sizeof size + size;
    }
}

// Each run's reader takes an equal share of the budget, within bounds. The
// runs hold consecutive rows: a tie goes to the run of the lower rows.
void TQLMRowSort::MergeRuns(const TTake& take) {
    const TSortTextsInUse use(keyRef_, texts_.get());
    const size_t runs = written_.size();
    const size_t share = std::clamp(budget_ / runs, kRowSortLeastReadBytes, kRowSortTransferBytes);
    std::vector<TRunReader> readers;
    readers.reserve(runs);
    std::vector<size_t> heap;
    for (size_t r = 0; r < runs; ++r) {
        readers.emplace_back(*file_, written_[r].first, written_[r].second, share);
        readers.back().Advance();
        if (readers.back().Head() != nullptr)
            heap.push_back(r);
    }
    const auto after = [&](size_t a, size_t b) {
        const int c = Compare(readers[a].Head(), readers[b].Head());
        return c != 0 ? c > 0 : a > b;
    };
    std::make_heap(heap.begin(), heap.end(), after);
    // The record handed out last, copied: its reader may move on.
    std::vector<uint8_t> last;
    while (!heap.empty()) {
        TQLMInterrupt::Check();
        std::pop_heap(heap.begin(), heap.end(), after);
        const size_t r = heap.back();
        const uint8_t* head = readers[r].Head();
        const bool equal = !last.empty() && Compare(last.data(), head) == 0;
        const uint8_t* key = head + kRowSortHead;
        take(LoadU32(head + kRowSortRowAt), key, key + keySize_, equal);
        last.assign(head, head + LoadU32(head + kRowSortSizeAt));
        readers[r].Advance();
        if (readers[r].Head() != nullptr)
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
    }
}
