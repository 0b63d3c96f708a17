// Constraints that span tables: foreign keys, their actions in the
// referenced tables, the referential actions, and the bulk record operations
// through which the actions cascade.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMExpressionRegistry.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMValueScope.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseRecordManager.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMIndex.h"
#include "dbengine/storage/TQLMPartnerCursor.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableData.h"

#include <cstring>
#include <optional>

namespace {

// Names that start with this prefix, compared without regard to case, lose it in
// RenameReferencedTable; kTemporaryPrefixLength is the prefix's character count.
constexpr const char* kTemporaryPrefix = "QLMFKTNP_";
constexpr size_t kTemporaryPrefixLength = 9;

// Result of ForeignKeyNullState; it tells IsForeignKeyViolated whether it has to look for a parent
// row.
enum TForeignKeyNullState : uint8_t {
    fnsNothingImposed = 0, // some key column is null: the key asks nothing of the record
    fnsViolated = 1,       // MATCH FULL with some, not all, columns null
    // The record's key values must be looked up in the referenced table.
    fnsParentNeeded = 2,
};

// Table and constraint names compare case-insensitively through the collation's upper-casing,
// wherever SameName is used.
bool SameName(const std::string& a, const std::string& b) {
    return TQLMCollation::UpperCase(a) == TQLMCollation::UpperCase(b);
}

// Both the referencing key and the action kept in the referenced table are read through the action
// layout: Refs[0] names the other table and Refs[1] the matching constraint there.
bool IsForeignKeyKind(const TQLMConstraintDef& definition) {
    return definition.ConstraintType() == ctForeignKey ||
           definition.ConstraintType() == ctForeignKeyAction;
}

// The length test comes first, so substr is only called on names at least as long as the prefix.
bool HasTemporaryPrefix(const std::string& name) {
    return name.size() >= kTemporaryPrefixLength &&
           SameName(name.substr(0, kTemporaryPrefixLength), kTemporaryPrefix);
}

} // namespace

// Null when the table has no index manager or no primary index; callers raise their own errors on
// null.
const TQLMIndexDef* TQLMTableData::PrimaryIndexDef() const {
    return indexManager_ ? indexManager_->IndexDefs().GetPrimaryIndex() : nullptr;
}

// A cursor on this table, matched by case-insensitive name, resolves to this object without a
// database lookup. Any other table has to be found by the database, or 11612 is thrown.
TQLMTableData& TQLMTableData::TableOfCursor(TQLMCursor& cursor) {
    if (SameName(cursor.TableName, tableName_))
        return *this;
    TQLMTableData* table = database_.FindTableData(cursor);
    if (!table)
        throw EQLMException::CreateFmt(11612, "Table not found, table name = %s",
                                       {cursor.TableName});
    return *table;
}

// Opens a cursor on another table for constraint work, of the same memory and temporary kind as
// this table. A missing table throws 11435, with the foreign-key name used only in the message.
TQLMPartnerCursor TQLMTableData::OpenPartner(TQLMBaseSession* session, const std::string& tableName,
                                             bool exclusive, const std::string& foreignKeyName) {
    if (!database_.TableExists(tableName))
        throw EQLMException::CreateFmt(
            11435,
            "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does "
            "not exist",
            {foreignKeyName, tableName_, tableName});
    TQLMTableCursorRequest request;
    request.Session = session;
    request.TableName = tableName;
    request.Exclusive = exclusive;
    request.InMemory = IsMemoryTable();
    request.Temporary = IsTemporaryTable();
    return TQLMPartnerCursor(database_, request);
}

// ---- checks

bool TQLMTableData::IsDuplicateKey(TQLMBaseSession* session, int32_t indexID,
                                   const TQLMRecordID& recordID, bool insert, const void* oldBuffer,
                                   const void* newBuffer) {
    std::lock_guard guard(lock_);
    // A table without indexes, or without records, holds no key to clash with, so nothing counts
    // as a duplicate.
    if (!indexManager_ || GetPhysicalRecordCount() == 0)
        return false;
    // A call without a session checks under the engine's session ID.
    const int32_t sessionID = session ? session->SessionID : EngineSessionID;
    TQLMIndex& index = indexManager_->GetIndex(indexID);
    // An insert only asks whether the new key already exists.
    if (insert)
        return !index.IsKeyUnique(sessionID, newBuffer);
    TQLMMemoryBlock stored;
    if (!oldBuffer) {
        // Without the values before the edit, the stored row stands in.
        stored = TQLMMemoryBlock(GetRecordBufferSize() + QLMRecordIDSize + QLMBookmarkFlagSize);
        // A stored record that cannot be read is treated like an insert: only the new key is
        // checked.
        if (!ReadRecord(sessionID, recordID, stored.Get()))
            return !index.IsKeyUnique(sessionID, newBuffer);
        oldBuffer = stored.Get();
    }
    // For an update, the index is given both the old and the new key.
    return !index.IsKeyUniqueForUpdate(sessionID, oldBuffer, newBuffer);
}

// Counts the null key columns of the cursor's record and maps the count through the match option.
// With two key columns and one null, moNone imposes nothing, moFull is violated and moPartial
// needs a parent. With no nulls, every option needs a parent; with both null, none imposes
// anything.
uint8_t TQLMTableData::ForeignKeyNullState(TQLMCursor& cursor,
                                           const TQLMConstraintDefForeignKey& foreignKey) {
    const TQLMFieldDefs& fields = fieldManager_->FieldDefs();
    size_t nulls = 0;
    for (size_t i = 0; i < foreignKey.Columns.size(); ++i) {
        const TQLMConstraintColumn& column = foreignKey.Columns[i];
        // Columns are located by object ID, not by name; an ID not found throws 11422, reporting
        // the column's position in the key.
        const int32_t fieldNo = fields.IndexOfObjectID(column.FieldObjectID);
        if (fieldNo < 0)
            throw EQLMException::CreateFmt(
                11422,
                "Error checking constraint foreign key '%s' in table '%s' - invalid column "
                "specification, column index = %d, column object id = %d",
                {foreignKey.Name, tableName_, static_cast<int32_t>(i), column.FieldObjectID});
        if (IsNullBitSet(cursor.RecordBuffer, fieldNo))
            ++nulls;
    }
    const size_t count = foreignKey.Columns.size();
    switch (foreignKey.MatchOption) {
    case moNone:
        return nulls > 0 ? fnsNothingImposed : fnsParentNeeded;
    case moFull:
        if (nulls == count)
            return fnsNothingImposed;
        return nulls > 0 ? fnsViolated : fnsParentNeeded;
    case moPartial:
        return nulls == count ? fnsNothingImposed : fnsParentNeeded;
    default:
        // An unknown match option throws 11421 instead of letting the row pass.
        throw EQLMException::CreateFmt(
            11421,
            "Error checking constraint foreign key '%s' in table '%s' - invalid match type "
            "= %d",
            {foreignKey.Name, tableName_, static_cast<int32_t>(foreignKey.MatchOption)});
    }
}

