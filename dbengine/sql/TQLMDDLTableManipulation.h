#pragma once

#include "dbengine/access/TQLMForeignKeyDefs.h"
#include "dbengine/sql/TQLMIndexField.h"
#include "dbengine/sql/TQLMSQLCommand.h"
#include "dbengine/sql/TSQLFieldDef.h"

#include <memory>
#include <string>
#include <vector>

class TQLMTable;

// Base of the table statements (CREATE, DROP, ALTER and RENAME TABLE): the
// table name, the column and key list of CREATE TABLE and ALTER TABLE, and
// the table component each statement works through.
//
// Parse errors name the token found and its place; a statement that ends
// where a further token is required raises 30161.
class TQLMDDLTableManipulation : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;

    TQLMForeignKeyDefs& ForeignKeys();
    bool HasForeignKeys() const noexcept { return foreignKeys_ != nullptr; }

    std::string TableName;
    TSQLFieldDefs FieldDefs;
    std::string PrimaryKeyName;
    std::vector<TQLMIndexField> PrimaryKeyFields;
    std::vector<std::string> UniqueFields;

protected:
    // ---- parsing
    // [MEMORY] name after TABLE: nothing raises "Blank SQL command" with
    // `blankCode`; leaves the name as the current token.
    void ParseTableName(int32_t blankCode);
    // [MEMORY] name from the current token on.
    void ReadTableName();
    // "(" elements ")" from the current token; the ")" stays current.
    void ParseElements();
    // PRIMARY [KEY] [name] "(" key columns ")" from PRIMARY; the token after
    // the ")" becomes current.
    void ParsePrimaryKey();
    // FOREIGN KEY ... from FOREIGN; leaves the token after the key current.
    void ParseForeignKey();
    // Raises 30246 "Unexpected token" when a token follows the current one.
    void CheckStatementEnd(int32_t code);

    // ---- execution
    // A table component on the query's database and session for TableName,
    // in memory when `inMemory`.
    std::unique_ptr<TQLMTable> MakeTable(TQLMQuery* query, bool inMemory) const;
    // The primary key's index ("C_PK$<columns><n>" unless the constraint is
    // named) and one unique index per UNIQUE column ("C_Unique$<column><n>"),
    // added to the definitions the table is rebuilt with and, for a new
    // table, to its index definitions.
    void AddKeyIndexes(TQLMTable& table, bool newTable) const;

private:
    void ParseColumn();
    void ParseColumnType(TSQLFieldDef& field);
    void ParseAutoincOptions(TSQLFieldDef& field);
    void ParseColumnOptions(TSQLFieldDef& field);
    void ParseDefault(TSQLFieldDef& field);
    // The current integer token (an optional "-" in front); `code` when the
    // token is no integer.
    int64_t ReadInteger(int32_t code, int32_t endCode);
    void ParseKeyModifiers(TQLMIndexField& field);
    uint8_t ParseReferentialAction();

    std::unique_ptr<TQLMForeignKeyDefs> foreignKeys_;
};
