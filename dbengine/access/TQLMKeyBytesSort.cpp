/*
 * Wraps the storage's row sort with one shared byte-order comparer. Rows go in through Add
 * unchanged, and MergeTo repacks each sorted row's fields into a TSortedRow for the caller's plain
 * callback.
 */
#include "dbengine/access/TQLMKeyBytesSort.h"

#include "dbengine/storage/TQLMByteSortOrder.h"
#include "dbengine/storage/TQLMRowSort.h"

namespace {

// The order keeps nothing of its own: one serves every sort.
const TQLMByteSortOrder kByteOrder;

} // namespace

TQLMKeyBytesSort::TQLMKeyBytesSort(const TQLMSortRequest& request)
    : sort_(std::make_unique<TQLMRowSort>(kByteOrder, request)) {}

TQLMKeyBytesSort::~TQLMKeyBytesSort() = default;

void TQLMKeyBytesSort::Add(const uint8_t* key, uint32_t keySize, const void* record,
                           uint32_t recordSize) {
    sort_->Add(key, keySize, record, recordSize);
}

void TQLMKeyBytesSort::MergeTo(TTakeRow take, const void* context) {
    // The lambda captures take and context by reference; context comes back to take unchanged, so
    // Merge's template can cast it to its own functor.
    sort_->Merge([&](const TQLMSortedRow& sorted) {
        take(context,
             {sorted.Key, sorted.KeySize, sorted.Record, sorted.RecordSize, sorted.EqualToBefore});
    });
}

size_t TQLMKeyBytesSort::Rows() const noexcept {
    return sort_->Rows();
}

size_t TQLMKeyBytesSort::Runs() const noexcept {
    return sort_->Runs();
}