// True when the record breaks the key. Only records whose null pattern needs a parent lead to a
// lookup; a moFull key that is partly null is violated without one.
bool TQLMTableData::IsForeignKeyViolated(TQLMCursor& cursor,
                                         const TQLMConstraintDefForeignKey& foreignKey) {
    std::lock_guard guard(lock_);
    // A table without field definitions is reported as not violating the key.
    if (!fieldManager_)
        return false;
    const uint8_t state = ForeignKeyNullState(cursor, foreignKey);
    if (state != fnsParentNeeded)
        return state == fnsViolated;
    // Refs[0] of a referencing key names the referenced table.
    const std::string& referencedName = foreignKey.Refs[0].Name;
    if (!database_.TableExists(referencedName))
        throw EQLMException::CreateFmt(
            11435,
            "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does "
            "not exist",
            {foreignKey.Name, tableName_, referencedName});
    std::optional<TQLMPartnerCursor> parent;
    try {
        // The referenced table is opened non-exclusively; any failure to open is rethrown as 11423
        // carrying the original message.
        parent.emplace(OpenPartner(cursor.Session, referencedName, false, foreignKey.Name));
    } catch (const Exception& e) {
        throw EQLMException::CreateFmt(11423,
                                       "Error checking constraint foreign key '%s' in table '%s' - "
                                       "cannot open referenced table due to error: %s",
                                       {foreignKey.Name, tableName_, e.Message()});
    }
    TQLMTableData& referenced = parent->Table();
    const TQLMIndexDef* key = referenced.PrimaryIndexDef();
    if (!key)
        throw EQLMException::CreateFmt(11424,
                                       "Error checking constraint foreign key '%s' in table '%s' - "
                                       "primary key not found in referenced table '%s'",
                                       {foreignKey.Name, tableName_, referencedName});
    // The referenced primary key needs at least as many columns as the foreign key. Extra key
    // columns are allowed here, whereas ValidateForeignKey demands an exact count.
    if (key->GetColumnCount() < static_cast<int32_t>(foreignKey.Columns.size()))
        throw EQLMException::CreateFmt(
            11425,
            "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' "
            "has invalid number of columns in referenced table '%s'",
            {foreignKey.Name, tableName_, key->Name, referencedName});
    std::unique_ptr<TQLMScanExpression> condition = CreateScanExpression();
    // The condition matches parent rows whose key equals the cursor record's foreign-key values,
    // and the search reports whether any such row exists.
    condition->BuildParentKeyCondition(&parent->Cursor(), &cursor, *key, foreignKey);
    TQLMRecordID found;
    const bool exists = referenced.SearchRecords(parent->Cursor(), condition.get(), nullptr, true,
                                                 true, &found, nullptr, false, true);
    parent->Close();
    // Having no matching parent row means the key is violated.
    return !exists;
}

// Checks a key's definition against the referenced table before the key is stored. The table must
// have a primary key with exactly the key's column count; both columns of each pair must exist;
// each pair must share a common type, both scalar and neither of a bytes type. Failures throw
// 11442 to 11446.
void TQLMTableData::ValidateForeignKey(const TQLMConstraintDefForeignKey& foreignKey,
                                       TQLMCursor& referenced) {
    TQLMTableData& target = TableOfCursor(referenced);
    const std::string& targetName = foreignKey.Refs[0].Name;
    const TQLMIndexDef* key = target.PrimaryIndexDef();
    if (!key)
        throw EQLMException::CreateFmt(11442,
                                       "Invalid foreign key '%s' definition in table '%s' - "
                                       "referenced table '%s' has no primary key",
                                       {foreignKey.Name, tableName_, targetName});
    if (key->GetColumnCount() != static_cast<int32_t>(foreignKey.Columns.size()))
        throw EQLMException::CreateFmt(
            11443,
            "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has "
            "primary key that does not correspond foreign key by number of fields",
            {foreignKey.Name, tableName_, targetName});
    // Columns pair up by position: the i-th foreign-key column goes with the i-th primary-key
    // column.
    for (int32_t i = 0; i < key->GetColumnCount(); ++i) {
        const std::string& columnName = foreignKey.Columns[i].Name;
        const std::string& keyName = key->GetColumn(i).FieldName;
        const TQLMFieldDef* column = fieldManager_->FieldDefs().FindFieldDef(columnName);
        if (!column)
            throw EQLMException::CreateFmt(
                11444,
                "Invalid foreign key '%s' definition in table '%s' - field '%s' does not "
                "exist",
                {foreignKey.Name, tableName_, columnName});
        // A referenced table without field definitions counts as lacking the column.
        const TQLMFieldDef* keyColumn =
            target.fieldManager_ ? target.fieldManager_->FieldDefs().FindFieldDef(keyName)
                                 : nullptr;
        if (!keyColumn)
            throw EQLMException::CreateFmt(
                11445,
                "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' "
                "does not exist in referenced table '%s'",
                {foreignKey.Name, tableName_, keyName, targetName});
        if (GetCommonDataType(column->DataType, keyColumn->DataType) == 0 ||
            !IsScalarAdvancedFieldType(column->AdvancedType) ||
            !IsScalarAdvancedFieldType(keyColumn->AdvancedType) ||
            IsBytesAdvancedFieldType(column->AdvancedType) ||
            IsBytesAdvancedFieldType(keyColumn->AdvancedType))
            throw EQLMException::CreateFmt(
                11446,
                "Invalid foreign key '%s' definition in table '%s' - types of foreign key "
                "field '%s' and primary key field '%s' of the referenced table '%s' "
                "mismatches",
                {foreignKey.Name, tableName_, columnName, keyName, targetName});
    }
}

