#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TQLMCursor;
struct TQLMStoredBlob;

// A table that can store a row by a plain append, without the checks and
// index work of a whole insert (a result table without indexes or
// constraints, whose BLOB values are stored apart first).
class TQLMPlainRowAppender {
public:
    // What a plain append of a row came to.
    enum class TPlainAppend { NotPlain, Appended, Refused };

    // The insert of `record` (the table's record layout): the row is stored
    // and the cursor stands on it, as after a whole insert. NotPlain, with
    // nothing done, where the row needs the whole insert; Refused where the
    // rows could not take it.
    virtual TPlainAppend AppendPlainRow(TQLMCursor& cursor, void* record) = 0;
    // Stores `bytes` as the value of BLOB field `fieldNo` (table field
    // list) of `record`, as the cursor's plain BLOB write would for its
    // record buffer: the record then refers to it (empty bytes: null).
    // False, with nothing done, where the field takes no plain value.
    virtual bool AppendPlainBlob(TQLMCursor& cursor, void* record, int32_t fieldNo,
                                 const std::string& bytes) = 0;
    // Stores a value of BLOB field `fieldNo` of `record` in its stored form
    // (TQLMStoredBlob, of the field's compression settings), as its stream
    // would store the value it reads; false, with nothing done, where the
    // field takes no such value.
    virtual bool AppendStoredBlob(TQLMCursor& /*cursor*/, void* /*record*/, int32_t /*fieldNo*/,
                                  const TQLMStoredBlob& /*value*/) {
        return false;
    }

protected:
    ~TQLMPlainRowAppender() = default;
};
