/*
 * Compares sort rows through the key reference over the key bytes and the texts carried after
 * them, and supplies a text or integer prefix when the constructor enabled one.
 */
#include "dbengine/storage/TQLMKeySortOrder.h"

#include "dbengine/storage/TQLMBTreeKeyRef.h"

TQLMKeySortOrder::TQLMKeySortOrder(const TQLMBTreeKeyRef& keyRef, bool prefixed)
    : keyRef_(keyRef), keySize_(static_cast<size_t>(keyRef.KeySize)),
      textPrefix_(prefixed && keyRef.HasSortPrefix()),
      integerPrefix_(prefixed && !keyRef.HasSortPrefix() && keyRef.HasIntegerPrefix()),
      wholePrefix_(integerPrefix_ && keyRef.ColumnCount() == 1) {}

int TQLMKeySortOrder::Compare(const TQLMSortRow& a, const TQLMSortRow& b) const {
    return keyRef_.CompareCarrying(a.Key, a.Key + keySize_, b.Key, b.Key + keySize_);
}

// A text prefix takes precedence; with neither flag set an empty prefix results.
TQLMSortOrder::TSortPrefix TQLMKeySortOrder::Prefix(const TQLMSortRow& row) const {
    if (textPrefix_)
        return keyRef_.SortPrefixCarrying(row.Key, row.Key + keySize_);
    if (integerPrefix_)
        return keyRef_.IntegerPrefix(row.Key);
    return {};
}