// Every stored record, whatever the cursor's filter or range shows.
void TQLMTableData::ValidateExistingRows(TQLMCursor& cursor,
                                         const TQLMConstraintDefForeignKey& foreignKey) {
    std::lock_guard guard(lock_);
    const int32_t sessionID = TakeSession(cursor);
    // A scratch buffer at least as large as the cursor's own holds each row, so the cursor's
    // current record is not overwritten.
    TQLMMemoryBlock record(
        std::max(cursor.RecordBufferSize, GetRecordBufferSize() + QLMRecordIDSize + 1), true);
    const TQLMCursorPosition position = cursor.SavePositionRecord();
    // The cursor's RecordBuffer points at the scratch buffer during the scan, because
    // IsForeignKeyViolated reads the row through the cursor.
    TQLMValueScope swap(cursor.RecordBuffer, record.Get());
    TQLMNavigationRequest request;
    request.SessionID = sessionID;
    request.RecordBuffer = record.Get();
    request.FromStart = 1;
    // Restores the saved position from its destructor, so the cursor returns to its record whether
    // the scan ends normally or throws 11586.
    struct TPositionKeeper {
        TQLMCursor& cursor;
        TQLMCursorPosition position;
        ~TPositionKeeper() { cursor.RestorePositionRecord(position); }
    } keeper{cursor, position};
    // Walks every stored record: FromStart is 1 on the first step and 0 after it, so each nmNext
    // continues from the last record found.
    for (;;) {
        request.Mode = nmNext;
        NavigateRecords(request);
        if (request.Result != nrFound)
            break;
        // CurrentRecordID is set so that the check sees the row as the cursor's current record.
        cursor.CurrentRecordID = request.RecordID;
        if (IsForeignKeyViolated(cursor, foreignKey))
            throw EQLMException::CreateFmt(11586,
                                           "Constraint foreign key '%s' violated in table '%s'",
                                           {foreignKey.Name, tableName_});
        request.FromStart = 0;
    }
}

// ---- foreign-key definitions

void TQLMTableData::AddForeignKey(TQLMCursor& cursor,
                                  const TQLMConstraintDefForeignKey& foreignKey) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    const std::string& referencedName = foreignKey.Refs[0].Name;
    // A key that references its own table uses the caller's cursor and this object. Otherwise the
    // referenced table is opened exclusively, because an action constraint is added to it.
    const bool self = SameName(referencedName, tableName_);
    std::optional<TQLMPartnerCursor> partner;
    if (!self)
        partner.emplace(OpenPartner(cursor.Session, referencedName, true, foreignKey.Name));
    TQLMCursor& referencedCursor = self ? cursor : partner->Cursor();
    TQLMTableData& referenced = self ? *this : partner->Table();
    if (!constraintManager_)
        constraintManager_ = std::make_unique<TQLMBaseConstraintManager>(*this);
    // Constraint names are unique within a table; a clash throws 11588 before anything changes.
    if (constraintManager_->ConstraintDefs().IndexOfName(foreignKey.Name) >= 0)
        throw EQLMException::CreateFmt(
            11588,
            "Cannot create foreign key '%s' in table '%s' - constraint with such name "
            "already exists",
            {foreignKey.Name, tableName_});
    // Works on a copy, so the object IDs filled in below do not alter the caller's definition.
    TQLMConstraintDefForeignKey key;
    key.Assign(foreignKey);
    // Each column is resolved by name to its field's object ID, which ForeignKeyNullState uses
    // later; an unknown column throws 11587.
    for (TQLMConstraintColumn& column : key.Columns) {
        const TQLMFieldDef* field = fieldManager_->FieldDefs().FindFieldDef(column.Name);
        if (!field)
            throw EQLMException::CreateFmt(
                11587, "Cannot create foreign key '%s' - column '%s' does not exist in table '%s'",
                {key.Name, column.Name, tableName_});
        column.FieldObjectID = field->ObjectID;
    }
    // -1 asks for a new object ID.
    if (key.ObjectID == -1)
        key.ObjectID = NextObjectID();
    // The definition is checked before the existing rows, and both checks come before anything is
    // written, so a rejected key leaves both tables unchanged.
    ValidateForeignKey(key, referencedCursor);
    ValidateExistingRows(cursor, key);
    if (!referenced.constraintManager_)
        referenced.constraintManager_ = std::make_unique<TQLMBaseConstraintManager>(referenced);
    TQLMConstraintDefs& referencedDefs = referenced.constraintManager_->ConstraintDefs();
    // The referenced table gets a matching action constraint. Refs[1] of the new key records that
    // action's name and ID, so each side can find the other.
    TQLMConstraintDefForeignKeyAction& action =
        referenced.constraintManager_->AddForeignKeyAction(key, tableName_, -1);
    key.Refs[1] = {action.Name, action.ObjectID};
    // Only a separate referenced table saves its metadata here; for a self-reference the action
    // sits in this table's own definitions.
    if (partner) {
        try {
            referenced.SaveMetadata(SessionIDOf(cursor));
        } catch (...) {
            // The referenced table keeps no action for a key that is not added.
            referencedDefs.Delete(referencedDefs.IndexOfName(action.Name));
            throw;
        }
        partner->Close();
    }
    // The key joins this table's definitions last, after every check and the partner's save have
    // succeeded.
    constraintManager_->ConstraintDefs().AddForeignKey()->Assign(key);
}

