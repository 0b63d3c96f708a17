#pragma once

#include "TQLMIndexTestSession.h"

class TQLMDatabaseData;

// A session of the table tests: it knows its database, as the local
// session does.
class TQLMTableTestSession : public TQLMIndexTestSession {
public:
    TQLMTableTestSession(TQLMDatabaseData& database, int32_t sessionID)
        : TQLMIndexTestSession(sessionID), Database(&database) {}
    TQLMDatabaseData* Database;
};
