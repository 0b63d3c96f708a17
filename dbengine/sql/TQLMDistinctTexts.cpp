/*
 * Each text is turned into its group key bytes and added to a byte sort with no payload. Count
 * merges the sort once, counts the rows that differ from the row before, and keeps the result for
 * later calls.
 */
#include "dbengine/sql/TQLMDistinctTexts.h"

#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/TQLMGroupKey.h"

TQLMDistinctTexts::TQLMDistinctTexts() : sort_(TQLMSortRequest{}) {}

void TQLMDistinctTexts::Add(const TQLMVariant& value) {
    // The one buffer is cleared and reused for every text, so its capacity carries over from call
    // to call.
    key_.clear();
    TQLMGroupKey::Append(value, key_);
    sort_.Add(reinterpret_cast<const uint8_t*>(key_.data()), static_cast<uint32_t>(key_.size()),
              nullptr, 0);
}

int32_t TQLMDistinctTexts::Count() {
    if (!counted_) {
        counted_ = true;
        sort_.Merge([&](const TQLMKeyBytesSort::TSortedRow& row) {
            // Rows arrive in key order, so equal texts sit next to each other and only the first
            // of each run is counted.
            if (!row.EqualToBefore)
                ++count_;
        });
    }
    return count_;
}
