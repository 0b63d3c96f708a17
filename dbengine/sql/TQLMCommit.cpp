#include "dbengine/sql/TQLMCommit.h"

#include "dbengine/access/TQLMBaseDatabase.h"

void TQLMCommit::Parse() {
    // Only NOFLUSH counts; anything else after COMMIT is not looked at.
    if (NextToken() && AtKeyword("NOFLUSH"))
        Flush = false;
}

void TQLMCommit::Execute(TQLMQuery* query, bool, bool&, bool) {
    QueryDatabase(query, 11682).Commit(Flush);
}
