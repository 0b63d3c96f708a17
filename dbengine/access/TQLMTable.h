#pragma once

#include "dbengine/access/TQLMAdvFieldDefs.h"
#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMForeignKeyDefs.h"
#include "dbengine/base/TQLMSortRequest.h"
#include "dbengine/base/TQLMSortedRows.h"
#include "platform/data/TDetailDataLink.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDataSource;
class TQLMLocalCursor;

// The dataset component of one table of a database component. Besides
// browsing and editing (TQLMDataSet) it carries the table-level operations:
// create, delete, empty, rename, rename a column, constraints and indexes,
// key search and key ranges on the current index, and the last
// autoincrement values.
//
// Each definition operation works through a local cursor of its own that it
// makes, configures (the table name, the temporary and in-memory flags,
// exclusive use) and frees; it needs the component closed, holds the
// database open for its duration and refuses a read-only database.
//
// Key search and ranges use the dataset core's key states (SetKey, GotoKey,
// SetRangeStart, ApplyRange ...); the engine's key seek and range on the
// current index serve them. A key field count of 0 means every field of the
// index: the fields not assigned then take part as nulls.
class TQLMTable : public TQLMDataSet {
public:
    explicit TQLMTable(TComponent* owner);
    ~TQLMTable() override;

    // ---- properties
    const std::string& TableName() const noexcept { return tableName_; }
    // Only while closed.
    void SetTableName(const std::string& name);
    bool Exclusive() const noexcept { return exclusive_; }
    void SetExclusive(bool exclusive);
    // A temporary table (an intermediate table of the SQL layer) lives in
    // the database "TEMP"; setting the flag also sets DatabaseName.
    bool Temporary() const noexcept { return temporary_; }
    void SetTemporary(bool temporary);
    // Rows by which an in-memory table grows.
    int32_t MemoryTableAllocBy() const noexcept { return memoryTableAllocBy_; }
    void SetMemoryTableAllocBy(int32_t rows) noexcept { memoryTableAllocBy_ = rows; }
    // Whether the table exists in its database (which is opened for the
    // question when needed); false without a database.
    bool Exists();
    // An empty TableName raises "Missing TableName property".
    void CheckTableName() const;

    TQLMTableProgress OnProgress;
    // Calls OnProgress when assigned.
    void DoProgress(double progress, TQLMTableOperation operation, bool& abort) override;

    // ---- definitions
    // What the framework's definitions cannot carry: engine types, NOT NULL
    // and CHECK ranges, autoincrement and compression settings, foreign
    // keys. Filled from the table on opening; the advanced definitions are
    // emptied on closing.
    TQLMAdvFieldDefs& AdvFieldDefs() noexcept { return advFieldDefs_; }
    TQLMForeignKeyDefs& ForeignKeyDefs() noexcept { return foreignKeyDefs_; }
    // The definitions RestructureTable rebuilds the table with: copies of
    // the table's taken on opening, which stay after closing for the caller
    // to change.
    TQLMAdvFieldDefs& RestructureFieldDefs() noexcept { return restructureFieldDefs_; }
    TIndexDefs& RestructureIndexDefs() noexcept { return restructureIndexDefs_; }
    TQLMForeignKeyDefs& RestructureForeignKeyDefs() noexcept { return restructureForeignKeyDefs_; }
    // A table that a statement reads or fills through its own column lists
    // skips, on opening, the advanced, foreign-key and restructure
    // definitions: only the component's users read them. Only while closed.
    bool ForStatement() const noexcept { return forStatement_; }
    void SetForStatement(bool value);
    // While closed, reads the table's definitions (FieldDefs, IndexDefs,
    // the advanced, foreign-key and restructure definitions) through a
    // cursor of its own; while open they are current already.
    void InitFieldDefs();

    // ---- definition operations (the component closed)
    // Creates the table (an existing table of that name is replaced) from
    // the advanced definitions, which are made from FieldDefs when there
    // are none (else FieldDefs are made from them), IndexDefs and the
    // foreign-key definitions. Required fields get NOT NULL constraints,
    // check ranges CHECK constraints, primary and unique indexes their key
    // constraints (none of these for a temporary table).
    void CreateTable();
    // CreateTable, then Open. A temporary table of a statement without
    // indexes or foreign keys is made by the cursor that opens it.
    void CreateAndOpen();
    // Without ignoreForeignKeys a table that takes part in a foreign key is
    // refused by the engine; with it the partner tables lose their keys.
    void DeleteTable(bool ignoreForeignKeys = false);
    void EmptyTable();
    // Renames and takes the new TableName.
    void RenameTable(const std::string& newName);
    void RenameField(const std::string& oldName, const std::string& newName);
    void DropConstraint(const std::string& constraintName, bool cascade);
    // Adds a FOREIGN KEY constraint to the existing table.
    void AddForeignKey(const TQLMForeignKeyDef& foreignKey);

