#include "dbengine/storage/TQLMTextSort.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/storage/TQLMBTreeKeyRef.h"
#include "dbengine/storage/TQLMKeyTexts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

using TSortPrefix = TQLMCollation::TSortPrefix;

// A record of a run in the file: the row, its prefix, then the length and
// bytes of each text the row's key holds (its text columns that are not
// NULL, in key order).
constexpr size_t kRecordHead = sizeof(uint32_t) + sizeof(TSortPrefix);
// Bytes of the file a run's reader takes at a time: an equal share of the
// budget within these bounds (a longer record takes its own size).
constexpr size_t kLeastReadBytes = size_t{64} << 10;
constexpr size_t kMostReadBytes = size_t{1} << 20;
// Bytes written at a time.
constexpr size_t kWriteBytes = size_t{1} << 20;
// Rows taken between two looks at the statement's interrupt.
constexpr uint32_t kTextSortRowsBetweenInterruptChecks = 1024;

} // namespace

// A record read back from the runs' file: its texts lie in its reader's
// buffer until the reader moves on.
struct TQLMTextSort::TRecord {
    uint32_t Row = 0;
    TSortPrefix Prefix;
    std::vector<std::string_view> Texts; // one a text column; empty where NULL
};

// The texts the sort compares by: those of the run in memory, or of the
// records being compared, found from the place of a key's part (which lies
// in the sort's keys, so it tells the row and the column). Others are the
// table's.
class TQLMTextSort::TRowTexts : public TQLMKeyTexts {
public:
    TRowTexts(TQLMKeyTexts& source, const TQLMBTreeKeyRef& keyRef, const std::vector<uint8_t>& keys,
              size_t count)
        : source_(source), keys_(keys.data()), keySize_(static_cast<size_t>(keyRef.KeySize)),
          count_(count), columnAt_(keySize_ + 1, -1) {
        for (const TQLMBTreeKeyColumn& column : keyRef.Columns)
            if (column.ByText) {
                columnAt_[static_cast<size_t>(column.KeyOffset) + 1] =
                    static_cast<int32_t>(columns_.size());
                columns_.push_back(&column);
            }
    }

    const std::vector<const TQLMBTreeKeyColumn*>& Columns() const noexcept { return columns_; }
    TQLMKeyTexts& Source() const noexcept { return source_; }

    // The run in memory: the texts of rows `first` on, one after another
    // in `texts`, each row's columns in turn; RunStarts has where each
    // starts (it ends where the next starts).
    void ServeRun(uint32_t first, const std::string& texts) noexcept {
        runFirst_ = first;
        runTexts_ = &texts;
    }
    std::vector<size_t>& RunStarts() noexcept { return runStarts_; }
    // The run's text of a row and column.
    std::string_view RunText(uint32_t row, size_t column) const noexcept {
        const size_t at = (row - runFirst_) * columns_.size() + column;
        const size_t end = at + 1 < runStarts_.size() ? runStarts_[at + 1] : runTexts_->size();
        return {runTexts_->data() + runStarts_[at], end - runStarts_[at]};
    }
    // Two records compared (either may be null).
    void ServePair(const TRecord* a, const TRecord* b) noexcept {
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
    // The text at a part of a key of the sort, where the run or a record
    // being compared holds it; none (a null data pointer) otherwise.
    std::string_view Held(const uint8_t* slot) const noexcept {
        const uintptr_t at =
            reinterpret_cast<uintptr_t>(slot) - reinterpret_cast<uintptr_t>(keys_); // wraps below
        if (at >= count_ * keySize_)
            return {};
        const int32_t column = columnAt_[at % keySize_];
        if (column < 0)
            return {};
        const auto row = static_cast<uint32_t>(at / keySize_);
        for (const TRecord* record : pair_)
            if (record != nullptr && record->Row == row)
                return Present(record->Texts[static_cast<size_t>(column)]);
        if (runTexts_ == nullptr || row < runFirst_)
            return {};
        const size_t span = (row - runFirst_) * columns_.size() + static_cast<size_t>(column);
        if (span >= runStarts_.size())
            return {};
        return Present(RunText(row, static_cast<size_t>(column)));
    }
    // An empty text held is there all the same.
    static std::string_view Present(std::string_view text) noexcept {
        return text.data() != nullptr ? text : std::string_view("", 0);
    }

    TQLMKeyTexts& source_;
    const uint8_t* keys_;
    size_t keySize_;
    size_t count_;
    // The text column whose value starts at an offset in a key, or -1.
    std::vector<int32_t> columnAt_;
    std::vector<const TQLMBTreeKeyColumn*> columns_;
    uint32_t runFirst_ = 0;
    const std::string* runTexts_ = nullptr;
    std::vector<size_t> runStarts_;
    const TRecord* pair_[2] = {nullptr, nullptr};
};

// Reads one run back from the file, a buffer at a time, record by record.
class TQLMTextSort::TRunReader {
public:
    TRunReader(TQLMFileStream& file, int64_t start, int64_t end, size_t bufferBytes)
        : file_(file), next_(start), end_(end), buffer_(bufferBytes) {}

