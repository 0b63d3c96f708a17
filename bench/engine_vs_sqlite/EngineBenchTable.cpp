/*
 * Wraps a local engine session and its cursors for the engine-against-SQLite benchmarks.
 * EngineBenchDatabase creates bench.adb in a folder and connects to it. CreateTable turns column
 * and index lists into definitions, and a short-lived cursor creates the table from them.
 * EngineBenchTable opens one cursor on a table and gives it its own record, old-record and three
 * key buffers. It then offers insert, update, delete, seek, range, filter and sequential reads.
 * After each read TakeRecordID copies the row's ID into the record buffer, which UpdateInteger and
 * Delete rely on, and Check raises the cursor's errors as std::runtime_error.
 */
#include "EngineBenchTable.h"

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/sql/TQLMExpression.h"

#include <cstring>
#include <stdexcept>

namespace bench {

EngineBenchDatabase::EngineBenchDatabase(const std::filesystem::path& folder, bool exclusive) {
    // The expression and local cursor registrations come before the database is created and
    // connected.
    RegisterSQLExpressions();
    RegisterLocalTableCursors();
    session_.DatabaseName = "bench";
    session_.DatabaseFileName = (folder / "bench.adb").string();
    session_.LockRetryCount = 1;
    session_.LockDelay = 1;
    session_.Exclusive = exclusive;
    session_.CreateDatabase();
    session_.SetConnected(true);
}

EngineBenchDatabase::~EngineBenchDatabase() {
    // Errors while disconnecting are swallowed, since an exception leaving a destructor would end
    // the program.
    try {
        session_.SetConnected(false);
    } catch (...) {
    }
}

void EngineBenchDatabase::CreateTable(const std::string& name,
                                      const std::vector<EngineColumn>& columns,
                                      const std::vector<EngineIndex>& indexes) {
    TQLMFieldDefs fields;
    for (const EngineColumn& column : columns) {
        TQLMFieldDef& field = *fields.AddFieldDef();
        field.Name = column.name;
        field.SetDataType(column.type, column.size);
    }
    TQLMIndexDefs defs;
    for (const EngineIndex& index : indexes) {
        TQLMIndexDef& def = *defs.AddIndexDef();
        def.Name = index.name;
        // A primary index is also made unique; every other index is made neither.
        def.Unique = index.primary;
        def.Primary = index.primary;
        def.SetColumnCount(static_cast<int32_t>(index.columns.size()));
        for (size_t i = 0; i < index.columns.size(); ++i)
            def.GetColumn(static_cast<int32_t>(i)).FieldName = index.columns[i];
    }
    // This cursor exists only to create the table and is dropped afterwards.
    TQLMLocalCursor creator;
    creator.Session = &session_;
    creator.TableName = name;
    creator.CreateTable(fields, defs, TQLMConstraintDefs());
}

EngineBenchTable::EngineBenchTable(EngineBenchDatabase& database, const std::string& name)
    : cursor_(std::make_unique<TQLMLocalCursor>()) {
    cursor_->Session = &database.Session();
    cursor_->TableName = name;
    cursor_->OpenTable(nullptr, nullptr, nullptr);
    cursor_->LoadFieldDefs();
    // The cursor is pointed at these buffers, which this object owns, so they live exactly as long
    // as the table object.
    record_ = TQLMMemoryBlock(cursor_->RecordBufferSize, true);
    old_ = TQLMMemoryBlock(cursor_->RecordBufferSize, true);
    seek_ = cursor_->AllocKeyBuffer();
    low_ = cursor_->AllocKeyBuffer();
    high_ = cursor_->AllocKeyBuffer();
    cursor_->RecordBuffer = record_.Get();
    cursor_->OldRecordBuffer = old_.Get();
}

EngineBenchTable::~EngineBenchTable() {
    try {
        cursor_->CloseTable();
    } catch (...) {
    }
}

void EngineBenchTable::Check(const char* what) const {
    // The cursor's error state is read, so this must be called right after the operation it
    // checks.
    if (cursor_->LastErrorCode != 0)
        throw std::runtime_error(std::string(what) + ": " + cursor_->LastErrorMessage);
}

void EngineBenchTable::Insert(const std::vector<int32_t>& integers, const std::string& text) {
    cursor_->BeginInsert();
    cursor_->InitRecordBuffer(record_.Get(), true);
    size_t next = 0;
    // String fields all get the same text, while the other fields take integers in order. For (Id,
    // Name, Qty) with {5, 9} and "x" this gives Id 5, Name "x", Qty 9; too few integers make at()
    // throw.
    for (int32_t i = 0; i < cursor_->FieldDefs->GetCount(); ++i) {
        if (cursor_->FieldDefs->GetFieldDef(i)->AdvancedType == aftString)
            cursor_->SetFieldData(i, text.c_str(), record_.Get());
        else
            cursor_->SetFieldData(i, &integers.at(next++), record_.Get());
    }
    cursor_->PostRecord(true);
    Check("insert");
}

void EngineBenchTable::UpdateInteger(int32_t fieldNo, int32_t value) {
    cursor_->BeginEdit();
    Check("edit");
    // The current record is copied into old_ before it is changed, so record_ must hold the row
    // last read by Seek or Next.
    std::memcpy(old_.Get(), record_.Get(), static_cast<size_t>(cursor_->RecordBufferSize));
    cursor_->SetFieldData(fieldNo, &value, record_.Get());
    cursor_->PostRecord(false);
    Check("update");
}

void EngineBenchTable::Delete() {
    cursor_->DeleteRecord();
    Check("delete");
}

void EngineBenchTable::UseIndex(const std::string& name) {
    cursor_->SetIndexName(name);
    const TQLMIndexDef* index = cursor_->IndexDefs->FindIndexDef(name);
    if (!index)
        throw std::runtime_error("no index " + name);
    const std::string& column = index->GetColumn(0).FieldName;
    // keyField_ becomes the field of the index's first column. If no field has that name it keeps
    // its earlier value, so UseIndex must come before Seek or Range.
    for (int32_t i = 0; i < cursor_->FieldDefs->GetCount(); ++i)
        if (cursor_->FieldDefs->GetFieldDef(i)->Name == column)
            keyField_ = i;
}

void EngineBenchTable::WriteKey(TQLMMemoryBlock& key, int32_t value) {
    cursor_->InitKeyBuffer(key.Get());
    // Only the index's first column is written into the key buffer.
    cursor_->SetFieldData(keyField_, &value, key.Get());
}

bool EngineBenchTable::Seek(int32_t key) {
    WriteKey(seek_, key);
    cursor_->SeekKeyBuffer = seek_.Get();
    // The seek matches on that single key field.
    cursor_->SeekKeyFieldCount = 1;
    // As the dataset seeks: the record found is read in the same call.
    if (cursor_->SeekKeyRecord(1) != grrOK)
        return false;
    TakeRecordID();
    return true;
}

void EngineBenchTable::Range(int32_t low, int32_t high) {
    WriteKey(low_, low);
    WriteKey(high_, high);
    cursor_->SetRange(low_.Get(), high_.Get(), 1, 1, false, false);
}

void EngineBenchTable::NoRange() {
    cursor_->CancelRange();
}

void EngineBenchTable::Filter(const std::string& condition) {
    cursor_->SetFilter(condition, false, false);
}

// The record ID goes into the buffer after every read, as the dataset keeps
// it, so that edits and deletes name the row read.
void EngineBenchTable::TakeRecordID() {
    // The ID copied is the cursor's current one, and the byte after it is set to 0.
    std::memcpy(record_.Bytes() + cursor_->RecordIDOffset, &cursor_->CurrentRecordID,
                sizeof(TQLMRecordID));
    record_.Bytes()[cursor_->RecordIDOffset + QLMRecordIDSize] = 0;
}

bool EngineBenchTable::Next() {
    // Any result other than grrOK, including the end of the rows, ends the read with false.
    if (cursor_->GetRecord(grmNext) != grrOK)
        return false;
    TakeRecordID();
    return true;
}

int32_t EngineBenchTable::Integer(int32_t fieldNo) const {
    int32_t value = 0;
    // The value is read from record_, so it comes from the last read or insert.
    cursor_->GetFieldData(fieldNo, &value, record_.Get());
    return value;
}

} // namespace bench