    // ---- import, restructure, repair (the component closed)
    // Replaces the table by one made from the source's definitions (an
    // engine dataset's advanced, index and foreign-key definitions; another
    // dataset's fields, strings becoming fixed-length strings, without its
    // indexes) and copies every record of the source. Problems go to the
    // log; true when nothing was added to it.
    bool ImportTable(TDataSet& source, std::string& log);
    // Rebuilds the table with the restructure definitions, keeping its rows:
    // a working table is made, filled, and takes the table's place; foreign
    // keys of other tables that point at it are moved over (keeping their
    // names). On any problem the table stays as it was.
    bool RestructureTable(std::string& log);
    // Without inPlace the table is rebuilt from its own definitions into the
    // target database (this one when none); with it the cursor's row-by-row
    // table repair runs, its new table made through the target's session.
    bool RepairTable(std::string& log, bool inPlace, TQLMBaseDatabase* target);
    // Restructure or repair; with a target the table is made there under
    // its own name and its foreign keys are handed to `foreignKeys` instead.
    // When the working table's storage failed it (an I/O error, a full disk,
    // a file refused after a failed commit), the error goes to
    // `storageFailure` too, when given; a table that failed for another
    // reason (rows that cannot be read, say) leaves it null. `rowCount`,
    // when given, receives the rows the table counted as its copy began
    // (-1 when it did not begin): all of them are copied when the result
    // is true.
    bool RecreateTable(bool repairMode, std::string& log, TQLMForeignKeyDefs* foreignKeys,
                       TQLMBaseDatabase* target, std::exception_ptr* storageFailure = nullptr,
                       int64_t* rowCount = nullptr);

    // ---- indexes (open or closed)
    // Options: ixPrimary, ixUnique, ixDescending, ixCaseInsensitive; the
    // field lists are separated by ';' or ','. An existing name is refused.
    void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                  const std::string& descFields = "", const std::string& caseInsFields = "");
    void DeleteIndex(const std::string& name);
    // A sort of the rows this table is to take, on the keys of an index
    // over `fields` (as AddIndex takes them): its caller adds the rows and
    // has it store them in key order (TQLMSortedRows), and the index AddIndex
    // adds next over those keys then takes the rows in that order. A row
    // posted meanwhile goes to the sort too. None where the table takes no
    // rows so (only an open result table without rows or indexes does). The
    // sort must go before the table closes. TQLMTableSortedRows.cpp.
    std::unique_ptr<TQLMSortedRows> SortRows(const std::string& fields,
                                             const std::string& descFields,
                                             const std::string& caseInsFields,
                                             const TQLMSortRequest& request,
                                             const TQLMSortedRows::TKept& kept);
    // Reads the table's index definitions into IndexDefs (through a cursor
    // of its own while closed).
    void UpdateIndexDefs();
    // The name of an index whose first columns are the fields, with the
    // directions ("ASC"/"DESC") and case options ("CASE"/"NO_CASE") given
    // per field (both lists required), or empty; the table must be open.
    std::string FindIndexForFields(const std::vector<std::string>& fieldNames,
                                   const std::vector<std::string>* directions,
                                   const std::vector<std::string>* caseOptions);

    // ---- keys
    // Each enters the key-editing state with a cleared key and a key field
    // count of 0 (every field of the index).
    void SetKey();
    void SetRangeStart();
    void SetRangeEnd();
    // Only in the key-editing state ("Dataset not in edit or insert mode").
    void SetKeyFieldCount(int count);
    // The field of the current index at that position.
    TField& GetIndexField(int position) const;

    // ---- master-detail (TQLMTableMaster.cpp)
    // While the master's dataset is open this table shows only the rows
    // whose first index fields equal the master's MasterFields (names
    // separated by ';') on its current row, and follows the master's moves;
    // a master without rows shows none. New rows take the master's values
    // into those index fields before OnNewRecord.
    TDataSource* MasterSource() const noexcept { return masterLink_.DataSource(); }
    // Raises "Circular datalinks are not allowed" when the source's dataset
    // is this table or follows it.
    void SetMasterSource(TDataSource* source);
    const std::string& MasterFields() const noexcept { return masterFields_; }
    void SetMasterFields(const std::string& names);
    TDataSource* GetDataSource() const override { return MasterSource(); }
    // New rows of a detail table take the master's values: not in place.
    bool AppendsInPlace() const override {
        return MasterSource() == nullptr && TQLMDataSet::AppendsInPlace();
    }
    // The master's link fields and the index fields they fill.
    void GetDetailLinkFields(std::vector<TField*>& masterFields,
                             std::vector<TField*>& detailFields) override;

    // ---- autoincrement values (the table must be open)
    int64_t GetLastAutoincByIndex(int fieldIndex);
    int64_t GetLastAutoinc(const std::string& fieldName);
    void SetLastAutoinc(int fieldIndex, int64_t value);

