#pragma once

#include "dbengine/sql/TQLMDDLTableManipulation.h"

#include <cstdint>
#include <string>
#include <vector>

// What an ALTER TABLE statement does.
enum TQLMAlterTableAction : uint8_t {
    ataAddColumns = 0,
    ataDropColumns = 1,
    ataAlterColumns = 2,
    ataRenameColumn = 3,
    ataRenameTable = 4,
    ataDropConstraint = 5,
    ataAddPrimaryKey = 6,
    ataAddForeignKey = 7,
};

// ALTER TABLE [MEMORY] name, then one action: ADD [COLUMN] (columns),
// ADD PRIMARY KEY ..., ADD FOREIGN KEY ..., DROP [COLUMN] names,
// DROP CONSTRAINT name [CASCADE | RESTRICT], ALTER [COLUMN] | MODIFY
// (columns), RENAME [COLUMN] old TO new, RENAME TO new. Column changes
// rebuild the table keeping its rows.
class TQLMDDLAlterTable : public TQLMDDLTableManipulation {
public:
    using TQLMDDLTableManipulation::TQLMDDLTableManipulation;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;

    TQLMAlterTableAction Action = ataAddColumns;
    std::vector<std::string> DroppedColumns;
    std::vector<std::string> OldColumnNames;
    std::vector<std::string> NewColumnNames;
    std::string NewTableName;
    std::string ConstraintName;
    bool Cascade = false;

protected:
    void RunAction(TQLMTable& table);

private:
    void ParseAction();
    void ParseAdd();
    void ParseDrop();
    void ParseRename();
    void AddColumns(TQLMTable& table);
    void AlterColumns(TQLMTable& table);
};
