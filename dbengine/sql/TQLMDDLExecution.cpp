// Execution of the definition statements through table components.

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/sql/TQLMDDLAlterTable.h"
#include "dbengine/sql/TQLMDDLCreateIndex.h"
#include "dbengine/sql/TQLMDDLCreateTable.h"
#include "dbengine/sql/TQLMDDLDropIndex.h"
#include "dbengine/sql/TQLMDDLDropTable.h"

#include <memory>
#include <string>

namespace {

// A name made of the prefix and a random number that no index of the two
// lists has.
std::string FreeIndexName(const std::string& prefix, const TIndexDefs& a, const TIndexDefs& b) {
    std::string name;
    // Both lists are checked, which covers the table's indexes and those added earlier in the same
    // statement; a taken name draws a new one.
    do
        name = MakeRandomName(prefix);
    while (a.IndexOf(name) >= 0 || b.IndexOf(name) >= 0);
    return name;
}

// A new table takes the index with its definitions; an existing one only
// in the definitions it is rebuilt with, as its rows are copied from the
// table as it stands.
void AddIndexDef(TQLMTable& table, const TIndexDef& def, bool newTable) {
    if (newTable)
        table.IndexDefs().AddIndexDef(def);
    table.RestructureIndexDefs().AddIndexDef(def);
}

// Joins the names of the fields whose flag member is set, or of every field when flag is null. For
// example, fields A (Descending), B and C (Descending) with &Descending and ";" give "A;C".
std::string JoinFields(const std::vector<TQLMIndexField>& fields, bool TQLMIndexField::*flag,
                       const char* separator) {
    std::string text;
    for (const TQLMIndexField& field : fields)
        if (flag == nullptr || field.*flag)
            text += (text.empty() ? "" : separator) + field.Name;
    return text;
}

// The table component's own checks raise plain errors; statements quote
// every error's message in their own.
template <class Work>
void Wrapped(int32_t code, const char* format, Work work) {
    try {
        work();
    } catch (const Exception& e) {
        throw EQLMException::CreateFmt(code, format, {e.Message()});
    }
}

// A table component on the query's database and session; `nilCode` is
// raised without a query.
std::unique_ptr<TQLMTable> NewTable(TQLMQuery* query, int32_t nilCode, bool inMemory,
                                    const std::string& tableName) {
    if (query == nullptr)
        throw EQLMException(nilCode, "Nil pointer occured");
    auto table = std::make_unique<TQLMTable>(query->Owner());
    table->SetSessionName(query->SessionName());
    table->SetDatabaseName(query->DatabaseName());
    if (inMemory)
        table->SetInMemory(true);
    table->SetTableName(tableName);
    return table;
}

// NewTable opened alone, with its index definitions read, for an index to
// be added or dropped.
std::unique_ptr<TQLMTable> OpenForIndexChange(TQLMQuery* query, int32_t nilCode, bool inMemory,
                                              const std::string& tableName) {
    std::unique_ptr<TQLMTable> table = NewTable(query, nilCode, inMemory, tableName);
    // The table is opened exclusively, and UpdateIndexDefs then reads the index definitions that
    // Execute looks names up in with IndexOf.
    table->SetExclusive(true);
    table->Open();
    table->UpdateIndexDefs();
    return table;
}

} // namespace

// ---------------------------------------------------------------- shared

std::unique_ptr<TQLMTable> TQLMDDLTableManipulation::MakeTable(TQLMQuery* query,
                                                               bool inMemory) const {
    // 11691 is the code raised when query is null.
    return NewTable(query, 11691, inMemory, TableName);
}