// For every foreign key this table holds, creates the action constraint in its referenced table
// and points the key's Refs[1] at it. Each distinct referenced table is opened once, exclusively,
// and stays open until all keys are done.
void TQLMTableData::CreateForeignKeyActions(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (!constraintManager_)
        return;
    struct TOpened {
        std::string name;
        TQLMPartnerCursor partner;
    };
    std::vector<TOpened> opened;
    TQLMConstraintDefs& constraints = constraintManager_->ConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        if (constraints.GetConstraintDef(i)->ConstraintType() != ctForeignKey)
            continue;
        auto& key = static_cast<TQLMConstraintDefForeignKey&>(*constraints.GetConstraintDef(i));
        const std::string& referencedName = key.Refs[0].Name;
        TQLMCursor* referencedCursor = &cursor;
        TQLMTableData* referenced = this;
        if (!SameName(referencedName, tableName_)) {
            // Open tables are matched by name without regard to case.
            auto found = std::find_if(opened.begin(), opened.end(), [&](const TOpened& o) {
                return SameName(o.name, referencedName);
            });
            if (found == opened.end()) {
                opened.push_back(
                    {referencedName, OpenPartner(cursor.Session, referencedName, true, key.Name)});
                found = std::prev(opened.end());
            }
            // The pointers into `opened` are used only within this iteration, before a later
            // push_back could move the elements.
            referencedCursor = &found->partner.Cursor();
            referenced = &found->partner.Table();
        }
        // Each key is checked again against the referenced table's current primary key before its
        // action is added.
        ValidateForeignKey(key, *referencedCursor);
        if (!referenced->constraintManager_)
            referenced->constraintManager_ =
                std::make_unique<TQLMBaseConstraintManager>(*referenced);
        TQLMConstraintDefForeignKeyAction& action =
            referenced->constraintManager_->AddForeignKeyAction(key, tableName_, -1);
        key.Refs[1] = {action.Name, action.ObjectID};
    }
    // Saves and closes come only after every action has been added.
    for (TOpened& partner : opened) {
        try {
            partner.partner.Table().SaveMetadata(SessionIDOf(cursor));
            partner.partner.Close();
        } catch (...) {
            // The actions are in place; the referenced table writes them
            // with its next metadata change.
        }
    }
}

void TQLMTableData::DeleteConstraint(TQLMCursor& cursor, const std::string& name, bool fromPartner,
                                     bool cascade) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    // The lock is taken once here; DeleteConstraintAt recurses without locking again.
    DeleteConstraintAt(cursor, name, fromPartner, cascade);
}

// Deletes a constraint by name and, for foreign-key kinds, its counterpart. `fromPartner` marks a
// call made on behalf of that counterpart, which must not reach back. A missing name throws 11482.
void TQLMTableData::DeleteConstraintAt(TQLMCursor& cursor, const std::string& name,
                                       bool fromPartner, bool cascade) {
    TQLMConstraintDefs* constraints =
        constraintManager_ ? &constraintManager_->ConstraintDefs() : nullptr;
    const int32_t at = constraints ? constraints->IndexOfName(name) : -1;
    if (at < 0)
        throw EQLMException::CreateFmt(
            11482, "Error - constraint '%s' does not exist in table '%s'", {name, tableName_});
    const TQLMConstraintDef& definition = *constraints->GetConstraintDef(at);
    if (IsForeignKeyKind(definition)) {
        const auto& key = static_cast<const TQLMConstraintDefForeignKeyAction&>(definition);
        // Copied by value, because the deletions below remove the definition these names belong
        // to.
        const std::string partnerTable = key.Refs[0].Name;
        const std::string partnerName = key.Refs[1].Name;
        if (!fromPartner) {
            // When both sides live in this table, the counterpart is deleted right here with
            // fromPartner true, which stops the recursion; a counterpart that is already gone is
            // skipped.
            if (SameName(partnerTable, tableName_)) {
                if (constraints->IndexOfName(partnerName) >= 0)
                    DeleteConstraintAt(cursor, partnerName, true, false);
            } else {
                // Otherwise the other table drops its side through its own cursor.
                DropPartnerConstraint(cursor.Session, partnerTable, partnerName);
            }
        }
        // Looked up again by name, because deleting the counterpart from this same list may have
        // shifted positions and left `at` pointing elsewhere.
        constraints->Delete(constraints->IndexOfName(name));
        return;
    }
    // Constraints that are neither foreign-key kinds nor primary keys have no partner and are
    // simply deleted.
    if (definition.ConstraintType() != ctPrimaryKey) {
        constraints->Delete(at);
        return;
    }
    const std::string keyName = definition.Name;
    // Refs[2] of a primary key holds the ID of its index.
    const int32_t indexID =
        static_cast<const TQLMConstraintDefPrimary&>(definition).Refs[2].ObjectID;
    // While foreign keys reference this table, its primary key can go only with `cascade`;
    // otherwise 11483 is thrown.
    if (constraints->HasForeignKeyActions && !cascade)
        throw EQLMException::CreateFmt(
            11483,
            "Cannot delete constraint primary key '%s' in table '%s' - foreign key(s) "
            "referencing this table exists",
            {keyName, tableName_});
    // Takes the first remaining action and deletes it, which also drops the referencing key in its
    // table. The scan restarts each time because every deletion changes the list, and it ends when
    // no action is left.
    for (;;) {
        std::string action;
        for (int32_t i = 0; i < constraints->GetCount() && action.empty(); ++i)
            if (constraints->GetConstraintDef(i)->ConstraintType() == ctForeignKeyAction)
                action = constraints->GetConstraintDef(i)->Name;
        if (action.empty())
            break;
        DeleteConstraintAt(cursor, action, false, false);
    }
    DeleteIndex(indexID, &cursor);
    // An index that was not there leaves the constraint to go by name.
    if (constraints->IndexOfName(keyName) >= 0)
        constraints->Delete(constraints->IndexOfName(keyName));
}

