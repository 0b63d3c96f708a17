#pragma once

#include "dbengine/base/TQLMCollation.h"

#include <cstdint>

// A row as a sort holds it: its key, which orders it, and its record, which
// it carries. Either may be empty; each row has sizes of its own.
struct TQLMSortRow {
    const uint8_t* Key = nullptr;
    uint32_t KeySize = 0;
    const uint8_t* Record = nullptr;
    uint32_t RecordSize = 0;
};

// How a sort (TQLMRowSort) orders its rows: everything a comparison needs
// (columns, collation, the texts a key carries) is the order's own or the
// rows', so that one order serves any number of comparisons, none of which
// changes it.
class TQLMSortOrder {
public:
    using TSortPrefix = TQLMCollation::TSortPrefix;

    virtual ~TQLMSortOrder() = default;

    // -1, 0 or 1 as a's key goes before, with or after b's.
    virtual int Compare(const TQLMSortRow& a, const TQLMSortRow& b) const = 0;
    // Whether Prefix orders rows.
    virtual bool HasPrefix() const noexcept { return false; }
    // A prefix of the row's key, made once a row: two rows whose prefixes
    // differ compare as their prefixes do; equal prefixes tell nothing.
    virtual TSortPrefix Prefix(const TQLMSortRow& /*row*/) const { return {}; }
    // Whether a prefix holds its whole key: rows of equal prefixes then
    // compare equal, and need no comparison.
    virtual bool PrefixIsWhole() const noexcept { return false; }
};
