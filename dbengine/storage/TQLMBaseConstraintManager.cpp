/*
 * Checks a row about to be inserted or edited against the table's constraints, resolves the names
 * in constraint definitions to object IDs, gives unnamed constraints names, and keeps primary and
 * unique constraints in step with the table's indexes. CheckConstraints walks every definition in
 * list order and hands each to a check by its type; the checks find columns by the object IDs that
 * resolving stored, and throw "Field #%d not found" when no column has that ID. Every call that
 * changes definitions holds a TQLMDefinitionStamp::TChange on stamp_ for its whole span.
 */
#include "dbengine/storage/TQLMBaseConstraintManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMTableData.h"

#include <cstring>
#include <random>

namespace {

// UniqueName and AddForeignKeyAction cut generated names to this many characters.
constexpr size_t kMaxNameLength = 255;

// A column of the table by its object ID, with its position (the null bit).
struct TFieldRef {
    const TQLMFieldDef* def = nullptr;
    int32_t fieldNo = -1;
};

// Gives an empty reference (null def, fieldNo -1) when the table has no field manager or no column
// has that object ID; every caller throws on a null def.
TFieldRef FieldByID(TQLMTableData& table, int32_t objectID) {
    TQLMBaseFieldManager* fields = table.FieldManager();
    if (!fields)
        return {};
    const int32_t at = fields->FieldDefs().IndexOfObjectID(objectID);
    if (at < 0)
        return {};
    return {fields->FieldDefs().GetFieldDef(at), at};
}

// The column is not null in `newBuffer`; the same in `oldBuffer` with the
// same bytes.
bool SameValueBytes(const TQLMFieldDef& field, int32_t fieldNo, const void* oldBuffer,
                    const void* newBuffer) {
    // The check on oldBuffer makes a column that was null before and holds a value now count as
    // changed. Otherwise the FullSize bytes at BufferOffset are compared in both buffers.
    return !IsNullBitSet(oldBuffer, fieldNo) &&
           std::memcmp(static_cast<const uint8_t*>(oldBuffer) + field.BufferOffset,
                       static_cast<const uint8_t*>(newBuffer) + field.BufferOffset,
                       static_cast<size_t>(field.FullSize)) == 0;
}

const TQLMFieldDef* FieldByName(TQLMTableData& table, const std::string& name) {
    TQLMBaseFieldManager* fields = table.FieldManager();
    return fields ? fields->FieldDefs().FindFieldDef(name) : nullptr;
}

const TQLMIndexDef* IndexByName(TQLMTableData& table, const std::string& name) {
    TQLMBaseIndexManager* indexes = table.IndexManager();
    return indexes ? indexes->IndexDefs().FindIndexDef(name) : nullptr;
}

// Uniform over 0 to limit - 1, so limit must be at least 1; each thread seeds its own generator
// once. With 65535, as NameUnnamedConstraints passes, results run from 0 to 64534 plus 1000, i.e.
// up to 65534.
int32_t RandomBelow(int32_t limit) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int32_t>(0, limit - 1)(generator);
}

std::string BoundText(const TQLMVariant& bound) {
    return bound.GetAsString();
}

// A CHECK bound: <0, 0 or >0 for the value against the bound.
int CompareWithBound(const TQLMFieldDef& field, const void* value, const TQLMVariant& bound) {
    // Results other than crLess and crGreater count as equal, so the bound itself passes a CHECK.
    const int result =
        CompareValueBuffersEx(value, bound.Data(), field.DataType, bound.DataType(), false, false,
                              -1, false, field.FullSize, bound.DataSize());
    return result == crLess ? -1 : result == crGreater ? 1 : 0;
}

} // namespace

// The stamp change spans the load, since the load replaces every definition.
void TQLMBaseConstraintManager::LoadFromStream(TQLMStream& stream) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    constraintDefs_.LoadFromStream(stream);
}

void TQLMBaseConstraintManager::SaveToStream(TQLMStream& stream) {
    constraintDefs_.SaveToStream(stream);
}

// ---- checks

