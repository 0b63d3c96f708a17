#pragma once

#include "TQLMStorageTestCursor.h"
#include "TQLMTableTestSession.h"

#include <memory>
#include <string>

class TQLMDatabaseData;

// A cursor of the table tests: the few table and record operations of the
// local cursor, on the table object of its session's database.
class TQLMTableTestCursor : public TQLMStorageTestCursor {
public:
    TQLMTableTestCursor(TQLMTableTestSession& session, const std::string& tableName,
                        bool exclusive = false);
    ~TQLMTableTestCursor() override;

    // Opens cursors for table objects (registered by the tests).
    static std::unique_ptr<TQLMCursor> Open(const TQLMTableCursorRequest& request);

    void CreateTable(const TQLMFieldDefs& fieldDefs, const TQLMIndexDefs& indexDefs,
                     const TQLMConstraintDefs& constraintDefs) override;
    void OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*, const TQLMConstraintDefs*) override;
    void CloseTable() override;
    void BeginEdit() override {}
    // The engine's own range handling, which the unused cursor refuses.
    void CancelRange() override { TQLMCursor::CancelRange(); }
    void SetRange(void* startKey, void* endKey, int32_t startKeyFieldCount,
                  int32_t endKeyFieldCount, bool startExclusive, bool endExclusive) override {
        TQLMCursor::SetRange(startKey, endKey, startKeyFieldCount, endKeyFieldCount, startExclusive,
                             endExclusive);
    }

    TQLMTableData& Table() const override;

private:
    TQLMDatabaseData& Database() const;

    TQLMTableData* table_ = nullptr;
};
