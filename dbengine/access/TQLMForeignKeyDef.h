#pragma once

#include <cstdint>
#include <string>

// A foreign key as a table component describes it before the engine makes a
// FOREIGN KEY constraint of it.
class TQLMForeignKeyDef {
public:
    TQLMForeignKeyDef() = default;
    TQLMForeignKeyDef(const TQLMForeignKeyDef&) = delete;
    TQLMForeignKeyDef& operator=(const TQLMForeignKeyDef&) = delete;

    void Assign(const TQLMForeignKeyDef& source);

    std::string Name;
    uint8_t MatchOption = 0;    // 0 simple, 1 FULL, 2 PARTIAL
    uint8_t OnDeleteAction = 0; // 0 RESTRICT, 1 CASCADE, 2 SET NULL, 3 SET DEFAULT, 4 NO ACTION
    uint8_t OnUpdateAction = 0;
    std::string ReferencedTableName;
    std::string Columns; // referencing column names separated by ";"
};