    // The next record into `record` (its texts valid until the next call);
    // false at the run's end. `textsOf` tells which text columns its row's
    // key holds.
    template <class TextsOf>
    bool Next(TRecord& record, TextsOf textsOf) {
        if (!Ensure(kRecordHead))
            return false;
        std::memcpy(&record.Row, Bytes(), sizeof record.Row);
        std::memcpy(&record.Prefix, Bytes() + sizeof record.Row, sizeof record.Prefix);
        size_t size = kRecordHead;
        const std::vector<bool>& present = textsOf(record.Row);
        record.Texts.assign(present.size(), std::string_view());
        // The lengths first, so that the whole record lies in the buffer.
        std::vector<uint32_t>& lengths = lengths_;
        lengths.assign(present.size(), 0);
        for (size_t i = 0; i < present.size(); ++i) {
            if (!present[i])
                continue;
            Require(size + sizeof(uint32_t));
            std::memcpy(&lengths[i], Bytes() + size, sizeof(uint32_t));
            size += sizeof(uint32_t) + lengths[i];
        }
        Require(size);
        size_t at = kRecordHead;
        for (size_t i = 0; i < present.size(); ++i) {
            if (!present[i])
                continue;
            at += sizeof(uint32_t);
            record.Texts[i] =
                std::string_view(reinterpret_cast<const char*>(Bytes() + at), lengths[i]);
            at += lengths[i];
        }
        used_ += size;
        return true;
    }

private:
    const uint8_t* Bytes() const noexcept { return buffer_.data() + used_; }
    // Whether `size` bytes of the run lie in the buffer from the record on,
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
    // Ensure for bytes the run must hold: a run cut short is refused.
    void Require(size_t size) {
        if (!Ensure(size))
            throw EQLMException::CreateFmt(
                10130,
                "Cannot read from stream. Position = %d, Stream size "
                "= %d, Block size = %d, Bytes Read = %d",
                {next_, end_, static_cast<int64_t>(size), static_cast<int64_t>(held_)});
    }

