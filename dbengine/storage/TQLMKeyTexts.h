#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The texts of a table's MEMO and WIDEMEMO values, for the keys of its
// indexes. A key holds such a value's place (the column's 8 bytes in the
// record buffer), not its text; the keys of a table that gives its texts
// order those columns by the texts their places lead to, as a sort or a
// grouping by the column must. Only a table whose indexes no database file
// keeps gives them: a stored index keeps the order of its key bytes.
//
// A text is handed over where the table holds it, without a copy: it stays
// valid until the next call on the table's texts.
class TQLMKeyTexts {
public:
    virtual ~TQLMKeyTexts() = default;

    // The bytes of the value of field `fieldNo` whose place is `slot`.
    virtual std::string_view KeyText(int32_t fieldNo, const uint8_t* slot) = 0;
    // KeyText for one look at the text, which a table that keeps texts for
    // later comparisons need not keep.
    virtual std::string_view KeyTextOnce(int32_t fieldNo, const uint8_t* slot) {
        return KeyText(fieldNo, slot);
    }
    // The bytes of two values of the field, both valid together: the two
    // sides of a comparison.
    virtual void KeyTextPair(int32_t fieldNo, const uint8_t* slotA, const uint8_t* slotB,
                             std::string_view& a, std::string_view& b) = 0;
};
