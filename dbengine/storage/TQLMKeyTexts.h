#pragma once

#include <cstdint>
#include <string>

// The texts of a table's MEMO and WIDEMEMO values, for the keys of its
// indexes. A key holds such a value's place (the column's 8 bytes in the
// record buffer), not its text; the keys of a table that gives its texts
// order those columns by the texts their places lead to, as a sort or a
// grouping by the column must. Only a table whose indexes no database file
// keeps gives them: a stored index keeps the order of its key bytes.
class TQLMKeyTexts {
public:
    virtual ~TQLMKeyTexts() = default;

    // The bytes of the value of field `fieldNo` whose place is `slot`.
    virtual void ReadKeyText(int32_t fieldNo, const uint8_t* slot, std::string& bytes) = 0;
};
