#pragma once

#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMMemoryDatabaseData.h"
#include "dbengine/storage/TQLMTemporaryDatabaseData.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/storage/support/QLMTestSchema.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The three kinds of database a local session can work on.
enum class TQLMTestDatabaseKind { Disk, Memory, Temp };

inline const char* KindName(TQLMTestDatabaseKind kind) {
    switch (kind) {
    case TQLMTestDatabaseKind::Disk:
        return "Disk";
    case TQLMTestDatabaseKind::Memory:
        return "Memory";
    default:
        return "Temp";
    }
}

// What the engine's start-up provides: the built-in databases in
// OpenDatabaseList, the SQL layer's expressions and the local cursor as the
// storage layer's table-cursor opener.
inline void StartTestEngine() {
    TQLMDatabaseList& list = OpenDatabaseList();
    if (!list.FindByName("MEMORY"))
        list.Add(std::make_unique<TQLMMemoryDatabaseData>());
    if (!list.FindByName("TEMP"))
        list.Add(std::make_unique<TQLMTemporaryDatabaseData>());
    RegisterSQLExpressions();
    RegisterLocalTableCursors();
}

// A session on a fresh database of the kind: a disk database file in a
// folder of its own, or one of the built-in databases, whose tables are
// dropped when the object goes.
class TQLMLocalTestDatabase {
public:
    explicit TQLMLocalTestDatabase(TQLMTestDatabaseKind kind, int32_t pageSize = 4096)
        : kind_(kind), fileName_(folder_.File("test.adb")) {
        StartTestEngine();
        session = NewSession(false);
        session->Options.PageSize = pageSize;
        if (kind == TQLMTestDatabaseKind::Disk)
            session->CreateDatabase();
        session->SetConnected(true);
    }
    ~TQLMLocalTestDatabase() {
        session.reset();
        if (kind_ == TQLMTestDatabaseKind::Disk)
            return;
        TQLMDatabaseData* data = OpenDatabaseList().FindByName(DatabaseName());
        for (TQLMTableData* table : data->TableDataList())
            data->FreeTableData(table);
    }

    std::unique_ptr<TQLMLocalSession> NewSession(bool connect = true) const {
        auto made = std::make_unique<TQLMLocalSession>();
        made->DatabaseName = DatabaseName();
        made->DatabaseFileName = kind_ == TQLMTestDatabaseKind::Disk ? fileName_ : "";
        made->LockRetryCount = 1;
        made->LockDelay = 1;
        if (connect)
            made->SetConnected(true);
        return made;
    }

    std::string DatabaseName() const {
        switch (kind_) {
        case TQLMTestDatabaseKind::Disk:
            return "test";
        case TQLMTestDatabaseKind::Memory:
            return "MEMORY";
        default:
            return "TEMP";
        }
    }

    TQLMTestDatabaseKind Kind() const noexcept { return kind_; }
    const std::string& FileName() const noexcept { return fileName_; }

    // A cursor of the session on the table, flagged for the database kind.
    std::unique_ptr<TQLMLocalCursor> Cursor(const std::string& tableName, bool exclusive = false,
                                            TQLMLocalSession* on = nullptr) const {
        auto cursor = std::make_unique<TQLMLocalCursor>();
        cursor->Session = on ? on : session.get();
        cursor->TableName = tableName;
        cursor->Exclusive = exclusive;
        cursor->InMemory = kind_ == TQLMTestDatabaseKind::Memory;
        cursor->Temporary = kind_ == TQLMTestDatabaseKind::Temp;
        return cursor;
    }

    std::unique_ptr<TQLMLocalSession> session;

private:
    TQLMTestDatabaseKind kind_;
    TQLMTestFolder folder_;
    std::string fileName_;
};

// ---- a cursor driven as a dataset drives it

// Values are given and read as text (null as nullopt); the engine converts
// them to and from the column types.
using TQLMTestValue = std::optional<std::string>;
using TQLMTestRow = std::vector<TQLMTestValue>;

// An open cursor with record buffers of its own. After every read it writes
// the cursor's record ID into the buffer, as the dataset does, so that
// updates and deletes name the row read.
class TQLMTestTable {
public:
    explicit TQLMTestTable(std::unique_ptr<TQLMLocalCursor> opened) : cursor(std::move(opened)) {
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->LoadFieldDefs();
        record = TQLMMemoryBlock(cursor->RecordBufferSize, true);
        old = TQLMMemoryBlock(cursor->RecordBufferSize, true);
        cursor->RecordBuffer = record.Get();
        cursor->OldRecordBuffer = old.Get();
    }
    // Values a buffer still owns (an unposted BLOB) go with it.
    ~TQLMTestTable() {
        try {
            if (cursor && cursor->Opened)
                cursor->CancelRecord(true);
        } catch (...) {
        }
        cursor.reset();
    }

