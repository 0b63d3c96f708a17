#pragma once

#include <functional>

class TQLMDataSet;

// The row changes of one UPDATE or DELETE reach the database file under one
// commit when the session that holds the rows' table has no transaction of
// its own, instead of one commit (and flush) per row. A failure keeps the
// rows changed before it, as separate commits would have. With record
// events set the rows keep their own commits: a handler sees each change
// as committed and may run transactions of its own.
class TQLMStatementTransaction {
public:
    // Runs `work`, which changes rows of the live result `rows`.
    static void Run(TQLMDataSet& rows, bool recordEvents, const std::function<void()>& work);
};
