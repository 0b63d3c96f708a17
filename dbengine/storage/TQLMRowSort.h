#pragma once

#include "dbengine/base/TQLMByteArena.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/base/TQLMPageArea.h"
#include "dbengine/base/TQLMSortRequest.h"
#include "dbengine/storage/QLMRowSortRecords.h"
#include "dbengine/storage/TQLMSortOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TQLMFileStream;

// A row handed out by a sort, in key order: its key and record, its number
// in the order the rows came, and whether its key equals the one handed out
// just before.
struct TQLMSortedRow : TQLMSortRow {
    uint32_t Row = 0;
    bool EqualToBefore = false;
};

// Rows sorted by their keys as an external sort does. The rows come one
// after another, each with a key (which its order compares) and a record
// (which it carries), of any sizes, into runs held in memory within the
// sort's budget: the memory grows as the rows come, a page at a time as it
// is first written, and the memory of a run written serves the next. A run
// is sorted on the order's prefixes first, where it has them, then on
// whole keys. Every run but a lone one goes, sorted, into
// a nameless temporary file; the runs are merged from there, read from
// start to end in blocks of many rows, as many at a time as the budget
// gives readers room for: past that the first runs are merged into one run
// first, as often as it takes; rows larger than a reader's block leave room
// for fewer readers. So the sort holds about its budget however many rows
// and runs it takes (a row larger than half of it takes its own size).
//
// Where only the first rows in key order are wanted (KeepRows), the sort
// keeps those alone while they fit the budget, and none of the others.
//
// Equal keys come in the order their rows came. The file's failures raise
// (10104 when it cannot be made, 10125, 10129 and 10130 for its transfers);
// a set interrupt stops the merge (11642).
class TQLMRowSort {
public:
    // The memory a sort takes unless its caller gives it another budget.
    static constexpr size_t kBudgetBytes = TQLMSortRequest::kBudgetBytes;

    using TTake = std::function<void(const TQLMSortedRow& row)>;

    // The request's budget (0: kBudgetBytes), its first rows in key order
    // (KeepRows), the rows it says will come (ExpectedRows): the entries
    // take room for them at once (within the budget), not doubling into it.
    TQLMRowSort(const TQLMSortOrder& order, const TQLMSortRequest& request);
    ~TQLMRowSort();
    TQLMRowSort(const TQLMRowSort&) = delete;
    TQLMRowSort& operator=(const TQLMRowSort&) = delete;

    // Bytes of a record given in parts, which follow one another in it.
    struct TRecordPart {
        const void* Bytes = nullptr;
        uint32_t Size = 0;
    };

    // The next row.
    void Add(const uint8_t* key, uint32_t keySize, const void* record, uint32_t recordSize) {
        const TRecordPart part{record, recordSize};
        Add(key, keySize, &part, 1);
    }
    // The next row, its record in parts.
    void Add(const uint8_t* key, uint32_t keySize, const TRecordPart* parts, size_t partCount);
    // The next `count` rows, not kept: Wants said no. They take their
    // numbers all the same.
    void Skip(size_t count = 1) noexcept { rows_ += count; }
    // Whether a row of that key would be kept by Add (false only where the
    // sort keeps the first rows and already holds as many that go before
    // it, or as many equal to it).
    bool Wants(const uint8_t* key, uint32_t keySize) const;
    // The prefix above which Wants says no to every key (the order's
    // Prefix), where it says no to any: the sort keeps the first rows,
    // holds as many (at least one), and this is the last one's prefix. It
    // only falls as rows are added.
    std::optional<TQLMSortOrder::TSortPrefix> RefusalBound() const;
    // Hands every row kept to `take` in key order; once. Records and keys
    // handed out stay valid until `take` returns. The rows of a sort that
    // wrote no run go to `take` straight from memory, without a call
    // through TTake for each.
    template <class Take>
    void Merge(const Take& take) {
        if (!SortInMemory()) {
            MergeRuns(std::cref(take));
            return;
        }
        const TEntry* entries = entries_.data();
        const size_t count = entries_.size();
        for (size_t i = 0; i < count; ++i) {
            if (keepRows_ >= 0 && handedOut_ >= static_cast<size_t>(keepRows_))
                return;
            TQLMInterrupt::Check();
            ++handedOut_;
            PrefetchRecordAhead(entries, count, i);
            take(SortedRowOf(entries[i]));
        }
    }

    // The rows offered so far.
    size_t Rows() const noexcept { return rows_; }
    // The sorted runs the rows were taken in.
    size_t Runs() const noexcept {
        return written_.empty() ? (rows_ > 0 ? 1 : 0) : written_.size();
    }
    size_t BudgetBytes() const noexcept { return budget_; }
    // The most memory the sort held at once: the blocks of its runs and the
    // entries that order them, the rows kept, the merge's buffers.
    size_t PeakBytes() const noexcept { return peakBytes_; }

private:
    class TRunReader;
    class TKeptRows;
    struct TEntry {
        TQLMSortOrder::TSortPrefix Prefix;
        const uint8_t* Record; // its body (QLMRowSortRecords)
        uint32_t Row;
        bool EqualToBefore; // its key equals the one before it, once sorted
    };
    // The entries of the run in memory, one after another: a few in memory
    // of the heap's, more in pages of their own, which grow in place or
    // move rather than being copied (TQLMPageArea).
    class TEntries {
    public:
        TEntries() = default;
        TEntries(const TEntries&) = delete;
        TEntries& operator=(const TEntries&) = delete;

