#pragma once

class TQLMBaseSession;

// Rows copied into a table of a database that nothing else writes meanwhile
// (the new file of a repair) go in one transaction: the file takes them in
// one commit, whose writes and syncs grow with the pages written, where a
// commit for every row would write and sync the file's header, maps and
// journal once a row. Starts a transaction on the session, unless there is
// none or one runs already; Commit ends it durably, and an object that goes
// without Commit rolls it back.
class TQLMCopyTransaction {
public:
    explicit TQLMCopyTransaction(TQLMBaseSession* session);
    ~TQLMCopyTransaction();
    TQLMCopyTransaction(const TQLMCopyTransaction&) = delete;
    TQLMCopyTransaction& operator=(const TQLMCopyTransaction&) = delete;

    void Commit();

private:
    TQLMBaseSession* session_ = nullptr; // while its transaction runs
};