// A table that no longer exists, or no longer has the constraint, needs nothing done. Otherwise
// the constraint is dropped through an exclusively opened cursor on that table.
void TQLMTableData::DropPartnerConstraint(TQLMBaseSession* session, const std::string& tableName,
                                          const std::string& constraintName) {
    if (!database_.TableExists(tableName))
        return;
    TQLMPartnerCursor partner = OpenPartner(session, tableName, true, constraintName);
    const TQLMBaseConstraintManager* constraints = partner.Table().constraintManager_.get();
    if (constraints && constraints->ConstraintDefs().IndexOfName(constraintName) >= 0)
        partner.Cursor().DropConstraint(constraintName, false, true);
    partner.Close();
}

// Every table linked to this one by a foreign key or action updates the table name it stores.
// Partners are gathered without duplicates, skipping self-references and tables that no longer
// exist. All of them are opened before any rename, each is renamed, and then this table's own
// definitions are updated.
void TQLMTableData::RenameTableInPartners(TQLMCursor& cursor, const std::string& oldName,
                                          const std::string& newName) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (!constraintManager_)
        return;
    std::vector<std::string> partners;
    const TQLMConstraintDefs& constraints = constraintManager_->ConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        const TQLMConstraintDef& definition = *constraints.GetConstraintDef(i);
        if (!IsForeignKeyKind(definition))
            continue;
        const auto& key = static_cast<const TQLMConstraintDefForeignKeyAction&>(definition);
        const std::string& partner = key.Refs[0].Name;
        if (SameName(partner, oldName) || !database_.TableExists(partner))
            continue;
        if (std::none_of(partners.begin(), partners.end(),
                         [&](const std::string& p) { return SameName(p, partner); }))
            partners.push_back(partner);
    }
    std::vector<TQLMPartnerCursor> opened;
    // All partners are opened before the first rename, so a failure to open stops the work before
    // any name changes.
    for (const std::string& partner : partners)
        opened.push_back(OpenPartner(cursor.Session, partner, true, std::string()));
    for (TQLMPartnerCursor& partner : opened)
        partner.Table().RenameReferencedTable(partner.Cursor(), oldName, newName);
    RenameReferencedTable(cursor, oldName, newName);
    for (TQLMPartnerCursor& partner : opened) {
        try {
            partner.Close();
        } catch (...) {
            // The renames are done; a failed close changes nothing of them.
        }
    }
}

// Replaces oldName with newName wherever a foreign-key kind constraint names it as its partner
// table. It also strips the temporary prefix from constraint names and partner-constraint names.
void TQLMTableData::RenameReferencedTable(TQLMCursor& cursor, const std::string& oldName,
                                          const std::string& newName) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (!constraintManager_)
        return;
    TQLMConstraintDefs& constraints = constraintManager_->ConstraintDefs();
    std::vector<TQLMConstraintDefForeignKeyAction*> keys;
    for (int32_t i = 0; i < constraints.GetCount(); ++i)
        if (IsForeignKeyKind(*constraints.GetConstraintDef(i)))
            keys.push_back(
                static_cast<TQLMConstraintDefForeignKeyAction*>(constraints.GetConstraintDef(i)));
    // Every name is checked before any changes.
    for (const TQLMConstraintDefForeignKeyAction* key : keys)
        for (const std::string* name : {&key->Name, &key->Refs[1].Name})
            if (HasTemporaryPrefix(*name) && name->size() < kTemporaryPrefixLength + 1)
                throw EQLMException::CreateFmt(11585, "Invalid foreign key tempoaray name = %s",
                                               {*name});
    // A name that is exactly the prefix would become empty, which the check above rejects with
    // 11585; a name made of the prefix followed by FK1 becomes FK1.
    for (TQLMConstraintDefForeignKeyAction* key : keys) {
        if (SameName(key->Refs[0].Name, oldName))
            key->Refs[0].Name = newName;
        for (std::string* name : {&key->Name, &key->Refs[1].Name})
            if (HasTemporaryPrefix(*name))
                name->erase(0, kTemporaryPrefixLength);
    }
}

// ---- referential actions

bool TQLMTableData::PrimaryKeyChanged(TQLMCursor& cursor) {
    // Reports a change whenever it cannot tell: no primary key, no old or new buffer, or a key
    // column not found by name.
    const TQLMIndexDef* key = PrimaryIndexDef();
    if (!key || !cursor.OldRecordBuffer || !cursor.RecordBuffer)
        return true;
    const TQLMFieldDefs& fields = fieldManager_->FieldDefs();
    for (int32_t i = 0; i < key->GetColumnCount(); ++i) {
        const int32_t fieldNo = fields.IndexOfName(key->GetColumn(i).FieldName);
        if (fieldNo < 0)
            return true;
        const TQLMFieldDef& field = *fields.GetFieldDef(fieldNo);
        const bool oldNull = IsNullBitSet(cursor.OldRecordBuffer, fieldNo);
        const bool newNull = IsNullBitSet(cursor.RecordBuffer, fieldNo);
        // A column that turns null or non-null counts as changed; a column null on both sides
        // counts as equal.
        if (oldNull != newNull)
            return true;
        if (oldNull)
            continue;
        const auto* oldValue =
            static_cast<const uint8_t*>(cursor.OldRecordBuffer) + field.BufferOffset;
        const auto* newValue =
            static_cast<const uint8_t*>(cursor.RecordBuffer) + field.BufferOffset;
        // Values are compared buffer to buffer, with the field's own type and full size on both
        // sides; any result other than crEqual is a change.
        if (CompareValueBuffersEx(oldValue, newValue, field.DataType, field.DataType, false, false,
                                  -1, false, field.FullSize, field.FullSize) != crEqual)
            return true;
    }
    return false;
}