    TQLMFileStream& file_;
    int64_t next_; // of the run's bytes not read yet
    int64_t end_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0; // bytes of the buffer taken by records handed out
    size_t held_ = 0; // bytes of the buffer read from the file
    std::vector<uint32_t> lengths_;
};

namespace {

// The key reference compares by other texts while one lives.
class TTextsInUse {
public:
    TTextsInUse(TQLMBTreeKeyRef& keyRef, TQLMKeyTexts& texts)
        : keyRef_(keyRef), saved_(keyRef.Texts()) {
        keyRef.UseTexts(&texts);
    }
    ~TTextsInUse() { keyRef_.UseTexts(saved_); }
    TTextsInUse(const TTextsInUse&) = delete;
    TTextsInUse& operator=(const TTextsInUse&) = delete;

private:
    TQLMBTreeKeyRef& keyRef_;
    TQLMKeyTexts* saved_;
};

} // namespace

TQLMTextSort::TQLMTextSort(TQLMBTreeKeyRef& keyRef, const std::vector<uint8_t>& keys, size_t count,
                           bool prefixed, size_t budget)
    : keyRef_(keyRef), keys_(keys), keySize_(static_cast<size_t>(keyRef.KeySize)), count_(count),
      prefixed_(prefixed), budget_(budget),
      texts_(std::make_unique<TRowTexts>(*keyRef.Texts(), keyRef, keys, count)) {}

TQLMTextSort::~TQLMTextSort() = default;

TQLMTextSort::TSorted TQLMTextSort::Sort() {
    TSorted sorted;
    sorted.Order.reserve(count_);
    TTextsInUse use(keyRef_, *texts_);
    ClearRun();
    for (uint32_t row = 0; row < count_; ++row) {
        if (row % kTextSortRowsBetweenInterruptChecks == 0)
            TQLMInterrupt::Check();
        TakeRow(row);
        if (RunBytes() > budget_ && row + 1 < count_) {
            SortRun(nullptr);
            WriteRun();
            firstRow_ = row + 1;
            ClearRun();
        }
    }
    if (written_.empty()) {
        SortRun(&sorted);
        sorted.Runs = count_ > 0 ? 1 : 0;
        return sorted;
    }
    SortRun(nullptr);
    WriteRun();
    // The run's room goes before the merge takes its share of the budget.
    std::string().swap(runTexts_);
    std::vector<TEntry>().swap(entries_);
    std::vector<size_t>().swap(texts_->RunStarts());
    Merge(sorted);
    return sorted;
}

void TQLMTextSort::TakeRow(uint32_t row) {
    const uint8_t* key = KeyAt(row);
    TQLMKeyTexts& table = texts_->Source();
    for (const TQLMBTreeKeyColumn* column : texts_->Columns()) {
        texts_->RunStarts().push_back(runTexts_.size());
        if (key[column->KeyOffset] == 0)
            runTexts_.append(table.KeyTextOnce(column->FieldNo, key + column->KeyOffset + 1));
    }
    entries_.push_back({prefixed_ ? keyRef_.SortPrefix(key) : TSortPrefix{}, row});
}

size_t TQLMTextSort::RunBytes() const noexcept {
    return runTexts_.size() + entries_.size() * (sizeof(TEntry) + sizeof(uint32_t)) +
           texts_->RunStarts().size() * sizeof(size_t);
}

// The run's texts and entries take their room once (up to what the budget
// lets a run hold), not growing past it by doubling and copying.
void TQLMTextSort::ClearRun() {
    const size_t rows = std::min<size_t>(
        count_ - firstRow_,
        budget_ / (sizeof(TEntry) + texts_->Columns().size() * sizeof(size_t)) + 1);
    runTexts_.clear();
    runTexts_.reserve(std::min(budget_, rows * size_t{128}));
    entries_.clear();
    entries_.reserve(rows);
    texts_->RunStarts().clear();
    texts_->RunStarts().reserve(rows * texts_->Columns().size());
    texts_->ServeRun(firstRow_, runTexts_);
}

// The entries are taken in row order: a stretch of equal prefixes whose
// keys already rise in that order needs one comparison a row.
void TQLMTextSort::SortRun(TSorted* sorted) {
    texts_->ServeRun(firstRow_, runTexts_);
    const auto byPrefix = [](const TEntry& a, const TEntry& b) {
        return a.Prefix != b.Prefix ? a.Prefix < b.Prefix : a.Row < b.Row;
    };
    // Rows whose prefixes rise already (all alike, say) need no sort.
    if (!std::is_sorted(entries_.begin(), entries_.end(), byPrefix))
        std::sort(entries_.begin(), entries_.end(), byPrefix);
    const auto compare = [&](size_t a, size_t b) {
        return keyRef_.CompareKeys(KeyAt(entries_[a].Row), KeyAt(entries_[b].Row));
    };
    std::vector<bool> equal;
    for (size_t begin = 0; begin < entries_.size();) {
        size_t end = begin + 1;
        while (end < entries_.size() && entries_[end].Prefix == entries_[begin].Prefix)
            ++end;
        equal.assign(1, false);
        for (size_t i = begin + 1; i < end; ++i) {
            const int c = compare(i - 1, i);
            if (c > 0) {
                std::sort(entries_.begin() + static_cast<ptrdiff_t>(begin),
                          entries_.begin() + static_cast<ptrdiff_t>(end),
                          [&](const TEntry& a, const TEntry& b) {
                              const int d = keyRef_.CompareKeys(KeyAt(a.Row), KeyAt(b.Row));
                              return d != 0 ? d < 0 : a.Row < b.Row;
                          });
                equal.assign(1, false);
                for (size_t j = begin + 1; sorted != nullptr && j < end; ++j)
                    equal.push_back(compare(j - 1, j) == 0);
                break;
            }
            equal.push_back(c == 0);
        }
        for (size_t i = begin; sorted != nullptr && i < end; ++i) {
            sorted->Order.push_back(entries_[i].Row);
            sorted->EqualToBefore.push_back(equal[i - begin]);
        }
        begin = end;
    }
}

void TQLMTextSort::WriteRun() {
    if (!file_)
        file_ = CreateTemporaryFile();
    const int64_t start = written_.empty() ? 0 : written_.back().second;
    std::vector<uint8_t> buffer;
    buffer.reserve(kWriteBytes);
    int64_t end = start;
    const auto flush = [&] {
        if (buffer.empty())
            return;
        WriteBufferExact(buffer.data(), static_cast<int32_t>(buffer.size()), *file_, 10125);
        end += static_cast<int64_t>(buffer.size());
        buffer.clear();
    };
    const auto put = [&](const void* bytes, size_t size) {
        if (buffer.size() + size > kWriteBytes)
            flush();
        if (size > kWriteBytes) {
            WriteBufferExact(bytes, static_cast<int32_t>(size), *file_, 10125);
            end += static_cast<int64_t>(size);
            return;
        }
        const auto* from = static_cast<const uint8_t*>(bytes);
        buffer.insert(buffer.end(), from, from + size);
    };
    SetPositionExact(*file_, 10129, start);
    const size_t columns = texts_->Columns().size();
    for (const TEntry& entry : entries_) {
        const uint32_t row = entry.Row;
        put(&row, sizeof row);
        put(&entry.Prefix, sizeof entry.Prefix);
        const uint8_t* key = KeyAt(row);
        for (size_t i = 0; i < columns; ++i) {
            if (key[texts_->Columns()[i]->KeyOffset] != 0)
                continue;
            const std::string_view text = texts_->RunText(row, i);
            const auto size = static_cast<uint32_t>(text.size());
            put(&size, sizeof size);
            put(text.data(), text.size());
        }
    }
    flush();
    written_.emplace_back(start, end);
}

int TQLMTextSort::CompareRecords(const TRecord& a, const TRecord& b) {
    if (a.Prefix != b.Prefix)
        return a.Prefix < b.Prefix ? -1 : 1;
    texts_->ServePair(&a, &b);
    const int c = keyRef_.CompareKeys(KeyAt(a.Row), KeyAt(b.Row));
    texts_->ServePair(nullptr, nullptr);
    return c;
}

// Each run's reader takes an equal share of the budget (see kMostReadBytes).
// The runs hold consecutive rows, so a tie goes to the run of the lower rows.
void TQLMTextSort::Merge(TSorted& sorted) {
    texts_->ServeRun(0, runTexts_);
    const size_t runs = written_.size();
    sorted.Runs = runs;
    const size_t share = std::clamp(budget_ / runs, kLeastReadBytes, kMostReadBytes);
    const size_t columns = texts_->Columns().size();
    std::vector<bool> present(columns);
    const auto textsOf = [&](uint32_t row) -> const std::vector<bool>& {
        const uint8_t* key = KeyAt(row);
        for (size_t i = 0; i < columns; ++i)
            present[i] = key[texts_->Columns()[i]->KeyOffset] == 0;
        return present;
    };
    std::vector<TRunReader> readers;
    readers.reserve(runs);
    std::vector<TRecord> heads(runs);
    std::vector<size_t> heap;
    for (size_t r = 0; r < runs; ++r) {
        readers.emplace_back(*file_, written_[r].first, written_[r].second, share);
        if (readers[r].Next(heads[r], textsOf))
            heap.push_back(r);
    }
    const auto after = [&](size_t a, size_t b) {
        const int c = CompareRecords(heads[a], heads[b]);
        return c != 0 ? c > 0 : a > b;
    };
    std::make_heap(heap.begin(), heap.end(), after);
    // The record handed out last, its texts copied: the next is compared
    // with it once its reader has moved on.
    TRecord last;
    std::vector<std::string> lastTexts(columns);
    bool any = false;
    while (!heap.empty()) {
        TQLMInterrupt::Check();
        std::pop_heap(heap.begin(), heap.end(), after);
        const size_t r = heap.back();
        const TRecord& head = heads[r];
        sorted.Order.push_back(head.Row);
        sorted.EqualToBefore.push_back(any && CompareRecords(last, head) == 0);
        any = true;
        last.Row = head.Row;
        last.Prefix = head.Prefix;
        last.Texts.resize(columns);
        for (size_t i = 0; i < columns; ++i) {
            lastTexts[i].assign(head.Texts[i]);
            last.Texts[i] = lastTexts[i];
        }
        if (readers[r].Next(heads[r], textsOf))
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
    }
}
