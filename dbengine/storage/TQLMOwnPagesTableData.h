#pragma once

#include "dbengine/storage/TQLMTableData.h"

#include <cstdint>
#include <string>

// A table whose index pages live in a page manager of its own and are
// committed with every change, as tables of the in-memory and the temporary
// database are: they take part in no transaction. What such tables share is
// here: their creation, adding an index, attaching a cursor, and dropping,
// which frees the object itself (see DeleteTable): the caller must not hold
// the table's critical section and must not touch the object afterwards.
class TQLMOwnPagesTableData : public TQLMTableData {
public:
    // `noFieldsCode` is raised when a table is to be created without fields.
    TQLMOwnPagesTableData(TQLMDatabaseData& database, std::string tableName, int32_t noFieldsCode);

    // A failed creation leaves the object as it was made: without definitions.
    void CreateTable(TQLMCursor& cursor, const TQLMFieldDefs& fieldDefs,
                     const TQLMConstraintDefs& constraintDefs,
                     const TQLMIndexDefs& indexDefs) override;
    // Drops the index pages and then frees this object, unless `force` is
    // set and a cursor is still attached.
    void DeleteTable(TQLMBaseSession* session, bool ignoreForeignKeys, bool force) override;
    void AttachCursor(TQLMCursor& cursor) override;
    void AddIndex(const TQLMIndexDef& indexDef, TQLMCursor& cursor) override;

protected:
    // Commits the session's changes to the index pages.
    virtual void CommitPages(int32_t sessionID) = 0;
    // Steps of CreateTable that differ by kind of table: constraints it
    // refuses (after the common checks), what foreign keys set up before the
    // rows' manager is made, and the storage made after it.
    virtual void CheckConstraintsSupported(const TQLMConstraintDefs& /*constraintDefs*/) {}
    virtual void LinkForeignKeys(TQLMCursor& /*cursor*/) {}
    virtual void CreateBlobStorage() {}

private:
    int32_t noFieldsCode_;
};
