#pragma once

#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/storage/TQLMDatabaseSession.h"
#include "dbengine/storage/TQLMTransactionCursor.h"
#include "tests/dbengine/base/TQLMUnusedCursor.h"
#include "tests/dbengine/storage/support/TQLMUnusedSession.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// A session for database tests: the names, options, lock parameters and
// crypto info the databases read; every operation is unused.
class TQLMTestSession : public TQLMUnusedSession<TQLMDatabaseSession> {
public:
    explicit TQLMTestSession(const std::string& fileName = {}, int32_t retryCount = 1,
                             int32_t delay = 0) {
        DatabaseName = "test";
        DatabaseFileName = fileName;
        LockRetryCount = retryCount;
        LockDelay = delay;
    }

    bool GetConnected() override { return SessionID > 0; }
};

// A cursor for database tests: a table name, a session, a position and a
// record buffer of `recordSize` bytes, kept and put back for transactions
// the way the local cursor does. Every other operation is unused.
class TQLMTestCursor : public TQLMUnusedCursor, public TQLMTransactionCursor {
public:
    TQLMTestCursor(TQLMBaseSession& session, const std::string& tableName, int32_t recordSize = 8)
        : record(static_cast<size_t>(recordSize)) {
        Session = &session;
        TableName = tableName;
        RecordBuffer = record.data();
    }

    void SavePosition() override {
        savedPosition = SavePositionRecord();
        savedRecord = record;
        saved = true;
    }
    void RestorePosition() override {
        if (!saved)
            return;
        RestorePositionRecord(savedPosition);
        record = savedRecord;
        saved = false;
    }

    std::vector<uint8_t> record;
    std::vector<uint8_t> savedRecord;
    TQLMCursorPosition savedPosition;
    bool saved = false;
};
