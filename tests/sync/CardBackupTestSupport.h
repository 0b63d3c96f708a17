#pragma once

// Card tables and backup read-back for the tests of the card backup. This
// header stays free of the engine's table headers, so that tests of the form
// can use it beside the window headers; CardBackupTables.h has the engine's
// side.
#include "platform/os/TSandboxMachine.h"
#include "platform/paradox/TTable.h"
#include "sync/TDataModuleCardSync.h"
#include "tests/sync/EngineStart.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cardtest {

using Row = std::vector<TVariant>;
using Strings = std::vector<std::string>;

struct TColumn {
    std::string name;
    TFieldType type;
    int size = 0;
};

// A Paradox table on the card, keyed on `key` unless it is empty.
void MakeCardTable(const std::string& folder, const std::string& name,
                   const std::vector<TColumn>& columns, const std::string& key);
std::unique_ptr<TTable> CardTable(const std::string& folder, const std::string& name);
void AppendRows(TDataSet& table, const std::vector<Row>& rows);
// Every row of a table as text, "v1|v2|...", in the table's current order;
// fixed-length text without its padding.
Strings Rows(TDataSet& table);

// A card in the sandbox with the job tables of the schema (data/schema.txt),
// the pilot table and raw stores Raw0, Raw1, Raw3 and the live Raw, each
// table with a few rows.
void MakeCardWithRows(const TSandboxMachine& machine);

// The rows of a table of the backup (or integrity) database, in key order
// when the table has the index "Primary_Key".
Strings BackupRows(const std::string& table,
                   const char* database = TDataModuleCardSync::BackupDatabaseName);
// The backup database's tables that the card's tables are copied into,
// sorted: without the backup's identity (TBackupGeneration).
Strings BackupTableNames(TDataModuleCardSync& sync);
// A table of the backup database (named by an open or closed data module)
// made by hand, with `rows`.
void MakeBackupTable(const std::string& name, const std::vector<TColumn>& columns,
                     const std::vector<Row>& rows);
// The tables of a backup database file (a copy of it, say) that do not read
// whole, each with why.
Strings UnreadableTables(const std::string& file);
// The tables of a database file, sorted.
Strings TablesOf(const std::string& file);
// The rows of a table of a database file.
int TableRowCount(const std::string& file, const std::string& table);
// The rows of a table of a database file as Rows gives them.
Strings RowsOf(const std::string& file, const std::string& table);
// Runs `read` on the table of a database file, open.
void ReadTableOf(const std::string& file, const std::string& table,
                 const std::function<void(TDataSet& table)>& read);
// Gives the one-row table `table` of a database file (the backup's
// BackupIdentity, a copy's, the integrity database's BackupGeneration) the
// layout an earlier version made: the fields `fields` alone, with the values
// they have, or those `values` gives.
void LeaveEarlierLayout(const std::string& file, const std::string& table,
                        const std::vector<std::string>& fields,
                        const std::map<std::string, std::string>& values = {});
// Deletes the rows of a table of a database file for which `which` holds.
void DeleteRowsOf(const std::string& file, const std::string& table,
                  const std::function<bool(TDataSet& table)>& which);

// Puts other bytes over the page of the backup d:\KestCardBackup.adb that
// holds the row whose text is `text`, as a page write that failed part way
// can leave it: zeros (a page never written) or, without `zeros`, the bytes
// of a page of another kind (a page written in the wrong place).
void DamageRowPage(const TSandboxMachine& machine, const std::string& text, bool zeros);
// Zeros every page of the backup that belongs to the table whose row `text`
// is: its rows, indexes and maps; nothing of it can be read any more.
void DamageWholeTable(const TSandboxMachine& machine, const std::string& text);
// Zeros up to `pages` pages of rows of the table whose row `text` is in the
// backup (or in `file`, below the sandbox root), from the one that holds it
// on, as a medium that loses them behind the file system's back: written
// through a descriptor of its own, the file's size and times as they were.
// The pages zeroed.
int LoseRowPages(const TSandboxMachine& machine, const std::string& text, int pages,
                 const std::string& file = "D/KestCardBackup.adb");
// The same with one page of large values (BLOBs) of that table, the middle
// one in file order: one value of it no longer reads.
void LoseBlobPage(const TSandboxMachine& machine, const std::string& text);
// The same with the page of large values that holds `bytes` (the end of one
// value, say), in the backup or in `file`.
void LoseValuePage(const TSandboxMachine& machine, const std::string& bytes,
                   const std::string& file = "D/KestCardBackup.adb");
// Zeros the 4 KB block `block` of a file below the sandbox root (bytes 4096 x
// `block` on), as a medium that loses it behind the file system's back: the
// file's size and times as they were. A database file's pages start after its
// header, so a block holds the head of one page and the tail of the one before.
void LoseFileBlock(const TSandboxMachine& machine, const std::string& file, int block);
// Zeros the first page, in file order, of the table whose row `text` is in
// the database file `file` (below the sandbox root), as LoseRowPages does;
// its number.
int32_t LoseFirstPageOfTheTableOf(const TSandboxMachine& machine, const std::string& file,
                                  const std::string& text);

// Records, in order, every row written into the backup database ("insert
// Custs", "update Custs") and every announcement in the journal ("journal
// -1 @3": field -1 of record 3).
class TWriteLog {
public:
    explicit TWriteLog(TDataModuleCardSync& sync);

    Strings lines;
};

} // namespace cardtest
