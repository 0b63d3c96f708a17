/*
 * Converts table definitions between three forms: the framework's field and index lists, the
 * advanced field list, and the engine's field, index and constraint lists. The framework and
 * advanced forms keep Required and check bounds on each field, while the engine keeps them as
 * NotNull and Check constraints, and primary or unique indexes become key constraints. So
 * conversions into the engine build constraints, and conversions back read them to set the fields
 * again. Foreign keys go both ways between their own definitions and engine constraints. Field
 * lists inside index and key definitions are text split on ';' or ',', and names are compared
 * case-insensitively through the collation's upper case.
 */
#include "dbengine/access/QLMDefinitionConverters.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "platform/data/TFieldDefs.h"
#include "platform/data/TIndexDefs.h"

#include <algorithm>

namespace {

// FieldDefsToEngineFieldDefs and BuildEngineIndexDef cut names to this many characters;
// AdvFieldDefsToEngineDefs copies field names whole.
constexpr size_t kMaxNameLength = 255;

bool SameUpper(const std::string& a, const std::string& b) {
    return TQLMCollation::UpperCase(a) == TQLMCollation::UpperCase(b);
}

bool ListHasName(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return SameUpper(item, name); });
}

// Joins with ';' and no trailing separator: {"A", "B"} gives "A;B", and an empty list gives an
// empty string.
std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ";") + name;
    return text;
}

// Engine to advanced; the compression algorithm goes through the range check, so a value outside
// the known range arrives as caNone.
void CopyEngineSettings(const TQLMFieldDef& from, TQLMAdvFieldDef& to) {
    to.AutoincIncrement = from.AutoincIncrement;
    to.AutoincInitialValue = from.AutoincInitialValue;
    to.AutoincMinValue = from.AutoincMinValue;
    to.AutoincMaxValue = from.AutoincMaxValue;
    to.AutoincCycled = from.AutoincCycled;
    to.BLOBCompressionAlgorithm = CompressionAlgorithmFromEngine(from.BLOBCompressionAlgorithm);
    to.BLOBCompressionMode = from.BLOBCompressionMode;
    to.BLOBBlockSize = from.BLOBBlockSize;
    to.DefaultValue.Assign(from.DefaultValue, true);
}

// Advanced to engine; it reads to.DataType, so the caller sets the column type first, as
// AdvFieldDefsToEngineDefs does with SetDataType.
void CopyAdvancedSettings(const TQLMAdvFieldDef& from, TQLMFieldDef& to) {
    to.AutoincIncrement = from.AutoincIncrement;
    to.AutoincInitialValue = from.AutoincInitialValue;
    to.AutoincMinValue = from.AutoincMinValue;
    to.AutoincMaxValue = from.AutoincMaxValue;
    to.AutoincCycled = from.AutoincCycled;
    to.DefaultValue.Assign(from.DefaultValue, true);
    // A null default keeps the column's base type, as the engine's own definitions do.
    if (to.DefaultValue.IsNull())
        to.DefaultValue.Clear(to.DataType);
    to.BLOBCompressionAlgorithm = CompressionAlgorithmToEngine(from.BLOBCompressionAlgorithm);
    to.BLOBCompressionMode = from.BLOBCompressionMode;
    to.BLOBBlockSize = from.BLOBBlockSize;
}

void AddColumnConstraints(const TQLMAdvFieldDef& def, TQLMConstraintDefs& constraints) {
    // Required becomes a NotNull constraint naming the column in Refs[2]; reading back goes by
    // Refs[2].ObjectID.
    if (def.Required)
        constraints.AddNotNull()->Refs[2].Name = def.Name;
    // One Check holds both bounds, so a column with only a minimum still gets one.
    if (!def.CheckMinValue.IsNull() || !def.CheckMaxValue.IsNull()) {
        TQLMConstraintDefCheck* check = constraints.AddCheck();
        check->Refs[2].Name = def.Name;
        check->MinValue.Assign(def.CheckMinValue, true);
        check->MaxValue.Assign(def.CheckMaxValue, true);
    }
}

// The position of the cursor column that shows table field `tableIndex`; -1 when none.
int32_t CursorColumnOfTableField(const TQLMFieldDefs& cursorFieldDefs, int32_t tableIndex) {
    // Cursor columns need not follow table order, so the table field is found through each cursor
    // field's TableFieldNumber.
    for (int32_t i = 0; i < cursorFieldDefs.GetCount(); ++i)
        if (cursorFieldDefs.GetFieldDef(i)->TableFieldNumber == tableIndex)
            return i;
    return -1;
}

