#pragma once

#include "dbengine/storage/TQLMSortOrder.h"

// Keys ordered as their bytes are (unsigned, a key that is the start of
// another before it): for callers that encode what orders their rows into
// bytes of that order themselves.
class TQLMByteSortOrder : public TQLMSortOrder {
public:
    int Compare(const TQLMSortRow& a, const TQLMSortRow& b) const override;
    bool HasPrefix() const noexcept override { return true; }
    // The key's first sixteen bytes, big-endian, zeros past its end.
    TSortPrefix Prefix(const TQLMSortRow& row) const override;
};