void TQLMBaseConstraintManager::CheckConstraints(TQLMCursor& cursor, TQLMBaseSession* session,
                                                 bool skipForeignKeys, const TQLMRecordID& recordID,
                                                 bool insert, const void* oldBuffer,
                                                 const void* newBuffer) {
    // The first violation throws, so the constraints after it in the list are not checked for this
    // row.
    for (int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        TQLMConstraintDef& definition = *constraintDefs_.GetConstraintDef(i);
        switch (definition.ConstraintType()) {
        case ctPrimaryKey:
        case ctUnique:
            CheckKey(static_cast<const TQLMConstraintDefUnique&>(definition), session, recordID,
                     insert, oldBuffer, newBuffer);
            break;
        case ctForeignKey: {
            if (skipForeignKeys)
                break;
            const auto& key = static_cast<const TQLMConstraintDefForeignKey&>(definition);
            // The foreign key reads the record from the cursor's buffer.
            void* current = cursor.RecordBuffer;
            cursor.RecordBuffer = const_cast<void*>(newBuffer);
            bool violated;
            try {
                violated = table_.IsForeignKeyViolated(cursor, key);
            } catch (...) {
                cursor.RecordBuffer = current;
                throw;
            }
            cursor.RecordBuffer = current;
            if (violated)
                throw EQLMException::CreateFmt(11420,
                                               "Constraint foreign key '%s' violated in table '%s'",
                                               {key.Name, table_.TableName()});
            break;
        }
        case ctNotNull:
            CheckNotNull(static_cast<const TQLMConstraintDefNotNull&>(definition), newBuffer);
            break;
        case ctCheck:
            CheckRange(static_cast<const TQLMConstraintDefCheck&>(definition), newBuffer);
            break;
        // Action entries need no check against a row of this table.
        case ctForeignKeyAction:
            break;
        default:
            throw EQLMException(30036, "Not implemented yet");
        }
    }
}

void TQLMBaseConstraintManager::CheckKey(const TQLMConstraintDefUnique& key,
                                         TQLMBaseSession* session, const TQLMRecordID& recordID,
                                         bool insert, const void* oldBuffer,
                                         const void* newBuffer) {
    const bool primary = key.ConstraintType() == ctPrimaryKey;
    // An edited row whose key columns hold the same bytes as before keeps
    // its own key: a key built from either buffer is the same, and only the
    // row itself has it.
    bool unchanged = !insert && oldBuffer != nullptr && !key.Columns.empty();
    for (const TQLMConstraintColumn& column : key.Columns) {
        const TFieldRef field = FieldByID(table_, column.FieldObjectID);
        if (!field.def)
            throw EQLMException::CreateFmt(30329, "Field #%d not found", {column.FieldObjectID});
        // A value in every column keeps the loop going. The first null column ends the check: a
        // primary key throws 30330, and a unique key returns with no duplicate search. For
        // example, a unique key on (A, B) with B null passes whatever other rows hold.
        if (!IsNullBitSet(newBuffer, field.fieldNo)) {
            unchanged =
                unchanged && SameValueBytes(*field.def, field.fieldNo, oldBuffer, newBuffer);
            continue;
        }
        if (primary)
            throw EQLMException::CreateFmt(
                30330, "Constraint '%s' violated. Value in field '%s' cannot be null",
                {key.Name, field.def->Name});
        // A null is no value: a unique key with a null in it equals no other key.
        return;
    }
    // Refs[2] holds the key's index, resolved by ResolveConstraint or set by AddIndexConstraint;
    // the duplicate search is left to the table with both buffers.
    if (unchanged || !table_.IsDuplicateKey(session, key.Refs[2].ObjectID, recordID, insert,
                                            oldBuffer, newBuffer))
        return;
    if (primary)
        throw EQLMException::CreateFmt(
            30319, "Primary Key constraint '%s' violated. Duplicate found.", {key.Name});
    throw EQLMException::CreateFmt(30320, "Constraint unique '%s' violated. Duplicate found.",
                                   {key.Name});
}

void TQLMBaseConstraintManager::CheckNotNull(const TQLMConstraintDefNotNull& constraint,
                                             const void* newBuffer) {
    // NOT NULL constraints name their column in Refs[2], as CHECK constraints do.
    const TFieldRef field = FieldByID(table_, constraint.Refs[2].ObjectID);
    if (!field.def)
        throw EQLMException::CreateFmt(30024, "Field #%d not found", {constraint.Refs[2].ObjectID});
    if (IsNullBitSet(newBuffer, field.fieldNo))
        throw EQLMException::CreateFmt(
            30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
            {constraint.Name, field.def->Name});
}