        TEntry* data() noexcept { return data_; }
        const TEntry* data() const noexcept { return data_; }
        size_t size() const noexcept { return size_; }
        size_t capacity() const noexcept { return capacity_; }
        bool empty() const noexcept { return size_ == 0; }
        TEntry* begin() noexcept { return data_; }
        TEntry* end() noexcept { return data_ + size_; }
        TEntry& operator[](size_t at) noexcept { return data_[at]; }
        void push_back(const TEntry& entry) {
            if (size_ == capacity_)
                reserve(std::max<size_t>(capacity_ * 2, 1));
            data_[size_++] = entry;
        }
        // Room for `count` entries at least, the entries kept.
        void reserve(size_t count);
        // No entries; their room stays.
        void clear() noexcept { size_ = 0; }
        // No entries and no room.
        void Release() noexcept;

    private:
        std::unique_ptr<uint8_t[]> few_;
        TQLMPageArea pages_;
        TEntry* data_ = nullptr;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };
    using TRunSpan = std::pair<int64_t, int64_t>; // of a run in file_

    // The body of the row at `to`, which has room for it; its prefix.
    TQLMSortOrder::TSortPrefix PutBody(uint8_t* to, const uint8_t* key, uint32_t keySize,
                                       const TRecordPart* parts, size_t partCount) const;
    // -1, 0 or 1 for two run records: on their prefixes first.
    int Compare(const uint8_t* a, const uint8_t* b) const;
    // The same for two bodies, on their keys alone.
    int CompareKeys(const uint8_t* a, const uint8_t* b) const;
    // Room for one more entry and `size` bytes of record within the run's
    // share of the budget, growing the entries where that fits.
    bool RunHasRoom(size_t size);
    void NotePeak(size_t bytes) noexcept;
    void SortRun();
    void WriteRun();
    void ClearRun();
    // Sorts the run in memory for Merge, the rows kept taken into it;
    // false where runs were written, all of them now, to be merged.
    bool SortInMemory();
    // The entries' records lie where the rows came, so a walk in key order
    // meets them at random: the record some entries ahead is asked for
    // before it is read. (Given the entries as a pointer and a count: read
    // through the vector in the caller's loop, GCC drops the prefetch.)
    static void PrefetchRecordAhead(const TEntry* entries, size_t count, size_t at) noexcept {
        constexpr size_t kAhead = 8;
        if (at + kAhead < count) {
            const uint8_t* record = entries[at + kAhead].Record;
            __builtin_prefetch(record);
            __builtin_prefetch(record + 64);
        }
    }
    static TQLMSortedRow SortedRowOf(const TEntry& entry) noexcept {
        TQLMSortedRow row;
        static_cast<TQLMSortRow&>(row) = QLMRowSortRecords::SortRowOf(entry.Record);
        row.Row = entry.Row;
        row.EqualToBefore = entry.EqualToBefore;
        return row;
    }
    // From keeping the first rows to sorting them all, the rows kept so far
    // taken into the run: they outgrew the budget.
    void StopKeeping();

    // TQLMRowSortMerge.cpp
    void MergeRuns(const TTake& take);
    // The runs' readers' block size and how many runs a merge reads at once.
    size_t ReaderBytes() const noexcept;
    size_t FanIn() const noexcept;
    // Merges `runs` into one new run at the file's end.
    TRunSpan MergeIntoRun(const std::vector<TRunSpan>& runs);
    // Merges `runs`, handing each record out to `out` with whether its key
    // equals the one before.
    void MergeSpans(const std::vector<TRunSpan>& runs, size_t extraBytes,
                    const std::function<bool(const uint8_t* record, bool equal)>& out);
    void HandOut(const uint8_t* record, bool equal, const TTake& take);

    const TQLMSortOrder& order_;
    bool prefixed_;
    // Equal prefixes are equal keys.
    bool wholePrefix_;
    size_t budget_;
    // The bytes a run's records and entries may take: the budget but for
    // the block its writer gathers.
    size_t runBudget_;
    size_t writerBytes_;
    int64_t keepRows_;
    size_t expectedRows_;
    size_t rows_ = 0;
    size_t handedOut_ = 0;
    // The largest record as a run holds it in the file.
    size_t largestRecord_ = 0;
    size_t peakBytes_ = 0;
    // The run in memory: its records and their entries.
    TQLMByteArena run_;
    TEntries entries_;
    // While only the first rows are kept.
    std::unique_ptr<TKeptRows> kept_;
    // The sorted runs written so far, in the order of their rows.
    std::unique_ptr<TQLMFileStream> file_;
    std::vector<TRunSpan> written_;
    int64_t fileEnd_ = 0;
};
