// TQLMTable: the advanced, foreign-key and restructure definitions of the
// table, taken on opening or read through a cursor of its own.

#include "dbengine/access/QLMDefinitionConverters.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMTable.h"

// Builds the advanced field defs from the cursor's visible and full field defs and its
// constraints, using an empty set when the cursor has none. Foreign keys come from the same
// constraints. The restructure copies then start from the table as read, so the current IndexDefs
// must already be loaded when this runs.
void TQLMTable::TakeCursorDefinitions(TQLMCursor& cursor) {
    TQLMConstraintDefs none;
    const TQLMConstraintDefs& constraints = cursor.ConstraintDefs ? *cursor.ConstraintDefs : none;
    EngineDefsToAdvFieldDefs(*cursor.VisibleFieldDefs, *cursor.FieldDefs, constraints,
                             advFieldDefs_);
    ConstraintsToForeignKeyDefs(constraints, foreignKeyDefs_);
    restructureFieldDefs_.Assign(advFieldDefs_);
    restructureIndexDefs_ = IndexDefs();
    restructureForeignKeyDefs_.Assign(foreignKeyDefs_);
}

// A table opened for a statement takes no definitions from its cursor on opening.
void TQLMTable::InternalOpen() {
    TQLMDataSet::InternalOpen();
    // A failure here closes the dataset again through the core.
    if (!forStatement_)
        TakeCursorDefinitions(*Handle());
}

void TQLMTable::InternalClose() {
    TQLMDataSet::InternalClose();
    // Only the advanced field defs are cleared; the foreign-key and restructure defs stay as
    // taken.
    advFieldDefs_.Clear();
}

void TQLMTable::InitFieldDefs() {
    // An open table already took its definitions in InternalOpen.
    if (Active())
        return;
    CheckTableName();
    // The field-list flag is cleared on both paths: the catch clears it before rethrowing, the
    // normal path after the block.
    SetDBFlag(dbfFieldList, true);
    try {
        // The cursor belongs to this call alone and is released when the try block ends, on
        // success or failure.
        std::unique_ptr<TQLMLocalCursor> cursor = NewCursor(10917, false);
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->LoadFieldDefs();
        TQLMConstraintDefs none;
        EngineDefsToFieldDefs(*cursor->VisibleFieldDefs,
                              cursor->ConstraintDefs ? *cursor->ConstraintDefs : none, FieldDefs());
        // Index defs are loaded before TakeCursorDefinitions, which copies them into
        // restructureIndexDefs_.
        LoadIndexDefs(*cursor);
        TakeCursorDefinitions(*cursor);
    } catch (...) {
        SetDBFlag(dbfFieldList, false);
        throw;
    }
    SetDBFlag(dbfFieldList, false);
}
