#pragma once

#include "dbengine/storage/TQLMSortOrder.h"

class TQLMBTreeKeyRef;

// Rows ordered by an index's keys, as the index orders them: the columns
// and their collation are the key reference's, the texts of MEMO and
// WIDEMEMO columns ordered by texts are carried behind each row's key
// (TQLMBTreeKeyRef::CompareCarrying), so that no comparison reads the
// table. A key led by a text or a whole number is sorted on its prefix
// first, where `prefixed`.
class TQLMKeySortOrder : public TQLMSortOrder {
public:
    TQLMKeySortOrder(const TQLMBTreeKeyRef& keyRef, bool prefixed);

    int Compare(const TQLMSortRow& a, const TQLMSortRow& b) const override;
    bool HasPrefix() const noexcept override { return textPrefix_ || integerPrefix_; }
    TSortPrefix Prefix(const TQLMSortRow& row) const override;
    // A key of a whole number alone: its prefix is its value.
    bool PrefixIsWhole() const noexcept override { return wholePrefix_; }

    // The bytes of a key of the index, without the texts it carries.
    size_t IndexKeySize() const noexcept { return keySize_; }

private:
    const TQLMBTreeKeyRef& keyRef_;
    size_t keySize_;
    bool textPrefix_;
    bool integerPrefix_;
    bool wholePrefix_;
};