protected:
    TQLMCursor* CreateHandle() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool InternalGotoKey(const std::vector<TVariant>& key, bool nearest) override;
    void InternalSetRange(const std::vector<TVariant>* low,
                          const std::vector<TVariant>* high) override;
    void InternalCancelRange() override;
    // Master-detail: the range follows the index switch; new rows take the
    // master's values.
    void CheckMasterRange() override;
    void InternalSwitchIndex(const TIndexDef* index) override;
    void InternalInitRecord(TRecordBuffer& buffer) override;

private:
    // Holds the database open (use flag dbfTable) for a table operation and
    // hands its work a cursor configured for the operation.
    void RunDefinitionOperation(int32_t nativeError, bool checkName,
                                const std::function<void(TQLMLocalCursor&)>& work);
    // A cursor of the database's session for this table; raises the code
    // when the database has no session handle.
    std::unique_ptr<TQLMLocalCursor> NewCursor(int32_t nativeError, bool exclusive);
    // Runs `work` on the open cursor or, while closed, on one of its own
    // opened for the call (exclusively for changes).
    void WithOpenCursor(int32_t nativeError, bool exclusive,
                        const std::function<void(TQLMCursor&)>& work);
    void RefreshIndexDefsFrom(TQLMCursor& cursor);
    // Advanced, foreign-key and restructure definitions of an open cursor.
    void TakeCursorDefinitions(TQLMCursor& cursor);
    // ---- import, restructure, repair (TQLMTableRecreate.cpp)
    void TakeSourceDefinitions(TDataSet& source);
    void DropDefinitionsOverMissingColumns();
    std::unique_ptr<TQLMTable> MakeWorkingTable(TQLMBaseDatabase* target);
    void GiveStructureTo(TQLMTable& work, bool repairMode, TQLMForeignKeyDefs* foreignKeys,
                         bool toTarget);
    void MoveReferencingKeys(const std::string& workName);
    // Writes the key values into an engine key buffer of the open cursor.
    void FillKeyBuffer(void* buffer, const std::vector<TVariant>& key, int32_t keyFieldCount);
    int32_t TableFieldNumber(int fieldIndex, int32_t nativeError) const;
    // ---- master-detail (TQLMTableMaster.cpp)
    class TMasterLink : public TDetailDataLink {
    public:
        explicit TMasterLink(TQLMTable& table) : table_(table) {}
        TDataSet* DetailDataSet() const noexcept override { return &table_; }

    protected:
        void ActiveChanged() override;
        void RecordChanged(TField* field) override;

    private:
        TQLMTable& table_;
    };
    // The master's fields named by MasterFields (empty without an open
    // master).
    std::vector<TField*> MasterLinkFields() const;
    // Sets the cursor's range to the master's current values (no move).
    void SetMasterRange();
    void MasterChanged();
    void MasterDisabled();

    std::string tableName_;
    bool exclusive_ = false;
    bool temporary_ = false;
    bool forStatement_ = false;
    bool createOnOpen_ = false; // CreateHandle makes the table first
    int32_t memoryTableAllocBy_ = 1000;
    TQLMAdvFieldDefs advFieldDefs_;
    TQLMForeignKeyDefs foreignKeyDefs_;
    TQLMAdvFieldDefs restructureFieldDefs_;
    TIndexDefs restructureIndexDefs_;
    TQLMForeignKeyDefs restructureForeignKeyDefs_;
    std::string masterFields_;
    TMasterLink masterLink_{*this};
};
