#pragma once

#include "dbengine/base/TQLMCollation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMBTreeKeyRef;
class TQLMFileStream;

// The rows of an index build sorted by keys that compare through texts (MEMO
// and WIDEMEMO columns ordered by the texts their places lead to, see
// TQLMKeyTexts), as an external sort does: the rows are taken in the order
// they are stored, each text read once from the table, into runs of at most
// the budget's bytes (texts and the run's bookkeeping, counted as stored).
// A run is sorted on its rows' sort prefixes (where the build uses them),
// then on whole keys where those are equal; every run but a lone one goes,
// sorted and with its texts, into a nameless temporary file, and the runs are
// merged from there, each read once. However long, repeated or alike the
// texts are, each is read once from the table and at most once from the
// runs' file, and the sort holds about the budget besides the keys and its
// answer.
//
// Equal keys come in the order their rows are stored. The file's failures
// raise (10104 when it cannot be made, 10125, 10129 and 10130 for its
// transfers).
class TQLMTextSort {
public:
    // What a sort holds besides the keys and its answer, unless the table's
    // texts ask for another (TQLMKeyTexts::SortBytes).
    static constexpr size_t kBudgetBytes = size_t{32} << 20;

    struct TSorted {
        std::vector<uint32_t> Order;     // the rows in key order
        std::vector<bool> EqualToBefore; // per place in Order: its key equals the one before
        size_t Runs = 0;                 // the sorted runs the rows were taken in
    };

    // `count` keys of keyRef.KeySize bytes at `keys`, one a row in storage
    // order, compared by `keyRef` over all its columns (its texts are the
    // table's). Sorted on the leading text's sort prefix first where
    // `prefixed`.
    TQLMTextSort(TQLMBTreeKeyRef& keyRef, const std::vector<uint8_t>& keys, size_t count,
                 bool prefixed, size_t budget);
    ~TQLMTextSort();
    TQLMTextSort(const TQLMTextSort&) = delete;
    TQLMTextSort& operator=(const TQLMTextSort&) = delete;

    TSorted Sort();

private:
    class TRowTexts;
    class TRunReader;
    struct TRecord;
    struct TEntry {
        TQLMCollation::TSortPrefix Prefix;
        uint32_t Row;
    };

    const uint8_t* KeyAt(uint32_t row) const noexcept { return keys_.data() + row * keySize_; }
    // Takes the row's texts and prefix into the run.
    void TakeRow(uint32_t row);
    size_t RunBytes() const noexcept;
    // Sorts the run's entries into key order (equal keys by row), and hands
    // their rows to `sorted` where given.
    void SortRun(TSorted* sorted);
    // The sorted run's records at the end of the runs' file.
    void WriteRun();
    void ClearRun();
    void Merge(TSorted& sorted);
    // Whether the keys of two records compare a < b, ties by row.
    int CompareRecords(const TRecord& a, const TRecord& b);

    TQLMBTreeKeyRef& keyRef_;
    const std::vector<uint8_t>& keys_;
    size_t keySize_;
    size_t count_;
    bool prefixed_;
    size_t budget_;
    std::unique_ptr<TRowTexts> texts_;
    // The run in memory: its rows from firstRow_ on, their texts one after
    // another (each row's columns in TRowTexts's order) and their entries.
    uint32_t firstRow_ = 0;
    std::string runTexts_;
    std::vector<TEntry> entries_;
    // The sorted runs written so far: where each starts and ends in file_.
    std::unique_ptr<TQLMFileStream> file_;
    std::vector<std::pair<int64_t, int64_t>> written_;
};