    TQLMGetRecordResult Read(TQLMGetRecordMode mode) {
        const TQLMGetRecordResult result = cursor->GetRecord(mode);
        if (result == grrOK) {
            std::memcpy(record.Bytes() + cursor->RecordIDOffset, &cursor->CurrentRecordID,
                        sizeof(TQLMRecordID));
            record.Bytes()[cursor->RecordIDOffset + QLMRecordIDSize] = 0;
        }
        return result;
    }
    bool First() {
        cursor->SetToBegin();
        return Read(grmNext) == grrOK;
    }
    bool Next() { return Read(grmNext) == grrOK; }

    void Set(int32_t fieldNo, const TQLMTestValue& value) {
        TQLMVariant variant;
        if (value)
            variant.SetAsString(*value);
        cursor->SetFieldValue(variant, fieldNo, false);
    }
    TQLMTestValue Get(int32_t fieldNo) {
        TQLMVariant value;
        cursor->GetFieldValue(value, fieldNo, false, true);
        if (value.IsNull())
            return std::nullopt;
        return value.GetAsString();
    }
    TQLMTestRow Row() {
        TQLMTestRow row;
        for (int32_t i = 0; i < cursor->GetVisibleFieldCount(); ++i)
            row.push_back(Get(i));
        return row;
    }

    // Posts a new record of the values (in visible field order; BLOB
    // columns are skipped, `more` may write them); the edit result code.
    int32_t Insert(const TQLMTestRow& values, const std::function<void()>& more = {}) {
        cursor->BeginInsert();
        cursor->InitRecordBuffer(record.Get(), true);
        SetValues(values);
        if (more)
            more();
        cursor->PostRecord(true);
        return cursor->LastErrorCode;
    }
    // Changes the current record likewise; the edit result code.
    int32_t Update(const TQLMTestRow& values, const std::function<void()>& more = {}) {
        cursor->BeginEdit();
        if (cursor->LastErrorCode != 0)
            return cursor->LastErrorCode;
        std::memcpy(old.Get(), record.Get(), static_cast<size_t>(cursor->RecordBufferSize));
        SetValues(values);
        if (more)
            more();
        cursor->PostRecord(false);
        return cursor->LastErrorCode;
    }
    // Writes a BLOB column (visible field number) of the record being
    // edited whole, through a stream as the dataset does.
    void SetBlob(int32_t fieldNo, const std::string& bytes) {
        TQLMStream* stream = cursor->OpenBlob(false, fieldNo, bomWrite);
        stream->SetSize(0);
        stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        cursor->CloseBlob(fieldNo);
    }
    int32_t Delete() {
        cursor->DeleteRecord();
        return cursor->LastErrorCode;
    }

    // Every row from the first on, in the cursor's order.
    std::vector<TQLMTestRow> Rows() {
        std::vector<TQLMTestRow> rows;
        for (bool found = First(); found; found = Next())
            rows.push_back(Row());
        return rows;
    }
    // One column of every row.
    std::vector<TQLMTestValue> Column(int32_t fieldNo) {
        std::vector<TQLMTestValue> values;
        for (bool found = First(); found; found = Next())
            values.push_back(Get(fieldNo));
        return values;
    }

    // A key buffer of the cursor's layout with the values in the first
    // columns of `fieldNos` (table field numbers).
    TQLMMemoryBlock Key(const std::vector<std::pair<int32_t, std::string>>& values) {
        TQLMMemoryBlock key = cursor->AllocKeyBuffer();
        cursor->InitKeyBuffer(key.Get());
        for (const auto& [fieldNo, text] : values) {
            TQLMVariant variant;
            variant.SetAsString(text);
            cursor->SetFieldValue(variant, fieldNo, true, key.Get());
        }
        return key;
    }

    std::unique_ptr<TQLMLocalCursor> cursor;
    TQLMMemoryBlock record;
    TQLMMemoryBlock old;

private:
    void SetValues(const TQLMTestRow& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int32_t fieldNo = static_cast<int32_t>(i);
            const int32_t tableNo =
                cursor->VisibleFieldDefs->GetFieldDef(fieldNo)->TableFieldNumber;
            if (!IsBLOBBaseFieldType(cursor->FieldDefs->GetFieldDef(tableNo)->DataType))
                Set(fieldNo, values[i]);
        }
    }
};

inline std::vector<TQLMTestValue> Texts(std::initializer_list<const char*> texts) {
    std::vector<TQLMTestValue> values;
    for (const char* text : texts)
        values.push_back(text ? TQLMTestValue(text) : std::nullopt);
    return values;
}
