#pragma once

class TQLMDiskPageManager;
class TQLMQuery;

// Holds the database file of a statement's query shared for as long as the
// statement runs, for a statement that writes nothing to that file: the
// statement reads one committed state, and its table opens and page reads
// find the file's lock held instead of taking it from the system each time.
// A commit of another process waits for the rest of the statement. Nothing
// for a database that is no disk file, or one opened exclusively (whose lock
// is not attached).
//
// The statement must write nothing to the file while this is held: two
// processes each holding the file shared and waiting to commit would wait
// for each other until the lock's time-out. Held only while the statement
// runs, never while control is back with the caller.
class TQLMStatementReadHold {
public:
    explicit TQLMStatementReadHold(TQLMQuery* query);
    ~TQLMStatementReadHold();
    TQLMStatementReadHold(const TQLMStatementReadHold&) = delete;
    TQLMStatementReadHold& operator=(const TQLMStatementReadHold&) = delete;

private:
    TQLMDiskPageManager* pages_ = nullptr;
};
