// TQLMTable: properties, the cursor of an opened table, indexes and the
// last autoincrement values.

#include "dbengine/access/TQLMTable.h"

#include "dbengine/access/QLMDefinitionConverters.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "platform/data/EDatabaseError.h"

namespace {

// Message raised when no database or cursor handle is there: by NewCursor, WithOpenCursor,
// FindIndexForFields and TableFieldNumber.
constexpr const char* kTableNilPointer = "Nil pointer occured";

// Keeps a use flag of the dataset for a scope.
class TDBFlagHold {
public:
    // Sets the use flag on construction and clears it in the destructor, so the flag is released
    // on every way out of the scope, including an exception thrown by the work it guards.
    TDBFlagHold(TQLMDataSet& dataSet, int flag) : dataSet_(dataSet), flag_(flag) {
        dataSet_.SetDBFlag(flag_, true);
    }
    ~TDBFlagHold() {
        // Destructors are noexcept by default, so an exception escaping here would call
        // std::terminate, worst of all while another exception is unwinding.
        try {
            dataSet_.SetDBFlag(flag_, false);
        } catch (...) {
            // Giving the database back cannot undo the operation's outcome.
        }
    }
    // Not copyable, so each hold clears its flag exactly once.
    TDBFlagHold(const TDBFlagHold&) = delete;
    TDBFlagHold& operator=(const TDBFlagHold&) = delete;

private:
    TQLMDataSet& dataSet_;
    int flag_;
};

} // namespace

TQLMTable::TQLMTable(TComponent* owner) : TQLMDataSet(owner) {}

TQLMTable::~TQLMTable() {
    DestroyDataSet();
}

// ---- properties

void TQLMTable::SetTableName(const std::string& name) {
    // An unchanged name returns before CheckInactive, so assigning the current name to an open
    // table does not raise.
    if (name == tableName_)
        return;
    CheckInactive();
    tableName_ = name;
}

void TQLMTable::SetExclusive(bool exclusive) {
    CheckInactive();
    exclusive_ = exclusive;
}

void TQLMTable::SetTemporary(bool temporary) {
    CheckInactive();
    temporary_ = temporary;
    // Clearing the flag leaves DatabaseName as it is; only setting it moves the table to "TEMP".
    if (temporary)
        SetDatabaseName("TEMP");
}

void TQLMTable::SetForStatement(bool value) {
    CheckInactive();
    forStatement_ = value;
}

void TQLMTable::CheckTableName() const {
    if (tableName_.empty())
        DatabaseError("Missing TableName property", this);
}

bool TQLMTable::Exists() {
    // The flag is held for the whole question and released on return, whichever path returns.
    TDBFlagHold hold(*this, dbfTable);
    TQLMBaseDatabase* database = Database();
    if (database == nullptr || database->Handle() == nullptr)
        return false;
    return database->Handle()->TableExists(tableName_);
}

void TQLMTable::DoProgress(double progress, TQLMTableOperation operation, bool& abort) {
    if (OnProgress)
        OnProgress(this, progress, operation, abort);
}

// ---- the cursor of an opened table

std::unique_ptr<TQLMLocalCursor> TQLMTable::NewCursor(int32_t nativeError, bool exclusive) {
    // Two failures with different codes: no database component always raises 10915, while a
    // database without a session handle raises the caller's code. The cursor comes back configured
    // but not opened, and the caller must call OpenTable.
    TQLMBaseDatabase* database = Database();
    if (database == nullptr)
        throw EQLMException(10915, kTableNilPointer);
    if (database->Handle() == nullptr)
        throw EQLMException(nativeError, "Error - cannot create cursor");
    auto cursor = std::make_unique<TQLMLocalCursor>();
    cursor->Session = database->Handle();
    cursor->TableName = tableName_;
    cursor->Exclusive = exclusive;
    cursor->InMemory = InMemory();
    cursor->Temporary = temporary_;
    cursor->MemoryTableAllocBy = memoryTableAllocBy_;
    return cursor;
}

TQLMCursor* TQLMTable::CreateHandle() {
    // A reused cursor is returned as it is, skipping the name check and any table creation.
    if (ReusedCursor() != nullptr)
        return ReusedCursor();
    CheckTableName();
    std::unique_ptr<TQLMLocalCursor> cursor = NewCursor(10916, exclusive_);
    // ReadOnly is set before any OpenTable, so the cursor opens in that mode.
    cursor->ReadOnly = ReadOnly();
    // The table is created on the same cursor and then opened without definitions, because it
    // exists by then.
    if (createOnOpen_) {
        // What CreateTable does for such a table, on the cursor that stays.
        if (Database()->ReadOnly())
            DatabaseError("Error - database is in read only mode", this);
        TQLMFieldDefs fields;
        TQLMIndexDefs indexes;
        TQLMConstraintDefs constraints;
        AdvFieldDefsToEngineDefs(advFieldDefs_, fields, indexes, temporary_, constraints);
        cursor->CreateTable(fields, indexes, constraints);
        cursor->OpenTable(nullptr, nullptr, nullptr);
    } else if (InMemory() && FieldDefs().Count() > 0) {
        // A missing in-memory table is made from the definitions given.
        TQLMFieldDefs fields;
        TQLMIndexDefs indexes;
        FieldDefsToEngineFieldDefs(FieldDefs(), fields);
        IndexDefsToEngineIndexDefs(IndexDefs(), indexes, FieldDefs(), advFieldDefs_);
        cursor->OpenTable(&fields, &indexes, nullptr);
    } else {
        cursor->OpenTable(nullptr, nullptr, nullptr);
    }
    // The unique_ptr is moved, so ownership of the cursor passes to AdoptCursor.
    return AdoptCursor(std::move(cursor));
}