TQLMAdvFieldDef* AdvDefOfConstraintColumn(const TQLMFieldDefs& cursorFieldDefs,
                                          const TQLMFieldDefs& tableFieldDefs,
                                          TQLMAdvFieldDefs& advFieldDefs, int32_t fieldObjectID,
                                          int32_t missingCode) {
    // Maps a constraint's field object ID to a table field index, then to the cursor column
    // showing it. A field missing from the table throws with the caller's code; a field the cursor
    // does not show, or a column past the advanced list, gives nullptr and the constraint is
    // skipped.
    const int32_t tableIndex = tableFieldDefs.IndexOfObjectID(fieldObjectID);
    if (tableIndex < 0)
        throw EQLMException::CreateFmt(missingCode, "Field #%d not found", {fieldObjectID});
    const int32_t column = CursorColumnOfTableField(cursorFieldDefs, tableIndex);
    if (column < 0 || column >= advFieldDefs.GetCount())
        return nullptr;
    return advFieldDefs.GetItem(column);
}

} // namespace

TFieldType AdvancedToFrameworkFieldType(int advancedType) {
    const TQLMVCLFieldType type = AdvancedToVCLFieldType(advancedType);
    if (type == TQLMVCLFieldType::ftTimeStamp)
        return ftDateTime; // the framework keeps time stamps as date-times
    // The plain cast relies on the two enums being numbered alike up to ftLargeint; later types
    // are unknown to the framework.
    if (type > TQLMVCLFieldType::ftLargeint)
        return ftUnknown;
    return static_cast<TFieldType>(type);
}

int FrameworkToAdvancedFieldType(TFieldType type) {
    // The cast relies on the same shared numbering.
    return VCLToAdvancedFieldType(static_cast<TQLMVCLFieldType>(type));
}

void FieldDefsToAdvFieldDefs(const TFieldDefs& fieldDefs, TQLMAdvFieldDefs& advFieldDefs) {
    advFieldDefs.Clear();
    for (const TFieldDef& field : fieldDefs.List()) {
        // Only name, type, size and Required carry over; autoinc, compression, default and check
        // settings keep the new item's defaults.
        TQLMAdvFieldDef* def = advFieldDefs.Add();
        def->Name = field.Name;
        def->AdvancedType = static_cast<uint8_t>(FrameworkToAdvancedFieldType(field.DataType));
        def->Size = field.Size;
        def->Required = field.Required;
    }
}

void AdvFieldDefsToFieldDefs(const TQLMAdvFieldDefs& advFieldDefs, TFieldDefs& fieldDefs) {
    fieldDefs.Clear();
    for (int32_t i = 0; i < advFieldDefs.GetCount(); ++i) {
        const TQLMAdvFieldDef& def = *advFieldDefs.GetItem(i);
        // The advanced-only settings are dropped; the framework list keeps name, type, size and
        // Required.
        fieldDefs.Add(def.Name, AdvancedToFrameworkFieldType(def.AdvancedType), def.Size,
                      def.Required);
    }
}

void FieldDefsToEngineFieldDefs(const TFieldDefs& fieldDefs, TQLMFieldDefs& engineFieldDefs) {
    engineFieldDefs.Clear();
    for (const TFieldDef& field : fieldDefs.List()) {
        TQLMFieldDef* def = engineFieldDefs.AddFieldDef();
        // Required is not carried, since the engine keeps it as a constraint and this conversion
        // makes none.
        def->Name = field.Name.substr(0, kMaxNameLength);
        def->SetDataType(FrameworkToAdvancedFieldType(field.DataType), field.Size);
    }
}

void AdvFieldDefsToEngineDefs(const TQLMAdvFieldDefs& advFieldDefs, TQLMFieldDefs& engineFieldDefs,
                              const TQLMIndexDefs& engineIndexDefs, bool temporary,
                              TQLMConstraintDefs& constraints) {
    engineFieldDefs.Clear();
    // Both outputs are rebuilt, the field list and the constraint list alike.
    constraints.Clear();
    for (int32_t i = 0; i < advFieldDefs.GetCount(); ++i) {
        const TQLMAdvFieldDef& def = *advFieldDefs.GetItem(i);
        TQLMFieldDef* field = engineFieldDefs.AddFieldDef();
        field->Name = def.Name;
        field->SetDataType(def.AdvancedType, def.Size);
        CopyAdvancedSettings(def, *field);
        // Temporary tables get no constraints at all, neither column nor index ones.
        if (!temporary)
            AddColumnConstraints(def, constraints);
    }
    if (temporary)
        return;
    // Index keys are appended after all the column constraints.
    for (int32_t i = 0; i < engineIndexDefs.GetCount(); ++i)
        AddIndexConstraint(*engineIndexDefs.GetIndexDef(i), constraints);
}