void TQLMDDLTableManipulation::AddKeyIndexes(TQLMTable& table, bool newTable) const {
    // The primary key index is made only when PRIMARY KEY columns were parsed. Without a given
    // name it gets a prefix of C_PK and each column after a $, such as C_PK$Id$Code for columns Id
    // and Code, plus a random part.
    if (!PrimaryKeyFields.empty()) {
        std::string name = PrimaryKeyName;
        if (name.empty()) {
            std::string prefix = "C_PK";
            for (const TQLMIndexField& field : PrimaryKeyFields)
                prefix += "$" + field.Name;
            name = FreeIndexName(prefix, table.IndexDefs(), table.RestructureIndexDefs());
        }
        // Column names are joined with commas here, but the descending and case-insensitive lists
        // use semicolons.
        TIndexDef def(name, JoinFields(PrimaryKeyFields, nullptr, ","), ixPrimary);
        def.DescFields = JoinFields(PrimaryKeyFields, &TQLMIndexField::Descending, ";");
        def.CaseInsFields = JoinFields(PrimaryKeyFields, &TQLMIndexField::CaseInsensitive, ";");
        AddIndexDef(table, def, newTable);
    }
    // Each UNIQUE column gets its own single-column unique index, named from C_Unique$ and the
    // column name.
    for (const std::string& column : UniqueFields) {
        const std::string name =
            FreeIndexName("C_Unique$" + column, table.IndexDefs(), table.RestructureIndexDefs());
        AddIndexDef(table, TIndexDef(name, column, ixUnique), newTable);
    }
}

// ---------------------------------------------------------------- CREATE TABLE

void TQLMDDLCreateTable::Execute(TQLMQuery* query, bool, bool&, bool) {
    RowsAffected = 0;
    // An in-memory table is used when the statement says MEMORY or the query itself is in memory.
    std::unique_ptr<TQLMTable> table = MakeTable(query, InMemory || query->InMemory());
    // The component's column definitions are replaced with the parsed ones, copied one by one into
    // new entries.
    table->AdvFieldDefs().Clear();
    for (int32_t i = 0; i < FieldDefs.Count(); ++i)
        FieldDefs.Item(i).CopyTo(*table->AdvFieldDefs().Add());
    if (table->Exists())
        throw EQLMException::CreateFmt(30247, "Cannot create table. Table '%s' already exists",
                                       {TableName});
    // Errors from the index definitions, the foreign keys and the creation itself all surface as
    // 30248 quoting the underlying message. The existence check above stays outside the wrapper,
    // so it keeps its own code.
    Wrapped(30248, "Error creating table: '%s'", [&] {
        AddKeyIndexes(*table, true);
        if (HasForeignKeys())
            table->ForeignKeyDefs().Assign(ForeignKeys());
        table->CreateTable();
    });
}

// ---------------------------------------------------------------- DROP TABLE

void TQLMDDLDropTable::Execute(TQLMQuery* query, bool, bool&, bool) {
    RowsAffected = 0;
    std::unique_ptr<TQLMTable> table = MakeTable(query, InMemory || query->InMemory());
    Wrapped(30250, "Error dropping table: '%s'", [&] {
        // Exclusive mode is set before Exists and DeleteTable are called. A table that does not
        // exist is left alone, so the statement then succeeds with no effect.
        table->SetExclusive(true);
        if (table->Exists())
            table->DeleteTable(Cascade);
    });
}

// ---------------------------------------------------------------- ALTER TABLE

void TQLMDDLAlterTable::Execute(TQLMQuery* query, bool, bool&, bool) {
    RowsAffected = 0;
    std::unique_ptr<TQLMTable> table = MakeTable(query, InMemory || query->InMemory());
    Wrapped(30265, "Error altering teble: '%s'", [&] {
        table->SetExclusive(true);
        // Opening loads the table's structure into the restructure definitions.
        table->Open();
        // The table is closed again before RunAction changes it.
        table->Close();
        RunAction(*table);
    });
}

