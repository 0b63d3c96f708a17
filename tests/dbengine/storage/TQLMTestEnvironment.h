#pragma once

#include "TQLMTableTestCursor.h"
#include "TQLMTestScanExpression.h"
#include "dbengine/base/QLMExpressionRegistry.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/storage/QLMTableCursorOpener.h"
#include "tests/dbengine/storage/support/QLMTestSchema.h"

#include <memory>
#include <string>
#include <vector>

// A database with a session on it, whose tables reach their partners through
// test cursors and build conditions as test expressions; the registrations
// last as long as the environment.
template <class TDatabase>
class TQLMTestEnvironment {
public:
    explicit TQLMTestEnvironment(int32_t sessionID = 0) : session(database, sessionID) {
        RegisterTableCursorOpener(&TQLMTableTestCursor::Open);
        RegisterExpressionCreator(&TQLMTestScanExpression::Create);
    }
    ~TQLMTestEnvironment() {
        RegisterTableCursorOpener(nullptr);
        RegisterExpressionCreator(nullptr);
    }
    TQLMTestEnvironment(const TQLMTestEnvironment&) = delete;
    TQLMTestEnvironment& operator=(const TQLMTestEnvironment&) = delete;

    void CreateTable(const std::string& name, const std::vector<TQLMTestColumn>& columns,
                     const std::vector<TQLMTestIndex>& indexes = {},
                     const TQLMConstraintDefs& constraints = TQLMConstraintDefs()) {
        TQLMTableTestCursor creator(session, name);
        creator.CreateTable(*Fields(columns), *Indexes(indexes), constraints);
    }

    std::unique_ptr<TQLMTableTestCursor> Open(const std::string& name, bool exclusive = false) {
        auto cursor = std::make_unique<TQLMTableTestCursor>(session, name, exclusive);
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->LoadFieldDefs();
        return cursor;
    }

    // The table object of that name; null when there is none.
    TQLMTableData* Find(const std::string& name) {
        TQLMTableTestCursor probe(session, name);
        return database.FindTableData(probe);
    }

    TDatabase database;
    TQLMTableTestSession session;
};
