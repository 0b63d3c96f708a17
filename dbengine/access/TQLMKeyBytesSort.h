#pragma once

#include "dbengine/base/TQLMSortRequest.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TQLMRowSort;

// Rows sorted by keys that their caller makes bytes of the order it wants
// (compared as unsigned bytes, a key that starts another before it), each
// with a record the sort carries: the way the operators above the storage
// layer (a GROUP BY's rows, a DISTINCT aggregate's texts) hold a sort of
// their own. It is the storage's run/merge sort (TQLMRowSort): within the
// request's budget, its runs past it in a nameless temporary file, equal keys
// in the order their rows came.
class TQLMKeyBytesSort {
public:
    // A row handed out in key order; its bytes stay valid until the call
    // that hands it out returns.
    struct TSortedRow {
        const uint8_t* Key = nullptr;
        uint32_t KeySize = 0;
        const uint8_t* Record = nullptr;
        uint32_t RecordSize = 0;
        // Its key equals the one handed out just before.
        bool EqualToBefore = false;
    };

    explicit TQLMKeyBytesSort(const TQLMSortRequest& request);
    ~TQLMKeyBytesSort();
    TQLMKeyBytesSort(const TQLMKeyBytesSort&) = delete;
    TQLMKeyBytesSort& operator=(const TQLMKeyBytesSort&) = delete;

    // The next row; either part may be empty.
    void Add(const uint8_t* key, uint32_t keySize, const void* record, uint32_t recordSize);
    // Hands every row to `take` (called with a TSortedRow) in key order;
    // once.
    template <class Take>
    void Merge(const Take& take) {
        MergeTo([](const void* context,
                   const TSortedRow& row) { (*static_cast<const Take*>(context))(row); },
                &take);
    }
    // The rows added.
    size_t Rows() const noexcept;
    // The sorted runs they were taken in.
    size_t Runs() const noexcept;

private:
    // Merge's take as a plain function of its context, called without a
    // std::function between.
    using TTakeRow = void (*)(const void* context, const TSortedRow& row);
    void MergeTo(TTakeRow take, const void* context);

    std::unique_ptr<TQLMRowSort> sort_;
};