// An update that leaves the referenced key as it was concerns no
// referencing row: its actions would only refuse the update (RESTRICT) or
// overwrite the referencing rows' keys (SET NULL, SET DEFAULT) for nothing.
void TQLMTableData::ProcessReferentialActions(TQLMCursor& cursor, bool isUpdate) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (!constraintManager_)
        return;
    if (isUpdate && !PrimaryKeyChanged(cursor))
        return;
    // Copies: the partners' work may change this table's definitions.
    TQLMConstraintDefs actions;
    const TQLMConstraintDefs& constraints = constraintManager_->ConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i)
        if (constraints.GetConstraintDef(i)->ConstraintType() == ctForeignKeyAction)
            actions.AddForeignKeyAction()->Assign(*constraints.GetConstraintDef(i));
    // Each action of the update or delete kind, chosen by `isUpdate`, runs against its referencing
    // table; raNoAction is skipped without opening anything.
    for (int32_t i = 0; i < actions.GetCount(); ++i) {
        const auto& definition =
            static_cast<const TQLMConstraintDefForeignKeyAction&>(*actions.GetConstraintDef(i));
        const uint8_t action = isUpdate ? definition.OnUpdateAction : definition.OnDeleteAction;
        if (action == raNoAction)
            continue;
        const std::string& referencingName = definition.Refs[0].Name;
        const std::string& keyName = definition.Refs[1].Name;
        // Refs[0] of an action names the referencing table, and Refs[1] names the foreign key
        // there.
        TQLMPartnerCursor referencing =
            OpenPartner(cursor.Session, referencingName, false, keyName);
        // With no referencing row holding the affected key, the action has nothing to do.
        if (!FindReferencingRows(cursor, referencing.Cursor(), definition, isUpdate))
            continue;
        switch (action) {
        // RESTRICT refuses as soon as one referencing row exists: 11454 on update, 11455 on
        // delete.
        case raRestrict:
            if (isUpdate)
                throw EQLMException::CreateFmt(11454,
                                               "Cannot update record(s) in table '%s' - constraint "
                                               "foreign key '%s' in table '%s' violated",
                                               {tableName_, keyName, referencingName});
            throw EQLMException::CreateFmt(11455,
                                           "Cannot delete record(s) in table '%s' - constraint "
                                           "foreign key '%s' in table '%s' violated",
                                           {tableName_, keyName, referencingName});
        case raCascade:
            if (!isUpdate) {
                // A delete cascade removes the records the referencing cursor selects after
                // FindReferencingRows filtered it.
                referencing.Cursor().DeleteAllRecords();
                break;
            }
            // An update cascade, like SET NULL and SET DEFAULT, rewrites the key columns of the
            // referencing rows.
            [[fallthrough]];
        case raSetNull:
        case raSetDefault:
            ApplyForeignKeyAction(referencing.Cursor(), cursor, action, definition);
            break;
        default:
            // An unknown action code throws 11456.
            throw EQLMException::CreateFmt(
                11456,
                "Error - invalid foreign key action (%d) in table '%s' "
                "referencing foreign key '%s' in table '%s'",
                {static_cast<int32_t>(action), tableName_, keyName, referencingName});
        }
        referencing.Close();
    }
}

// Filters the referencing cursor to the rows whose foreign key equals this row's primary key, and
// tells whether any exist. The filter stays on the cursor for the action that follows.
bool TQLMTableData::FindReferencingRows(TQLMCursor& cursor, TQLMCursor& referencing,
                                        const TQLMConstraintDefForeignKeyAction& action,
                                        bool isUpdate) {
    const std::string& keyName = action.Refs[1].Name;
    const std::string& referencingName = action.Refs[0].Name;
    const TQLMIndexDef* key = PrimaryIndexDef();
    if (!key)
        throw EQLMException::CreateFmt(11457,
                                       "Error checking constraint foreign key '%s' in table '%s' - "
                                       "primary key not found in referenced table '%s'",
                                       {keyName, referencingName, tableName_});
    if (key->GetColumnCount() < static_cast<int32_t>(action.Columns.size()))
        throw EQLMException::CreateFmt(
            11458,
            "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' "
            "has invalid number of columns in referenced table '%s'",
            {keyName, referencingName, key->Name, tableName_});
    std::unique_ptr<TQLMScanExpression> condition = CreateScanExpression();
    {
        // The referencing rows hold the key as it was before the update.
        TQLMValueScope swap(cursor.RecordBuffer, isUpdate && cursor.OldRecordBuffer
                                                     ? cursor.OldRecordBuffer
                                                     : cursor.RecordBuffer);
        condition->BuildChildKeyCondition(&referencing, &cursor, *key, action);
    }
    referencing.SetFilterExpression(std::move(condition));
    // The bitmap is reset, so the new filter decides the count rather than an earlier selection.
    referencing.ResetRecordBitmap();
    return referencing.GetRecordCount() > 0;
}

