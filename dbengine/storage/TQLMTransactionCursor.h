#pragma once

// What a transaction asks of each cursor of its session: keep the position
// and the current record when the transaction starts, and put them back when
// it rolls back. The local cursor implements it beside TQLMCursor; cursors
// that do not are left where they are.
class TQLMTransactionCursor {
public:
    virtual ~TQLMTransactionCursor() = default;

    virtual void SavePosition() = 0;
    virtual void RestorePosition() = 0;
};
