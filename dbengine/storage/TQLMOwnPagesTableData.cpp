/*
 * Shared steps of tables whose index pages sit in their own page manager. Each of the four
 * overridden methods holds the table's lock (TQLMTableDataLock) for its work. DeleteTable and
 * AddIndex commit that session's index pages as soon as they change them, since no transaction
 * will. CreateTable runs every check before it makes any manager, and it clears the managers again
 * if a later step fails. DeleteTable may free the object itself, so it does this only after its
 * lock is gone.
 */
#include "dbengine/storage/TQLMOwnPagesTableData.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseRecordManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMTableDataLock.h"

#include <utility>

TQLMOwnPagesTableData::TQLMOwnPagesTableData(TQLMDatabaseData& database, std::string tableName,
                                             int32_t noFieldsCode)
    : TQLMTableData(database, std::move(tableName)), noFieldsCode_(noFieldsCode) {}

void TQLMOwnPagesTableData::CreateTable(TQLMCursor& cursor, const TQLMFieldDefs& fieldDefs,
                                        const TQLMConstraintDefs& constraintDefs,
                                        const TQLMIndexDefs& indexDefs) {
    TQLMTableDataLock lock(*this);
    TakeSession(cursor);
    // An empty field list fails with the code given to the constructor, before any definition is
    // checked.
    if (fieldDefs.GetCount() == 0)
        throw EQLMException(noFieldsCode_, "Error creating table - no fields were specified");
    SetTableName(cursor.TableName);
    CheckFieldDefs(fieldDefs);
    CheckIndexDefs(indexDefs);
    CheckConstraintDefs(constraintDefs);
    CheckConstraintsSupported(constraintDefs);
    // Every check has passed by now, so a rejected definition changes nothing. A failure from here
    // on resets the managers and is thrown again.
    try {
        CreateSequenceManager();
        SetFieldDefs(fieldDefs);
        SetIndexDefs(indexDefs);
        SetConstraintDefs(constraintDefs);
        CreateAutoincSequences();
        LinkForeignKeys(cursor);
        CreateRecordManager(-1);
        GetRecordSizes(cursor);
        CreateBlobStorage();
    } catch (...) {
        ExchangeManagers({});
        throw;
    }
}

void TQLMOwnPagesTableData::DeleteTable(TQLMBaseSession* session, bool ignoreForeignKeys,
                                        bool force) {
    bool keep = false;
    {
        TQLMTableDataLock lock(*this);
        TQLMTableData::DeleteTable(session, ignoreForeignKeys, force);
        // A null session stands for the engine's own session.
        const int32_t sessionID = session ? session->SessionID : EngineSessionID;
        if (HasIndexes()) {
            IndexManager()->DropAllIndexes(sessionID);
            CommitPages(sessionID);
        }
        // The object is kept only when the drop is forced while cursors are still attached. This
        // is read while the lock is still held.
        keep = force && !Cursors().empty();
    }
    // This runs after the lock's block has ended, so the lock is never released on freed memory.
    if (!keep)
        Database().FreeTableData(this); // the last use of this object
}

void TQLMOwnPagesTableData::AttachCursor(TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    // An empty table name on the cursor keeps the current name.
    if (!cursor.TableName.empty())
        SetTableName(cursor.TableName);
    TQLMTableData::AttachCursor(cursor);
}

void TQLMOwnPagesTableData::AddIndex(const TQLMIndexDef& indexDef, TQLMCursor& cursor) {
    TQLMTableDataLock lock(*this);
    const int32_t sessionID = TakeSession(cursor);
    TQLMTableData::AddIndex(indexDef, cursor);
    // The new index's pages are committed at once, since no transaction will commit them later.
    CommitPages(sessionID);
}