// ---- indexes

void TQLMTable::WithOpenCursor(int32_t nativeError, bool exclusive,
                               const std::function<void(TQLMCursor&)>& work) {
    // While open, the work runs on the dataset's own cursor and `exclusive` is ignored; the
    // dataset must be in browse mode.
    if (Active()) {
        CheckBrowseMode();
        if (Handle() == nullptr)
            throw EQLMException(nativeError, kTableNilPointer);
        work(*Handle());
        return;
    }
    CheckTableName();
    // Declared before the cursor, so the cursor is destroyed first and the flag is cleared after
    // it, as locals are destroyed in reverse order.
    TDBFlagHold hold(*this, dbfIndex);
    std::unique_ptr<TQLMLocalCursor> cursor = NewCursor(nativeError, exclusive);
    cursor->OpenTable(nullptr, nullptr, nullptr);
    // Loads the field definitions so that VisibleFieldDefs is filled for work that reads it, as
    // AddIndex does while closed.
    cursor->LoadFieldDefs();
    work(*cursor);
}

void TQLMTable::RefreshIndexDefsFrom(TQLMCursor& cursor) {
    LoadIndexDefs(cursor);
    // While closed only IndexDefs is reloaded; there is no current index to resolve.
    if (!Active())
        return;
    // The core's current index points into IndexDefs: resolve it again.
    if (!IndexName().empty())
        SetIndexName(IndexName());
    else
        SetIndexFieldNames(IndexFieldNames());
}

void TQLMTable::UpdateIndexDefs() {
    // Not exclusive, since it only reads the definitions.
    WithOpenCursor(10288, false, [this](TQLMCursor& cursor) { RefreshIndexDefsFrom(cursor); });
}

void TQLMTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                         const std::string& descFields, const std::string& caseInsFields) {
    // Both checks run before any cursor is made or opened, so bad arguments never open the table.
    if (name.empty())
        throw EQLMException::CreateFmt(20046, "Invalid index name '%s'", {name});
    if (fields.empty())
        throw EQLMException::CreateFmt(20047, "Cannot find index field '%s'", {fields});
    // Exclusive while closed, because the index changes the table.
    WithOpenCursor(10290, true, [&](TQLMCursor& cursor) {
        // Closed, the index fields are checked against the table's own.
        TFieldDefs tableFields;
        // While open, FieldDefs is used instead. While closed, the cursor's visible definitions
        // are converted, with an empty constraint set when the cursor has none.
        if (!Active()) {
            TQLMConstraintDefs none;
            EngineDefsToFieldDefs(*cursor.VisibleFieldDefs,
                                  cursor.ConstraintDefs ? *cursor.ConstraintDefs : none,
                                  tableFields);
        }
        TQLMIndexDef index;
        BuildEngineIndexDef(index, name, fields, advFieldDefs_,
                            Active() ? FieldDefs() : tableFields, caseInsFields, descFields,
                            options);
        cursor.AddIndex(index);
        // Runs after the change, so IndexDefs shows the new index and an open table re-resolves
        // its current index.
        RefreshIndexDefsFrom(cursor);
    });
}

void TQLMTable::DeleteIndex(const std::string& name) {
    WithOpenCursor(10291, true, [&](TQLMCursor& cursor) {
        cursor.DeleteIndex(name);
        RefreshIndexDefsFrom(cursor);
    });
}

std::string TQLMTable::FindIndexForFields(const std::vector<std::string>& fieldNames,
                                          const std::vector<std::string>* directions,
                                          const std::vector<std::string>* caseOptions) {
    // Needs the open cursor: unlike AddIndex, a closed table raises 11382.
    if (Handle() == nullptr)
        throw EQLMException(11382, kTableNilPointer);
    std::string indexName;
    // indexName stays empty when no index matches.
    Handle()->FindIndexForFields(&fieldNames, directions, caseOptions, indexName);
    return indexName;
}

// ---- autoincrement values

int32_t TQLMTable::TableFieldNumber(int fieldIndex, int32_t nativeError) const {
    // Maps a dataset field index to the engine's table field number. For example, with 3 visible
    // fields, index 3 raises "Field index out of range", while index 2 returns that field's
    // TableFieldNumber.
    TQLMCursor* cursor = Handle();
    if (cursor == nullptr || !cursor->VisibleFieldDefs)
        throw EQLMException(nativeError, kTableNilPointer);
    if (fieldIndex < 0 || fieldIndex >= cursor->GetVisibleFieldCount())
        DatabaseError("Field index out of range", this);
    return cursor->VisibleFieldDefs->GetFieldDef(fieldIndex)->TableFieldNumber;
}

int64_t TQLMTable::GetLastAutoincByIndex(int fieldIndex) {
    const int32_t fieldNo = TableFieldNumber(fieldIndex, 10296);
    // Handle() is non-null here because TableFieldNumber raised otherwise.
    return Handle()->GetLastAutoinc(fieldNo);
}

int64_t TQLMTable::GetLastAutoinc(const std::string& fieldName) {
    return GetLastAutoincByIndex(FieldByName(fieldName).Index());
}

void TQLMTable::SetLastAutoinc(int fieldIndex, int64_t value) {
    const int32_t fieldNo = TableFieldNumber(fieldIndex, 10297);
    // Same checks as the getter, under code 10297.
    Handle()->SetLastAutoinc(fieldNo, value);
}
