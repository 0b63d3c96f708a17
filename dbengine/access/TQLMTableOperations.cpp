// TQLMTable: the table-level definition operations, each through a cursor
// of its own.

#include "dbengine/access/QLMDefinitionConverters.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "platform/data/EDatabaseError.h"

// Requires a closed dataset and sets the table flag for the whole operation, clearing it on
// success and on failure. A read-only database is rejected before any cursor is made. A null
// Database skips that check. The work gets a fresh cursor, destroyed when the try block ends.
void TQLMTable::RunDefinitionOperation(int32_t nativeError, bool checkName,
                                       const std::function<void(TQLMLocalCursor&)>& work) {
    CheckInactive();
    if (checkName)
        CheckTableName();
    SetDBFlag(dbfTable, true);
    try {
        if (Database() != nullptr && Database()->ReadOnly())
            DatabaseError("Error - database is in read only mode", this);
        std::unique_ptr<TQLMLocalCursor> cursor = NewCursor(nativeError, true);
        work(*cursor);
    } catch (...) {
        SetDBFlag(dbfTable, false);
        throw;
    }
    SetDBFlag(dbfTable, false);
}

void TQLMTable::CreateTable() {
    RunDefinitionOperation(10919, true, [this](TQLMLocalCursor& cursor) {
        // With no advanced defs they are derived from FieldDefs; otherwise FieldDefs is rebuilt
        // from them, so the advanced defs win when both are set.
        if (advFieldDefs_.GetCount() == 0)
            FieldDefsToAdvFieldDefs(FieldDefs(), advFieldDefs_);
        else
            AdvFieldDefsToFieldDefs(advFieldDefs_, FieldDefs());
        // Engine index defs are rebuilt only when index defs exist; otherwise EngineIndexDefs is
        // used as it stands.
        if (IndexDefs().Count() > 0)
            IndexDefsToEngineIndexDefs(IndexDefs(), EngineIndexDefs(), FieldDefs(), advFieldDefs_);
        TQLMFieldDefs fields;
        TQLMConstraintDefs constraints;
        AdvFieldDefsToEngineDefs(advFieldDefs_, fields, EngineIndexDefs(), temporary_, constraints);
        // Foreign keys are added to the constraints that the field defs produced.
        ForeignKeyDefsToConstraints(foreignKeyDefs_, constraints);
        cursor.CreateTable(fields, EngineIndexDefs(), constraints);
    });
}

void TQLMTable::CreateAndOpen() {
    // Only a temporary statement table with advanced field defs and no indexes or foreign keys is
    // created during Open. Every other case creates the table first and then opens it.
    if (!temporary_ || !forStatement_ || advFieldDefs_.GetCount() == 0 || IndexDefs().Count() > 0 ||
        foreignKeyDefs_.GetCount() > 0) {
        CreateTable();
        Open();
        return;
    }
    CheckInactive();
    CheckTableName();
    // The flag holds only while Open runs and is reset even when Open throws.
    createOnOpen_ = true;
    try {
        Open();
    } catch (...) {
        createOnOpen_ = false;
        throw;
    }
    createOnOpen_ = false;
}

void TQLMTable::DeleteTable(bool ignoreForeignKeys) {
    RunDefinitionOperation(10920, true, [ignoreForeignKeys](TQLMLocalCursor& cursor) {
        cursor.DeleteTable(ignoreForeignKeys);
    });
}

void TQLMTable::EmptyTable() {
    // Emptying skips the table-name check.
    RunDefinitionOperation(10921, false, [](TQLMLocalCursor& cursor) { cursor.EmptyTable(); });
}

void TQLMTable::RenameTable(const std::string& newName) {
    RunDefinitionOperation(10922, true,
                           [&newName](TQLMLocalCursor& cursor) { cursor.RenameTable(newName); });
    // The name changes only after the rename succeeded; an exception keeps the old name.
    tableName_ = newName;
}

void TQLMTable::RenameField(const std::string& oldName, const std::string& newName) {
    RunDefinitionOperation(10959, true,
                           [&](TQLMLocalCursor& cursor) { cursor.RenameField(oldName, newName); });
}

void TQLMTable::AddForeignKey(const TQLMForeignKeyDef& foreignKey) {
    RunDefinitionOperation(11580, true, [&](TQLMLocalCursor& cursor) {
        // Existence is checked through the cursor's session before the table is opened and its
        // field defs loaded, both of which precede adding the constraint.
        if (!cursor.Session->TableExists(tableName_))
            DatabaseError("Table '" + tableName_ + "' does not exist", this);
        TQLMConstraintDefForeignKey constraint;
        ForeignKeyDefToConstraint(foreignKey, constraint);
        cursor.OpenTable(nullptr, nullptr, nullptr);
        cursor.LoadFieldDefs();
        cursor.AddConstraint(constraint);
    });
}

void TQLMTable::DropConstraint(const std::string& constraintName, bool cascade) {
    RunDefinitionOperation(11579, true, [&](TQLMLocalCursor& cursor) {
        if (!cursor.Session->TableExists(tableName_))
            DatabaseError("Table '" + tableName_ + "' does not exist", this);
        cursor.OpenTable(nullptr, nullptr, nullptr);
        cursor.LoadFieldDefs();
        cursor.DropConstraint(constraintName, cascade, false);
    });
}
