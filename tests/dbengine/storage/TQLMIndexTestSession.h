#pragma once

#include "dbengine/base/TQLMBaseSession.h"
#include "tests/dbengine/storage/support/TQLMUnusedSession.h"

// A session for index and sequence tests: an ID, a transaction flag and the
// sequence values it drew; nothing else is used.
class TQLMIndexTestSession : public TQLMUnusedSession<TQLMBaseSession> {
public:
    explicit TQLMIndexTestSession(int32_t sessionID) { SessionID = sessionID; }

    bool InTransaction() override { return inTransaction; }
    void StartTransaction() override { inTransaction = true; }
    void Commit(bool) override { inTransaction = false; }
    void Rollback() override { inTransaction = false; }

    bool GetConnected() override { return true; }

    bool inTransaction = false;
};