// Sets the foreign-key columns of every selected referencing row. CASCADE copies the new
// primary-key values from the cursor, SET NULL passes the column-typed variant as constructed, and
// SET DEFAULT uses the column's default value.
void TQLMTableData::ApplyForeignKeyAction(TQLMCursor& referencing, TQLMCursor& cursor,
                                          uint8_t action,
                                          const TQLMConstraintDefForeignKeyAction& definition) {
    const std::string& keyName = definition.Refs[1].Name;
    const std::string& referencingName = definition.Refs[0].Name;
    const TQLMIndexDef* key = PrimaryIndexDef();
    // Only CASCADE reads key columns, so only CASCADE requires a primary key (11460).
    if (action == raCascade && !key)
        throw EQLMException::CreateFmt(11460,
                                       "Error checking constraint foreign key '%s' in table '%s' - "
                                       "primary key not found in referenced table '%s'",
                                       {keyName, referencingName, tableName_});
    std::vector<std::string> names;
    std::vector<std::unique_ptr<TQLMVariant>> values;
    for (size_t i = 0; i < definition.Columns.size(); ++i) {
        const std::string& columnName = definition.Columns[i].Name;
        const TQLMFieldDef* column =
            referencing.FieldDefs ? referencing.FieldDefs->FindFieldDef(columnName) : nullptr;
        if (!column)
            throw EQLMException::CreateFmt(
                11458,
                "Invalid foreign key '%s' definition in table '%s' - field '%s' does not "
                "exist",
                {keyName, referencingName, columnName});
        auto value = std::make_unique<TQLMVariant>(column->DataType);
        switch (action) {
        case raCascade: {
            // The i-th foreign-key column takes the value of the i-th primary-key column.
            const std::string& keyColumn = key->GetColumn(static_cast<int32_t>(i)).FieldName;
            const int32_t fieldNo = fieldManager_->FieldDefs().IndexOfName(keyColumn);
            if (fieldNo < 0)
                throw EQLMException::CreateFmt(
                    11461,
                    "Invalid foreign key '%s' definition in table '%s' - field '%s' does "
                    "not exist",
                    {keyName, tableName_, keyColumn});
            cursor.GetFieldValue(*value, fieldNo, true, true);
            break;
        }
        case raSetNull:
            break;
        case raSetDefault:
            value->Assign(column->DefaultValue, true);
            break;
        default:
            throw EQLMException::CreateFmt(
                11462,
                "Error - invalid foreign key action (%d) in table '%s' "
                "referencing foreign key '%s' in table '%s'",
                {static_cast<int32_t>(action), tableName_, keyName, referencingName});
        }
        names.push_back(columnName);
        values.push_back(std::move(value));
    }
    std::vector<const TQLMVariant*> pointers;
    for (const auto& value : values)
        pointers.push_back(value.get());
    referencing.UpdateAllRecords(names, pointers, action == raCascade);
}

// ---- bulk record operations

bool TQLMTableData::BitmapLimitsCursor(const TQLMCursor& cursor) const {
    // A bitmap restricts the cursor only when it is active and not collecting every record;
    // otherwise the whole table is in view.
    return cursor.RecordBitmap && cursor.RecordBitmap->Active() &&
           !cursor.RecordBitmap->CollectAll();
}

// Collects record IDs before any change: from the bitmap when it limits the cursor, otherwise by
// walking every record under the table's current session. Later changes to the rows therefore do
// not disturb the list.
std::vector<TQLMRecordID> TQLMTableData::RecordsOfCursor(TQLMCursor& cursor) {
    std::vector<TQLMRecordID> ids;
    if (BitmapLimitsCursor(cursor)) {
        const TQLMRecordIDArray& members = cursor.RecordBitmap->IDs();
        for (int32_t i = 0; i < members.Count(); ++i)
            ids.push_back(members[i]);
        return ids;
    }
    TQLMMemoryBlock record(GetRecordBufferSize() + QLMRecordIDSize + QLMBookmarkFlagSize);
    TQLMNavigationRequest request;
    request.SessionID = sessionID_;
    request.RecordBuffer = record.Get();
    request.FromStart = 1;
    for (;;) {
        request.Mode = nmNext;
        NavigateRecords(request);
        if (request.Result != nrFound)
            return ids;
        ids.push_back(request.RecordID);
        request.FromStart = 0;
    }
}

// Deletes the records the cursor shows and returns how many went. A cursor without a record buffer
// is lent a scratch buffer for the call, and bitmap IDs are fixed before the first deletion.
int64_t TQLMTableData::DeleteAllRecords(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (!recordManager_)
        throw EQLMException(11610, "Nil pointer occured");
    TQLMMemoryBlock own;
    if (!cursor.RecordBuffer) {
        own = TQLMMemoryBlock(GetRecordBufferSize() + QLMRecordIDSize + QLMBookmarkFlagSize, true);
    }
    TQLMValueScope swap(cursor.RecordBuffer, cursor.RecordBuffer ? cursor.RecordBuffer : own.Get());
    const bool byBitmap = BitmapLimitsCursor(cursor);
    const std::vector<TQLMRecordID> ids =
        byBitmap ? RecordsOfCursor(cursor) : std::vector<TQLMRecordID>{};
    // While rows are removed, the cursor is neither before the first record nor after the last;
    // SetToBegin places it at the end.
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    int64_t deleted = 0;
    try {
        deleted = DeleteRecordsOfCursor(cursor, ids, byBitmap);
    } catch (...) {
        // Some of the bitmap's records are gone: it is built again on use.
        if (byBitmap)
            cursor.RecordBitmap->SetActive(false);
        throw;
    }
    if (byBitmap) {
        // Every record the bitmap held is deleted.
        cursor.RecordBitmap->SetActive(false);
        cursor.RecordBitmap->SetActive(true);
    }
    cursor.SetToBegin();
    return deleted;
}