TQLMConstraintDef* AddIndexConstraint(const TQLMIndexDef& indexDef,
                                      TQLMConstraintDefs& constraints) {
    TQLMConstraintDefUnique* key = nullptr;
    // Primary wins when an index is both; a plain index yields nullptr and adds nothing.
    if (indexDef.Primary)
        key = constraints.AddPrimary();
    else if (indexDef.Unique)
        key = constraints.AddUnique();
    else
        return nullptr;
    key->Name = indexDef.Name;
    // The key refers to its index by name and object ID in Refs[2].
    key->Refs[2].Name = indexDef.Name;
    key->Refs[2].ObjectID = indexDef.ObjectID;
    for (int32_t c = 0; c < indexDef.GetColumnCount(); ++c)
        key->Columns.push_back({indexDef.GetColumn(c).FieldName, -1});
    return key;
}

void EngineDefsToAdvFieldDefs(const TQLMFieldDefs& cursorFieldDefs,
                              const TQLMFieldDefs& tableFieldDefs,
                              const TQLMConstraintDefs& constraints,
                              TQLMAdvFieldDefs& advFieldDefs) {
    advFieldDefs.Clear();
    for (int32_t i = 0; i < cursorFieldDefs.GetCount(); ++i) {
        const TQLMFieldDef& field = *cursorFieldDefs.GetFieldDef(i);
        TQLMAdvFieldDef* def = advFieldDefs.Add();
        def->Name = field.Name;
        def->AdvancedType = field.AdvancedType;
        def->Size = field.Size;
        CopyEngineSettings(field, *def);
    }
    // With the fields in place, constraints set Required and the check bounds; key and foreign-key
    // constraints are passed over here, since the index and foreign-key conversions handle them.
    for (int32_t c = 0; c < constraints.GetCount(); ++c) {
        const TQLMConstraintDef& constraint = *constraints.GetConstraintDef(c);
        switch (constraint.ConstraintType()) {
        case ctPrimaryKey:
        case ctForeignKey:
        case ctUnique:
        case ctForeignKeyAction:
            break;
        case ctNotNull: {
            const auto& notNull = static_cast<const TQLMConstraintDefNotNull&>(constraint);
            if (TQLMAdvFieldDef* def = AdvDefOfConstraintColumn(
                    cursorFieldDefs, tableFieldDefs, advFieldDefs, notNull.Refs[2].ObjectID, 30032))
                def->Required = true;
            break;
        }
        case ctCheck: {
            const auto& check = static_cast<const TQLMConstraintDefCheck&>(constraint);
            if (TQLMAdvFieldDef* def = AdvDefOfConstraintColumn(
                    cursorFieldDefs, tableFieldDefs, advFieldDefs, check.Refs[2].ObjectID, 30031)) {
                def->CheckMinValue.Assign(check.MinValue, true);
                def->CheckMaxValue.Assign(check.MaxValue, true);
            }
            break;
        }
        default:
            // Any other constraint type stops the conversion with code 30039.
            throw EQLMException(30039, "Not implemented yet");
        }
    }
}

void EngineDefsToFieldDefs(const TQLMFieldDefs& cursorFieldDefs,
                           const TQLMConstraintDefs& constraints, TFieldDefs& fieldDefs) {
    fieldDefs.Clear();
    for (int32_t i = 0; i < cursorFieldDefs.GetCount(); ++i) {
        const TQLMFieldDef& field = *cursorFieldDefs.GetFieldDef(i);
        // Required starts false for every field and is set only by the NotNull constraints below.
        fieldDefs.Add(field.Name, AdvancedToFrameworkFieldType(field.AdvancedType), field.Size,
                      false);
    }
    for (int32_t c = 0; c < constraints.GetCount(); ++c) {
        const TQLMConstraintDef& constraint = *constraints.GetConstraintDef(c);
        if (constraint.ConstraintType() != ctNotNull)
            continue;
        const int32_t objectID =
            static_cast<const TQLMConstraintDefNotNull&>(constraint).Refs[2].ObjectID;
        // Here the object ID is looked up among the cursor fields directly, and a constraint whose
        // field is not found is skipped rather than raised.
        const int32_t column = cursorFieldDefs.IndexOfObjectID(objectID);
        if (column >= 0)
            fieldDefs.Items(column).Required = true;
    }
}

