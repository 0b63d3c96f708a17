#pragma once

#include "dbengine/storage/TQLMFileReadHold.h"

class TQLMBaseDatabase;

// Holds a database's file shared for as long as a piece of work that writes
// nothing to that file runs (see TQLMFileReadHold): a statement's query, for
// one. Nothing for a database without a local session.
class TQLMDatabaseReadHold {
public:
    explicit TQLMDatabaseReadHold(TQLMBaseDatabase* database);

private:
    TQLMFileReadHold hold_;
};