void TQLMDDLAlterTable::AddColumns(TQLMTable& table) {
    // A column already in the restructure definitions raises 30351, so no later column of the list
    // is added. The keys named in the statement are then added as indexes.
    for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
        const TSQLFieldDef& field = FieldDefs.Item(i);
        if (table.RestructureFieldDefs().Find(field.Name) != nullptr)
            throw EQLMException::CreateFmt(30351, "Field by name '%s' already exists",
                                           {field.Name});
        field.CopyTo(*table.RestructureFieldDefs().Add());
    }
    AddKeyIndexes(table, false);
}

void TQLMDDLAlterTable::AlterColumns(TQLMTable& table) {
    for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
        const TSQLFieldDef& field = FieldDefs.Item(i);
        // Each altered column overwrites its current definition in place; a name that is not found
        // raises 30259.
        TQLMAdvFieldDef* current = table.RestructureFieldDefs().Find(field.Name);
        if (current == nullptr)
            throw EQLMException::CreateFmt(30259, "Field '%s' not found", {field.Name});
        field.CopyTo(*current);
    }
    AddKeyIndexes(table, false);
}

void TQLMDDLAlterTable::RunAction(TQLMTable& table) {
    // Actions that only edit the restructure definitions break out to the single RestructureTable
    // call below. Renaming, dropping a constraint and adding foreign keys act on the table
    // directly and return.
    switch (Action) {
    case ataAddColumns:
        AddColumns(table);
        break;
    case ataDropColumns:
        for (const std::string& column : DroppedColumns)
            table.RestructureFieldDefs().Delete(column);
        break;
    case ataAlterColumns:
        AlterColumns(table);
        break;
    case ataRenameColumn:
        // Only the first old and new names are used; at throws if either list is empty.
        table.RenameField(OldColumnNames.at(0), NewColumnNames.at(0));
        return;
    case ataRenameTable:
        table.RenameTable(NewTableName);
        return;
    case ataDropConstraint:
        table.DropConstraint(ConstraintName, Cascade);
        return;
    case ataAddPrimaryKey:
        AddKeyIndexes(table, false);
        break;
    case ataAddForeignKey:
        for (int32_t i = 0; i < ForeignKeys().GetCount(); ++i)
            table.AddForeignKey(*ForeignKeys().GetItem(i));
        return;
    }
    std::string log;
    // RestructureTable fills log, which becomes the message of 30347 when it reports failure.
    if (!table.RestructureTable(log))
        throw EQLMException::CreateFmt(30347, "Restructure table error: '%s'", {log});
}

// ---------------------------------------------------------------- indexes

void TQLMDDLCreateIndex::Execute(TQLMQuery* query, bool, bool&, bool) {
    RowsAffected = 0;
    std::unique_ptr<TQLMTable> table = OpenForIndexChange(query, 11692, InMemory, TableName);
    // Without IF NOT EXISTS the add is always attempted, leaving a duplicate name to AddIndex.
    // With it, an existing name skips the add. Columns, descending and case-insensitive lists are
    // all joined with semicolons.
    if (!IfNotExists || table->IndexDefs().IndexOf(IndexName) < 0)
        table->AddIndex(IndexName, JoinFields(Fields, nullptr, ";"), Unique ? ixUnique : 0,
                        JoinFields(Fields, &TQLMIndexField::Descending, ";"),
                        JoinFields(Fields, &TQLMIndexField::CaseInsensitive, ";"));
    // Close is reached only when AddIndex returns; the unique_ptr frees the component on either
    // path.
    table->Close();
}

void TQLMDDLDropIndex::Execute(TQLMQuery* query, bool, bool&, bool) {
    RowsAffected = 0;
    std::unique_ptr<TQLMTable> table = OpenForIndexChange(query, 11693, InMemory, TableName);
    // DeleteIndex runs unless IF EXISTS was given and the index is absent, so a missing index
    // without IF EXISTS is left to DeleteIndex to report.
    if (!IfExists || table->IndexDefs().IndexOf(IndexName) >= 0)
        table->DeleteIndex(IndexName);
    table->Close();
}