void IndexDefsToEngineIndexDefs(const TIndexDefs& indexDefs, TQLMIndexDefs& engineIndexDefs,
                                const TFieldDefs& fieldDefs, const TQLMAdvFieldDefs& advFieldDefs) {
    engineIndexDefs.Clear();
    for (const TIndexDef& index : indexDefs.List())
        IndexDefToEngineIndexDef(index, *engineIndexDefs.AddIndexDef(), fieldDefs, advFieldDefs);
}

void IndexDefToEngineIndexDef(const TIndexDef& indexDef, TQLMIndexDef& engineIndexDef,
                              const TFieldDefs& fieldDefs, const TQLMAdvFieldDefs& advFieldDefs) {
    BuildEngineIndexDef(engineIndexDef, indexDef.Name, indexDef.Fields, advFieldDefs, fieldDefs,
                        indexDef.CaseInsFields, indexDef.DescFields, indexDef.Options);
}

void BuildEngineIndexDef(TQLMIndexDef& engineIndexDef, const std::string& name,
                         const std::string& fields, const TQLMAdvFieldDefs& advFieldDefs,
                         const TFieldDefs& fieldDefs, const std::string& caseInsFields,
                         const std::string& descFields, TIndexOptions options) {
    // An empty name or field list fails, with an empty string in the message.
    if (name.empty())
        throw EQLMException::CreateFmt(20048, "Invalid index name '%s'", {std::string()});
    if (fields.empty())
        throw EQLMException::CreateFmt(20049, "Cannot find index field '%s'", {std::string()});
    engineIndexDef.Name = name.substr(0, kMaxNameLength);
    engineIndexDef.Kind = 0;
    // The flags come from the options, and Kind is reset to 0 on every build.
    engineIndexDef.Unique = (options & ixUnique) != 0;
    engineIndexDef.Primary = (options & ixPrimary) != 0;
    std::vector<std::string> names, descending, caseInsensitive;
    SplitFieldList(names, fields);
    SplitFieldList(descending, descFields);
    SplitFieldList(caseInsensitive, caseInsFields);
    // Columns are sized before the loop so each one can be filled by position.
    engineIndexDef.SetColumnCount(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& field = names[i];
        // A field counts as known if either list has it, the framework list matched
        // case-insensitively; an unknown field stops the build with code 20050.
        if (!FieldDefsHasName(fieldDefs, field) && advFieldDefs.Find(field) == nullptr)
            throw EQLMException::CreateFmt(20050, "Cannot find index field '%s'", {field});
        TQLMIndexColumn& column = engineIndexDef.GetColumn(static_cast<int32_t>(i));
        column.FieldName = field;
        // Per-field lists and whole-index options combine: fields "A,B" with descFields "b" and no
        // options give A ascending and B descending, while ixDescending makes every column
        // descending.
        column.Descending = ListHasName(descending, field) || (options & ixDescending) != 0;
        column.CaseInsensitive =
            ListHasName(caseInsensitive, field) || (options & ixCaseInsensitive) != 0;
    }
}

void EngineIndexDefsToIndexDefs(const TQLMIndexDefs& engineIndexDefs, TIndexDefs& indexDefs) {
    indexDefs.Clear();
    for (int32_t i = 0; i < engineIndexDefs.GetCount(); ++i) {
        const TQLMIndexDef& index = *engineIndexDefs.GetIndexDef(i);
        std::vector<std::string> fields, descending, caseInsensitive;
        for (int32_t k = 0; k < index.GetColumnCount(); ++k) {
            const TQLMIndexColumn& column = index.GetColumn(k);
            fields.push_back(column.FieldName);
            if (column.Descending)
                descending.push_back(column.FieldName);
            if (column.CaseInsensitive)
                caseInsensitive.push_back(column.FieldName);
        }
        // Only Unique and Primary become options; descending and case-insensitive columns are
        // listed per field instead.
        const TIndexOptions options =
            (index.Unique ? ixUnique : 0) | (index.Primary ? ixPrimary : 0);
        // An index on A descending and then B gives Fields "A;B", DescFields "A" and an empty
        // CaseInsFields.
        TIndexDef& def = indexDefs.Add(index.Name, JoinNames(fields), options);
        def.DescFields = JoinNames(descending);
        def.CaseInsFields = JoinNames(caseInsensitive);
    }
}

