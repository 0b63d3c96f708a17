/*
 * Binds a test cursor to a table object of its session's database. The table is looked up on
 * demand, attached when the cursor opens it, and detached when the cursor closes or is destroyed.
 * While it is attached, the pointer is cached so that later lookups skip the database.
 */
#include "TQLMTableTestCursor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMTableData.h"

TQLMTableTestCursor::TQLMTableTestCursor(TQLMTableTestSession& session,
                                         const std::string& tableName, bool exclusive)
    : TQLMStorageTestCursor(session, tableName, exclusive) {
    InMemory = true;
}

TQLMTableTestCursor::~TQLMTableTestCursor() {
    // Detaches from the table so that the table keeps no reference to a destroyed cursor.
    CloseTable();
}

std::unique_ptr<TQLMCursor> TQLMTableTestCursor::Open(const TQLMTableCursorRequest& request) {
    return OpenFor<TQLMTableTestCursor, TQLMTableTestSession>(request);
}

TQLMDatabaseData& TQLMTableTestCursor::Database() const {
    return *static_cast<TQLMTableTestSession*>(Session)->Database;
}

TQLMTableData& TQLMTableTestCursor::Table() const {
    // Once the cursor is opened, this is the cached table. Before that, the database is searched
    // for this cursor, and error 10028 follows when it has none.
    if (table_)
        return *table_;
    TQLMTableData* table = Database().FindTableData(*this);
    if (!table)
        throw EQLMException::CreateFmt(10028, "Table not found, table name = %s", {TableName});
    return *table;
}

void TQLMTableTestCursor::CreateTable(const TQLMFieldDefs& fieldDefs,
                                      const TQLMIndexDefs& indexDefs,
                                      const TQLMConstraintDefs& constraintDefs) {
    // The table's CreateTable takes the constraint definitions before the index definitions, the
    // reverse of this method's order.
    Database().GetTableData(*this)->CreateTable(*this, fieldDefs, constraintDefs, indexDefs);
}

void TQLMTableTestCursor::OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*,
                                    const TQLMConstraintDefs*) {
    if (Opened)
        return;
    TQLMTableData& table = Table();
    table.AttachCursor(*this);
    table_ = &table;
    TakeTable(table);
}

void TQLMTableTestCursor::CloseTable() {
    if (table_)
        table_->DetachCursor(*this);
    table_ = nullptr;
    ForgetTable();
}