// Deletes one record at a time: either the given IDs (`byBitmap`) or whatever navigation finds.
// For each row it runs the delete actions first, when the table has any.
int64_t TQLMTableData::DeleteRecordsOfCursor(TQLMCursor& cursor,
                                             const std::vector<TQLMRecordID>& ids, bool byBitmap) {
    const int32_t sessionID = sessionID_;
    const bool deleteActions =
        constraintManager_ && constraintManager_->ConstraintDefs().HasDeleteActions();
    // Without delete actions a row is read for its keys alone: its other
    // texts are not loaded.
    std::vector<uint8_t> unreadColumns;
    if (!deleteActions && fieldManager_ && indexManager_ &&
        fieldManager_->FieldDefs().HasBLOBOrStringFields)
        unreadColumns = indexManager_->TextColumnsOutsideKeys(fieldManager_->FieldDefs());
    // The list is built only for tables with BLOB or string fields; an empty list becomes a null
    // pointer.
    const std::vector<uint8_t>* unread = unreadColumns.empty() ? nullptr : &unreadColumns;
    // Referential actions may change the indexes between two rows' removals.
    struct TRemovalRun {
        TQLMBaseIndexManager* Indexes;
        ~TRemovalRun() {
            if (Indexes)
                Indexes->EndRemovalRun();
        }
    } run{deleteActions || !HasIndexes() ? nullptr : indexManager_.get()};
    // A removal run is used only when indexes exist and no delete actions can come between
    // removals; the destructor ends the run whether the loop finishes or throws.
    if (run.Indexes)
        run.Indexes->BeginRemovalRun();
    int64_t deleted = 0;
    for (size_t next = 0;; ++next) {
        TQLMRecordID id;
        if (byBitmap) {
            if (next >= ids.size())
                break;
            id = ids[next];
            // Each ID is read again into the cursor's buffer; a failed read of a record that still
            // exists throws 11466.
            if (!ReadRecord(sessionID, id, cursor.RecordBuffer, unread, true)) {
                // A cascade of this very table may have taken it already.
                if (!recordManager_->RecordExists(id, sessionID))
                    continue;
                throw EQLMException::CreateFmt(
                    11466,
                    "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'",
                    {id.PageNo, id.PageItemNo, tableName_});
            }
        } else {
            TQLMNavigationRequest request;
            request.SessionID = sessionID;
            request.Mode = nmNext;
            // FromStart is 1 on every pass. The record found last time has been deleted, so the
            // first remaining record is the next one to take, and the loop ends when none is
            // found.
            request.FromStart = 1;
            request.RecordBuffer = cursor.RecordBuffer;
            request.UnreadColumns = unread;
            request.ForDelete = true;
            NavigateRecords(request);
            if (request.Result != nrFound)
                break;
            id = request.RecordID;
        }
        cursor.CurrentRecordID = id;
        // Referential actions run before this row's keys and record are removed.
        if (deleteActions)
            ProcessReferentialActions(cursor, false);
        // The row was just read, unless a cascade may have changed it since.
        if (HasIndexes())
            indexManager_->DeleteRecordKeys(cursor, !deleteActions);
        const bool gone = deleteActions ? recordManager_->DeleteRecord(id, sessionID)
                                        : recordManager_->DeleteReadRecord(id, sessionID);
        // A failed delete throws 11602; rows deleted before it stay deleted.
        if (!gone)
            throw EQLMException::CreateFmt(
                11602, "Error - cannot delete record (PageNo = %d, PageItemNo = %d) in table '%s'",
                {id.PageNo, id.PageItemNo, tableName_});
        ++deleted;
    }
    return deleted;
}

// Sets the named fields to the given values in every record the cursor shows, checking constraints
// and running update actions for each row, and returns the count. A null pointer in `values` sets
// that field to null.
int64_t TQLMTableData::UpdateAllRecords(TQLMCursor& cursor,
                                        const std::vector<std::string>& fieldNames,
                                        bool skipForeignKeys,
                                        const std::vector<const TQLMVariant*>& values) {
    std::lock_guard guard(lock_);
    const int32_t sessionID = TakeSession(cursor);
    if (!recordManager_)
        throw EQLMException(11611, "Nil pointer occured");
    // Names and values pair up by position, so their counts must match (11448).
    if (values.size() != fieldNames.size())
        throw EQLMException::CreateFmt(
            11448, "Invalid item number - ItemNo = %d, ItemCount = %d",
            {static_cast<int32_t>(values.size()), static_cast<int32_t>(fieldNames.size())});
    // Every name is known before any record changes.
    std::vector<int32_t> fieldNos;
    for (const std::string& name : fieldNames) {
        const int32_t fieldNo = fieldManager_->FieldDefs().IndexOfName(name);
        if (fieldNo < 0)
            throw EQLMException::CreateFmt(11447, "Cannot find field %s in table %s",
                                           {name, tableName_});
        fieldNos.push_back(fieldNo);
    }
    const int32_t size =
        std::max(cursor.RecordBufferSize, GetRecordBufferSize() + QLMRecordIDSize + 1);
    // A zero-size block is enough when the cursor has its own buffer; otherwise a full-size
    // scratch buffer is lent.
    TQLMMemoryBlock own(cursor.RecordBuffer ? 0 : size, true);
    TQLMValueScope current(cursor.RecordBuffer,
                           cursor.RecordBuffer ? cursor.RecordBuffer : own.Get());
    TQLMMemoryBlock old(size, true);
    // OldRecordBuffer points at a private copy holding each row's values before the change, which
    // CheckConstraints and PrimaryKeyChanged compare against.
    TQLMValueScope oldSwap(cursor.OldRecordBuffer, old.Get());
    // IDs are fixed before any update, so a changed row is not visited twice.
    const std::vector<TQLMRecordID> ids = RecordsOfCursor(cursor);
    const bool updateActions =
        constraintManager_ && constraintManager_->ConstraintDefs().HasUpdateActions();
    cursor.BeforeFirst = false;
    cursor.AfterLast = false;
    const TQLMVariant null;
    int64_t updated = 0;
    for (const TQLMRecordID& id : ids) {
        if (!ReadRecord(sessionID, id, cursor.RecordBuffer))
            throw EQLMException::CreateFmt(
                11449, "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'",
                {id.PageNo, id.PageItemNo, tableName_});
        // Copied before the new values go in, so the old buffer holds the row as stored.
        std::memcpy(cursor.OldRecordBuffer, cursor.RecordBuffer,
                    static_cast<size_t>(GetRecordBufferSize()));
        cursor.CurrentRecordID = id;
        for (size_t k = 0; k < fieldNos.size(); ++k)
            cursor.SetFieldValue(values[k] ? *values[k] : null, fieldNos[k], true);
        // Constraints are checked before the actions, the index keys and the record write, so a
        // refused row leaves its stored record unchanged.
        CheckConstraints(cursor, cursor.Session, skipForeignKeys, id, false, cursor.OldRecordBuffer,
                         cursor.RecordBuffer);
        if (updateActions)
            ProcessReferentialActions(cursor, true);
        // Index keys are updated before the record is written; a failed write throws 11603.
        if (HasIndexes())
            indexManager_->UpdateRecordKeys(cursor);
        if (!recordManager_->UpdateRecord(cursor.RecordBuffer, id, sessionID))
            throw EQLMException::CreateFmt(
                11603, "Error - cannot update record (PageNo = %d, PageItemNo = %d) in table '%s'",
                {id.PageNo, id.PageItemNo, tableName_});
        ++updated;
    }
    return updated;
}
