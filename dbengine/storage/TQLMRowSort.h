#pragma once

#include "dbengine/base/TQLMCollation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TQLMBTreeKeyRef;
class TQLMFileStream;

// Whole rows of a table (records of one size) sorted by their keys as an
// external sort does: the rows come in storage order, each with its key,
// into runs of at most the budget's bytes (keys, records and the run's
// bookkeeping); a run is sorted on the keys' sort prefixes where asked, then
// on whole keys, and every run but a lone one goes, sorted, into a nameless
// temporary file, from which the runs are merged, each read once. The sort
// holds about the budget however many rows it takes.
//
// Equal keys come in the order their rows came. The file's failures raise
// (10104 when it cannot be made, 10125, 10129 and 10130 for its transfers).
class TQLMRowSort {
public:
    static constexpr size_t kBudgetBytes = size_t{32} << 20;

    // A row handed out in key order: its number in the order the rows came,
    // its key and record, and whether its key equals the one handed out
    // just before.
    using TTake =
        std::function<void(uint32_t row, const uint8_t* key, const uint8_t* record, bool equal)>;

    TQLMRowSort(const TQLMBTreeKeyRef& keyRef, size_t recordSize, bool prefixed, size_t budget);
    ~TQLMRowSort();
    TQLMRowSort(const TQLMRowSort&) = delete;
    TQLMRowSort& operator=(const TQLMRowSort&) = delete;

    // The next row: its key (the key reference's KeySize bytes) and record.
    void Add(const uint8_t* key, const void* record);
    // Hands every row taken to `take` in key order; once.
    void Merge(const TTake& take);

    size_t Rows() const noexcept { return rows_; }
    // The sorted runs the rows were taken in.
    size_t Runs() const noexcept {
        return written_.empty() ? (rows_ > 0 ? 1 : 0) : written_.size();
    }

private:
    class TRunReader;
    struct TEntry {
        TQLMCollation::TSortPrefix Prefix;
        uint32_t Row;
    };

    const uint8_t* RowBytes(uint32_t row) const noexcept {
        return run_.data() + (row - firstRow_) * rowBytes_;
    }
    int Compare(TQLMCollation::TSortPrefix a, const uint8_t* keyA, TQLMCollation::TSortPrefix b,
                const uint8_t* keyB) const;
    void SortRun();
    void WriteRun();
    void ClearRun();
    void MergeRuns(const TTake& take);

    const TQLMBTreeKeyRef& keyRef_;
    size_t keySize_;
    size_t recordSize_;
    size_t rowBytes_; // a key and its record, as the run holds them
    bool prefixed_;
    size_t budget_;
    size_t rows_ = 0;
    // The run in memory: rows from firstRow_ on, each key and record.
    uint32_t firstRow_ = 0;
    std::vector<uint8_t> run_;
    std::vector<TEntry> entries_;
    // The sorted runs written so far: where each starts and ends in file_.
    std::unique_ptr<TQLMFileStream> file_;
    std::vector<std::pair<int64_t, int64_t>> written_;
};
