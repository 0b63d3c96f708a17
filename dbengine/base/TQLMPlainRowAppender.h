#pragma once

class TQLMCursor;

// A table that can store a row by a plain append, without the checks and
// index work of a whole insert (a result table without indexes,
// constraints or BLOB columns).
class TQLMPlainRowAppender {
public:
    // What a plain append of a row came to.
    enum class TPlainAppend { NotPlain, Appended, Refused };

    // The insert of `record` (the table's record layout): the row is stored
    // and the cursor stands on it, as after a whole insert. NotPlain, with
    // nothing done, where the row needs the whole insert; Refused where the
    // rows could not take it.
    virtual TPlainAppend AppendPlainRow(TQLMCursor& cursor, void* record) = 0;

protected:
    ~TQLMPlainRowAppender() = default;
};