void TQLMBaseConstraintManager::CheckRange(const TQLMConstraintDefCheck& constraint,
                                           const void* newBuffer) {
    const TFieldRef field = FieldByID(table_, constraint.Refs[2].ObjectID);
    if (!field.def)
        throw EQLMException::CreateFmt(30028, "Field #%d not found", {constraint.Refs[2].ObjectID});
    // A null value passes, and a null bound leaves that side open. With MinValue 1 and MaxValue
    // null, 0 throws 30029 and any value from 1 up passes.
    if (IsNullBitSet(newBuffer, field.fieldNo))
        return;
    const void* value = static_cast<const uint8_t*>(newBuffer) + field.def->BufferOffset;
    if (!constraint.MinValue.IsNull() &&
        CompareWithBound(*field.def, value, constraint.MinValue) < 0)
        throw EQLMException::CreateFmt(
            30029, "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'",
            {constraint.Name, field.def->Name, BoundText(constraint.MinValue)});
    // The message text shows the bound through GetAsString.
    if (!constraint.MaxValue.IsNull() &&
        CompareWithBound(*field.def, value, constraint.MaxValue) > 0)
        throw EQLMException::CreateFmt(
            30030, "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'",
            {constraint.Name, field.def->Name, BoundText(constraint.MaxValue)});
}

// ---- resolving and naming

void TQLMBaseConstraintManager::ResolveConstraint(TQLMConstraintDef& definition) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    // Stores each column's field object ID by name; the first missing name throws the code given,
    // leaving the columns before it already resolved.
    auto resolveColumns = [&](std::vector<TQLMConstraintColumn>& columns, int32_t code) {
        for (TQLMConstraintColumn& column : columns) {
            const TQLMFieldDef* field = FieldByName(table_, column.Name);
            if (!field)
                throw EQLMException::CreateFmt(code, "Field '%s' not found", {column.Name});
            column.FieldObjectID = field->ObjectID;
        }
    };
    // Primary and unique keys reach their index by name; the error code tells the two apart.
    auto resolveIndex = [&](TQLMObjectRef& ref, int32_t code) {
        const TQLMIndexDef* index = IndexByName(table_, ref.Name);
        if (!index)
            throw EQLMException::CreateFmt(code, "Index '%s' not found", {ref.Name});
        ref.ObjectID = index->ObjectID;
    };
    auto resolveField = [&](TQLMObjectRef& ref) {
        const TQLMFieldDef* field = FieldByName(table_, ref.Name);
        if (!field)
            throw EQLMException::CreateFmt(30027, "Field '%s' not found", {ref.Name});
        ref.ObjectID = field->ObjectID;
    };
    // Foreign keys resolve only their own columns here; action entries have nothing to resolve.
    switch (definition.ConstraintType()) {
    case ctPrimaryKey: {
        auto& key = static_cast<TQLMConstraintDefUnique&>(definition);
        resolveIndex(key.Refs[2], 30325);
        resolveColumns(key.Columns, 30331);
        break;
    }
    case ctForeignKey:
        resolveColumns(static_cast<TQLMConstraintDefForeignKey&>(definition).Columns, 11419);
        break;
    case ctUnique: {
        auto& key = static_cast<TQLMConstraintDefUnique&>(definition);
        resolveIndex(key.Refs[2], 30326);
        resolveColumns(key.Columns, 30332);
        break;
    }
    case ctNotNull:
        resolveField(static_cast<TQLMConstraintDefNotNull&>(definition).Refs[2]);
        break;
    case ctCheck:
        resolveField(static_cast<TQLMConstraintDefCheck&>(definition).Refs[2]);
        break;
    case ctForeignKeyAction:
        break;
    default:
        throw EQLMException(30037, "Not implemented yet");
    }
}

// One stamp change covers the whole loop; a failing constraint throws and leaves the ones after it
// unresolved.
void TQLMBaseConstraintManager::ResolveAllConstraints() {
    const TQLMDefinitionStamp::TChange change(stamp_);
    for (int32_t i = 0; i < constraintDefs_.GetCount(); ++i)
        ResolveConstraint(*constraintDefs_.GetConstraintDef(i));
}

// Tries the base cut to kMaxNameLength first, then the base with a random number below `below`
// appended, cut again, until no constraint has that name. With "X" taken, a try might give "X417".
std::string TQLMBaseConstraintManager::UniqueName(const std::string& base, int32_t below) const {
    std::string name = base.substr(0, kMaxNameLength);
    while (constraintDefs_.IndexOfName(name) >= 0)
        name = (base + std::to_string(RandomBelow(below))).substr(0, kMaxNameLength);
    return name;
}

