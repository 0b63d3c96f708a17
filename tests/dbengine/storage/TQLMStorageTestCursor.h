#pragma once

#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/QLMTableCursorOpener.h"
#include "tests/dbengine/base/TQLMUnusedCursor.h"

#include <memory>
#include <string>
#include <vector>

class TQLMTableData;

// What the cursors of the storage tests share: the record operations of the
// local cursor, passed straight to the table object the cursor is open on.
// Unlike the local cursor, a refused post or delete raises, so that a test
// cannot miss it.
class TQLMStorageTestCursor : public TQLMUnusedCursor {
public:
    // The table object the cursor works on; raises when there is none.
    virtual TQLMTableData& Table() const = 0;

    void LoadFieldDefs() override;
    void InitRecordBuffer(void* buffer, bool applyDefaults) override;
    void AddConstraint(const TQLMConstraintDef& definition) override;
    void DropConstraint(const std::string& name, bool cascade, bool fromPartner) override;
    bool CurrentRecordExists() override;
    int64_t GetRecordCount() override;
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode mode) override;
    void SetRecNo(int64_t recNo) override;
    int64_t GetRecNo() override;
    void BeginInsert() override {}
    void PostRecord(bool inserting) override;
    void DeleteRecord() override;
    int64_t DeleteAllRecords() override;
    int64_t UpdateAllRecords(const std::vector<std::string>& fieldNames,
                             const std::vector<const TQLMVariant*>& values, bool cascade) override;
    void ResetRecordBitmap() override;
    void SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) override;
    // This cursor opens no BLOBs, so a post has none to write out first.
    void CloseBlobs(bool) override {}

    // Fresh record buffers of the table's layout (made by LoadFieldDefs).
    TQLMMemoryBlock record;
    TQLMMemoryBlock oldRecord;

protected:
    TQLMStorageTestCursor(TQLMBaseSession& session, const std::string& tableName, bool exclusive);

    // A cursor of type `Cursor` open on the table the request names, its
    // fields loaded, as the engine's cursor opener hands them out.
    template <class Cursor, class Session>
    static std::unique_ptr<TQLMCursor> OpenFor(const TQLMTableCursorRequest& request) {
        auto& session = dynamic_cast<Session&>(*request.Session);
        auto cursor = std::make_unique<Cursor>(session, request.TableName, request.Exclusive);
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->LoadFieldDefs();
        return cursor;
    }

    // Takes the definitions and a fresh record bitmap of the table the
    // cursor was just attached to, from its first record on.
    void TakeTable(TQLMTableData& table);
    // Drops what the cursor held of its table once it is detached.
    void ForgetTable();
};
