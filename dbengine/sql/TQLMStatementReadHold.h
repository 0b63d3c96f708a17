#pragma once

#include "dbengine/storage/TQLMFileReadHold.h"

class TQLMQuery;

// Holds the database file of a statement's query shared for as long as the
// statement runs (see TQLMFileReadHold), for a statement that writes nothing
// to that file.
class TQLMStatementReadHold {
public:
    explicit TQLMStatementReadHold(TQLMQuery* query);

private:
    TQLMFileReadHold hold_;
};
