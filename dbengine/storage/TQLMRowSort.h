#pragma once

#include "dbengine/base/TQLMCollation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class TQLMBTreeKeyRef;
class TQLMFileStream;

// Rows sorted by their keys as an external sort does: the rows come one
// after another, each with its key and record (of one size; none for keys
// alone), into runs of at most the budget's bytes, counted as stored; a run
// is sorted on the keys' sort prefixes where asked (on the leading whole
// number's where keys lead with one), then on whole keys, and
// every run but a lone one goes, sorted, into a nameless temporary file,
// from which the runs are merged, each read once from its start to its end
// in blocks of many records. The sort holds about the budget however many
// rows it takes.
//
// Each row carries what its comparisons need: its key, and where the key
// reference orders MEMO and WIDEMEMO columns by the texts their places lead
// to (TQLMKeyTexts), those texts, read once from the table as the row comes.
// No comparison reads the table or the file.
//
// Equal keys come in the order their rows came. The file's failures raise
// (10104 when it cannot be made, 10125, 10129 and 10130 for its transfers).
class TQLMRowSort {
public:
    // What a sort holds unless its caller's memory asks for another
    // (TQLMKeyTexts::SortBytes).
    static constexpr size_t kBudgetBytes = size_t{32} << 20;

    // A row handed out in key order: its number in the order the rows came,
    // its key and record, and whether its key equals the one handed out
    // just before.
    using TTake =
        std::function<void(uint32_t row, const uint8_t* key, const uint8_t* record, bool equal)>;

    // `rows`, where known, is how many rows will come: a sort of few rows
    // takes room for those alone. A budget of 0 is kBudgetBytes.
    TQLMRowSort(TQLMBTreeKeyRef& keyRef, size_t recordSize, bool prefixed, size_t budget,
                size_t rows = 0);
    ~TQLMRowSort();
    TQLMRowSort(const TQLMRowSort&) = delete;
    TQLMRowSort& operator=(const TQLMRowSort&) = delete;

    // The next row: its key (the key reference's KeySize bytes) and record
    // (null where the record size is 0).
    void Add(const uint8_t* key, const void* record);
    // Hands every row taken to `take` in key order; once.
    void Merge(const TTake& take);

    // Hands `visit` each text a record handed out by Merge carries (the
    // record as handed out), with its column's field number: those of the
    // key's columns ordered by their texts, in key order, empty for a NULL.
    // None where the sort carries no texts.
    void VisitCarriedTexts(
        const uint8_t* record,
        const std::function<void(int32_t fieldNo, std::string_view text)>& visit) const;

    size_t Rows() const noexcept { return rows_; }
    size_t RecordSize() const noexcept { return recordSize_; }
    // The sorted runs the rows were taken in.
    size_t Runs() const noexcept {
        return written_.empty() ? (rows_ > 0 ? 1 : 0) : written_.size();
    }

private:
    class TCarriedTexts;
    class TRunReader;
    class TRunMemory;
    struct TEntry {
        TQLMCollation::TSortPrefix Prefix;
        const uint8_t* Record;
        uint32_t Row;
        bool EqualToBefore; // its key equals the one before it, once sorted
    };

    // -1, 0 or 1 for two records of the sort, as their keys compare: on
    // their prefixes first, or on their keys alone.
    int Compare(const uint8_t* a, const uint8_t* b) const;
    int CompareKeys(const uint8_t* a, const uint8_t* b) const;
    size_t RunBytes() const noexcept;
    void SortRun();
    void WriteRun();
    void ClearRun();
    void MergeRuns(const TTake& take);

    TQLMBTreeKeyRef& keyRef_;
    size_t keySize_;
    size_t recordSize_;
    bool prefixed_;
    // Keys led by a whole number are sorted on its prefix so.
    bool integerPrefixed_;
    size_t budget_;
    size_t expectedRows_;
    size_t rows_ = 0;
    // The texts the rows carry, where the key reference orders by texts.
    std::unique_ptr<TCarriedTexts> texts_;
    // The run in memory: its records and their entries.
    std::unique_ptr<TRunMemory> run_;
    std::vector<TEntry> entries_;
    // The sorted runs written so far: where each starts and ends in file_.
    std::unique_ptr<TQLMFileStream> file_;
    std::vector<std::pair<int64_t, int64_t>> written_;
};