void ForeignKeyDefsToConstraints(const TQLMForeignKeyDefs& foreignKeyDefs,
                                 TQLMConstraintDefs& constraints) {
    // Appends to the existing constraints without clearing them.
    for (int32_t i = 0; i < foreignKeyDefs.GetCount(); ++i) {
        TQLMConstraintDefForeignKey* constraint = constraints.AddForeignKey();
        try {
            ForeignKeyDefToConstraint(*foreignKeyDefs.GetItem(i), *constraint);
        } catch (...) {
            // Leave no half-made constraint behind.
            constraints.Delete(constraints.GetCount() - 1);
            throw;
        }
    }
}

void ForeignKeyDefToConstraint(const TQLMForeignKeyDef& foreignKeyDef,
                               TQLMConstraintDefForeignKey& constraint) {
    constraint.Name = foreignKeyDef.Name;
    constraint.ObjectID = -1;
    // Refs[0] carries the referenced table; ConstraintsToForeignKeyDefs reads it back from the
    // same slot.
    constraint.Refs[0].Name = foreignKeyDef.ReferencedTableName;
    constraint.OnDeleteAction = foreignKeyDef.OnDeleteAction;
    constraint.OnUpdateAction = foreignKeyDef.OnUpdateAction;
    constraint.MatchOption = foreignKeyDef.MatchOption;
    std::vector<std::string> columns;
    SplitFieldList(columns, foreignKeyDef.Columns);
    // An empty column list is raised after the name, table and actions are set but before the
    // column list is touched.
    if (columns.empty())
        throw EQLMException::CreateFmt(11418,
                                       "Error - no columns specified in foreign key definition, "
                                       "key name = %s, reference table name = %s",
                                       {foreignKeyDef.Name, foreignKeyDef.ReferencedTableName});
    // Replaces any earlier columns, one per name, in the definition's order.
    constraint.Columns.clear();
    for (const std::string& column : columns)
        constraint.Columns.push_back({column, -1});
}

void ConstraintsToForeignKeyDefs(const TQLMConstraintDefs& constraints,
                                 TQLMForeignKeyDefs& foreignKeyDefs) {
    // The list is rebuilt, and only foreign-key constraints produce definitions.
    foreignKeyDefs.Clear();
    for (int32_t c = 0; c < constraints.GetCount(); ++c) {
        const TQLMConstraintDef& constraint = *constraints.GetConstraintDef(c);
        if (constraint.ConstraintType() != ctForeignKey)
            continue;
        const auto& key = static_cast<const TQLMConstraintDefForeignKey&>(constraint);
        TQLMForeignKeyDef* def = foreignKeyDefs.Add();
        def->Name = key.Name;
        def->ReferencedTableName = key.Refs[0].Name;
        def->MatchOption = key.MatchOption;
        def->OnDeleteAction = key.OnDeleteAction;
        def->OnUpdateAction = key.OnUpdateAction;
        std::vector<std::string> columns;
        for (const TQLMConstraintColumn& column : key.Columns)
            columns.push_back(column.Name);
        // Column names are joined by ';', a form SplitFieldList accepts again.
        def->Columns = JoinNames(columns);
    }
}

void RenameForeignKeyReferences(const std::string& oldName, const std::string& newName,
                                TQLMForeignKeyDefs& foreignKeyDefs) {
    for (int32_t i = 0; i < foreignKeyDefs.GetCount(); ++i) {
        TQLMForeignKeyDef& def = *foreignKeyDefs.GetItem(i);
        // Case-insensitive, so renaming "orders" also updates a reference written "ORDERS"; the
        // new name is stored as given.
        if (SameUpper(def.ReferencedTableName, oldName))
            def.ReferencedTableName = newName;
    }
}

void SplitFieldList(std::vector<std::string>& list, const std::string& text) {
    std::string separated = text;
    // Commas count as separators too, so "A,B;C" splits like "A;B;C".
    std::replace(separated.begin(), separated.end(), ',', ';');
    list = SplitFieldNames(separated);
}

bool FieldDefsHasName(const TFieldDefs& fieldDefs, const std::string& name) {
    for (const TFieldDef& field : fieldDefs.List())
        if (SameUpper(field.Name, name))
            return true;
    return false;
}

uint8_t CompressionAlgorithmToEngine(int algorithm) {
    // Values from caZlib to caPPM pass unchanged; anything outside that range becomes caNone.
    return (algorithm >= caZlib && algorithm <= caPPM) ? static_cast<uint8_t>(algorithm)
                                                       : static_cast<uint8_t>(caNone);
}

TCompressionAlgorithm CompressionAlgorithmFromEngine(int algorithm) {
    // The same range check, so a value outside the known range becomes caNone.
    return static_cast<TCompressionAlgorithm>(CompressionAlgorithmToEngine(algorithm));
}
