#pragma once

#include <string>

class TQLMVariant;

// The bytes a GROUP BY tells and orders its groups by. The values of the
// grouped columns, one after another, each as bytes that compare as plain
// bytes (memcmp, a prefix of another first) in the order of a sort index
// over the column, ascending with case: NULL first, then texts by the
// collation (TQLMCollation::AppendSortKey, as far as their first zero
// character, MEMO and WIDEMEMO ones by the texts they hold), whole numbers,
// dates and times by value, floating values by value with -0 as 0 and every
// NaN last and alike, logical values false before true. Two rows make equal
// bytes exactly where their values compare equal, so the groups are those
// a read of the sorted rows splits at each change of value.
class TQLMGroupKey {
public:
    // Whether values of a column of that advanced type make key bytes (not
    // EXTENDED, BYTES, VARBYTES nor a BLOB other than MEMO and WIDEMEMO).
    static bool Takes(int advancedType);
    // Whether they are texts held by MEMO or WIDEMEMO values.
    static bool TakesByText(int advancedType);
    // Appends the bytes of one value of such a column.
    static void Append(const TQLMVariant& value, std::string& out);
};
