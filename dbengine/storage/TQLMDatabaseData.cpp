/*
 * Keeps one database's connected sessions, its open table objects and its object-ID sequence, with
 * each access under the reentrant critical section. Tables are owned here as unique pointers and
 * handed out as raw pointers, which FreeTableData invalidates. Cursors reach their table through
 * GetTableData, which finds an open table by name regardless of letter case or has the database
 * kind create one.
 */
#include "dbengine/storage/TQLMDatabaseData.h"

#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/storage/TQLMDatabaseSession.h"
#include "dbengine/storage/TQLMLockGuard.h"

#include <algorithm>

namespace {

using TGuard = TQLMLockGuard<TQLMReentrantLock>;

} // namespace

TQLMDatabaseData::TQLMDatabaseData(std::string name) : name_(std::move(name)) {}

TQLMDatabaseData::~TQLMDatabaseData() = default;

int32_t TQLMDatabaseData::NextObjectID() {
    TGuard guard(lock_);
    // The sequence's 64-bit value is narrowed to the 32-bit ID type.
    return static_cast<int32_t>(objectIDs_.GetNextValue());
}

int64_t TQLMDatabaseData::ObjectIDValue() const {
    TGuard guard(lock_);
    return objectIDs_.CurrentValue;
}

void TQLMDatabaseData::RaiseObjectIDValue(int64_t value) {
    TGuard guard(lock_);
    // Only ever raises: a lower value, say 40 when the sequence stands at 100, is ignored so that
    // IDs already handed out are not given again.
    if (objectIDs_.CurrentValue < value)
        objectIDs_.CurrentValue = value;
}

int32_t TQLMDatabaseData::SessionCount() const {
    TGuard guard(lock_);
    return static_cast<int32_t>(sessions_.size());
}

std::vector<TQLMDatabaseSession*> TQLMDatabaseData::Sessions() const {
    TGuard guard(lock_);
    // A copy, so the caller can walk it after the lock is released.
    return sessions_;
}

std::vector<TQLMTableData*> TQLMDatabaseData::TableDataList() const {
    TGuard guard(lock_);
    std::vector<TQLMTableData*> tables;
    for (const auto& table : tables_)
        tables.push_back(table.get());
    return tables;
}

void TQLMDatabaseData::FreeTableData(TQLMTableData* tableData) {
    TGuard guard(lock_);
    // Destroys the table object; pointers to it from TableDataList no longer hold.
    std::erase_if(tables_, [tableData](const auto& table) { return table.get() == tableData; });
}

TQLMTableData* TQLMDatabaseData::AddTableData(std::unique_ptr<TQLMTableData> tableData) {
    TGuard guard(lock_);
    tables_.push_back(std::move(tableData));
    return tables_.back().get();
}

void TQLMDatabaseData::AddSession(TQLMDatabaseSession& session) {
    TGuard guard(lock_);
    // Not owned and not checked for duplicates; RemoveSession takes out every entry of the
    // session.
    sessions_.push_back(&session);
}

void TQLMDatabaseData::RemoveSession(TQLMDatabaseSession& session) {
    TGuard guard(lock_);
    std::erase(sessions_, &session);
}

void TQLMDatabaseData::ConnectSession(TQLMDatabaseSession& session) {
    AddSession(session);
}

void TQLMDatabaseData::DisconnectSession(TQLMDatabaseSession& session) {
    RemoveSession(session);
}

void TQLMDatabaseData::GetTableNames(std::vector<std::string>& names) {
    TGuard guard(lock_);
    for (const auto& table : tables_)
        names.push_back(table->TableName());
}

// The open tables, as GetTableNames lists them, without copying their names:
// every statement result asks for a free temporary table name.
bool TQLMDatabaseData::TableExists(const std::string& tableName) {
    TGuard guard(lock_);
    return std::any_of(tables_.begin(), tables_.end(), [&](const auto& table) {
        return TQLMCollation::SameUpperCase(table->TableName(), tableName);
    });
}

TQLMTableData* TQLMDatabaseData::FindTableData(const TQLMCursor& cursor) {
    TGuard guard(lock_);
    for (const auto& table : tables_)
        if (TQLMCollation::SameUpperCase(table->TableName(), cursor.TableName))
            return table.get();
    return nullptr;
}

TQLMTableData* TQLMDatabaseData::GetTableData(TQLMCursor& cursor) {
    // The lock is held across both steps so no other thread can open the same table between the
    // search and the creation; being reentrant, it lets FindTableData take it again.
    TGuard guard(lock_);
    if (TQLMTableData* table = FindTableData(cursor))
        return table;
    return CreateTableData(cursor);
}