// Only constraints with an empty name get one; NOT NULL becomes "$C_NotNull$" plus table and
// column name, CHECK likewise with "$C_Check$", and foreign keys and their actions get a random
// name. Any other type throws 30038.
void TQLMBaseConstraintManager::NameUnnamedConstraints() {
    const TQLMDefinitionStamp::TChange change(stamp_);
    for (int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        TQLMConstraintDef& definition = *constraintDefs_.GetConstraintDef(i);
        if (!definition.Name.empty())
            continue;
        std::string base;
        switch (definition.ConstraintType()) {
        case ctForeignKey:
        case ctForeignKeyAction:
            base = MakeRandomName("FOREIGN_KEY_");
            break;
        case ctNotNull:
            base = "$C_NotNull$" + table_.TableName() + "$" +
                   static_cast<const TQLMConstraintDefNotNull&>(definition).Refs[2].Name;
            break;
        case ctCheck:
            base = "$C_Check$" + table_.TableName() + "$" +
                   static_cast<const TQLMConstraintDefCheck&>(definition).Refs[2].Name;
            break;
        default:
            throw EQLMException(30038, "Not implemented yet");
        }
        definition.Name = UniqueName(base, 65535);
    }
}

// ---- index constraints and foreign-key actions

void TQLMBaseConstraintManager::AddIndexConstraint(const TQLMIndexDef& indexDef) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    // An index that is neither primary nor unique adds no constraint.
    TQLMConstraintDefUnique* key = nullptr;
    if (indexDef.Primary)
        key = constraintDefs_.AddPrimary();
    else if (indexDef.Unique)
        key = constraintDefs_.AddUnique();
    else
        return;
    // The constraint takes the index's name and refers to the table in Refs[0] and to the index in
    // Refs[2].
    key->Name = indexDef.Name;
    key->ObjectID = table_.NextObjectID();
    key->Refs[0].Name = table_.TableName();
    key->Refs[2].Name = indexDef.Name;
    key->Refs[2].ObjectID = indexDef.ObjectID;
    // Columns start with object ID -1 until ResolveConstraint fills them in.
    for (int32_t c = 0; c < indexDef.GetColumnCount(); ++c)
        key->Columns.push_back({indexDef.GetColumn(c).FieldName, -1});
    // When a column name cannot be resolved, the last entry of the list is deleted again before
    // the error passes on, so a failed add leaves no half-built constraint.
    try {
        ResolveConstraint(*key);
    } catch (...) {
        constraintDefs_.Delete(constraintDefs_.GetCount() - 1);
        throw;
    }
}

// Only the first primary or unique constraint on that index goes; an index with none changes
// nothing.
void TQLMBaseConstraintManager::DropIndexConstraint(int32_t indexID) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    for (int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        const TQLMConstraintDef& definition = *constraintDefs_.GetConstraintDef(i);
        if (definition.ConstraintType() != ctPrimaryKey && definition.ConstraintType() != ctUnique)
            continue;
        if (static_cast<const TQLMConstraintDefUnique&>(definition).Refs[2].ObjectID == indexID) {
            constraintDefs_.Delete(i);
            return;
        }
    }
}

TQLMConstraintDefForeignKeyAction&
TQLMBaseConstraintManager::AddForeignKeyAction(const TQLMConstraintDefForeignKey& key,
                                               const std::string& tableName, int32_t tableID) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    // The free-name test runs on the uncut name, and the cut to kMaxNameLength comes after the
    // loop.
    std::string name = key.Name + "_Action";
    while (constraintDefs_.IndexOfName(name) >= 0)
        name = MakeRandomName(key.Name + "_Action_");
    TQLMConstraintDefForeignKeyAction& action = *constraintDefs_.AddForeignKeyAction();
    action.Name = name.substr(0, kMaxNameLength);
    action.ObjectID = table_.NextObjectID();
    // Refs[0] takes the table passed in and Refs[1] the foreign key itself; columns, actions and
    // match option are copied from the key. The reference returned points into constraintDefs_.
    action.Refs[0] = {tableName, tableID};
    action.Refs[1] = {key.Name, key.ObjectID};
    action.Columns = key.Columns;
    action.OnDeleteAction = key.OnDeleteAction;
    action.OnUpdateAction = key.OnUpdateAction;
    action.MatchOption = key.MatchOption;
    return action;
}
