#pragma once

class TQLMDatabaseData;
class TQLMDiskPageManager;

// Holds a database file shared for the length of one piece of work that
// reads many rows (a statement, a search that walks, a copy of rows): the
// work reads one committed state, and its steps find the file's lock held
// instead of testing it and reading the header each time. A commit of
// another process waits for the rest of the work. Nothing for a database
// that is no disk file; on an exclusive open, which tests no lock, it costs
// nothing either.
//
// The work must write nothing to that file while this is held: two
// processes each holding the file shared and waiting to commit would wait
// for each other until the lock's time-out. Held only while the engine
// runs the work, never while control is back with the application.
class TQLMFileReadHold {
public:
    explicit TQLMFileReadHold(TQLMDatabaseData* database);
    ~TQLMFileReadHold();
    TQLMFileReadHold(const TQLMFileReadHold&) = delete;
    TQLMFileReadHold& operator=(const TQLMFileReadHold&) = delete;

    // The disk file of a database; null for any other.
    static TQLMDiskPageManager* FileOf(TQLMDatabaseData* database);

private:
    TQLMDiskPageManager* pages_ = nullptr;
};
