#pragma once

// Converters between the three ways the component layer describes a table:
// the dataset framework's field and index definitions (what applications
// see), the advanced field and foreign-key definitions (what a table
// component adds), and the engine's schema definitions (what cursors and
// tables take). Each converter clears its target first unless said
// otherwise.

#include "dbengine/access/TQLMAdvFieldDefs.h"
#include "dbengine/access/TQLMForeignKeyDefs.h"
#include "platform/data/DataTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class TFieldDefs;
class TIndexDef;
class TIndexDefs;
class TQLMConstraintDef;
class TQLMConstraintDefForeignKey;
class TQLMConstraintDefs;
class TQLMFieldDefs;
class TQLMIndexDef;
class TQLMIndexDefs;

// The framework's type of an advanced field type: time stamps become
// date-times, types the framework lacks ftUnknown.
TFieldType AdvancedToFrameworkFieldType(int advancedType);
// Raises 30289 for a framework type without an advanced type.
int FrameworkToAdvancedFieldType(TFieldType type);

// Per field: name, advanced type, size, required.
void FieldDefsToAdvFieldDefs(const TFieldDefs& fieldDefs, TQLMAdvFieldDefs& advFieldDefs);
void AdvFieldDefsToFieldDefs(const TQLMAdvFieldDefs& advFieldDefs, TFieldDefs& fieldDefs);
// Per field: name (at most 255 characters), advanced type and size.
void FieldDefsToEngineFieldDefs(const TFieldDefs& fieldDefs, TQLMFieldDefs& engineFieldDefs);

// Engine columns from the advanced definitions with their settings; unless
// `temporary`, NOT NULL and CHECK constraints for the columns and PRIMARY
// KEY / UNIQUE constraints for the engine indexes.
void AdvFieldDefsToEngineDefs(const TQLMAdvFieldDefs& advFieldDefs, TQLMFieldDefs& engineFieldDefs,
                              const TQLMIndexDefs& engineIndexDefs, bool temporary,
                              TQLMConstraintDefs& constraints);
// A PRIMARY KEY constraint for a primary index, else a UNIQUE one for a
// unique index, else none (nullptr). The constraint is added to the list.
TQLMConstraintDef* AddIndexConstraint(const TQLMIndexDef& indexDef,
                                      TQLMConstraintDefs& constraints);

// Advanced definitions of a cursor's columns: types and settings, Required
// from NOT NULL and the check range from CHECK constraints. A constraint
// column not among the table's fields raises 30032 (NOT NULL) or 30031
// (CHECK); a constraint type unknown here raises 30039.
void EngineDefsToAdvFieldDefs(const TQLMFieldDefs& cursorFieldDefs,
                              const TQLMFieldDefs& tableFieldDefs,
                              const TQLMConstraintDefs& constraints,
                              TQLMAdvFieldDefs& advFieldDefs);
// Framework definitions of a cursor's columns; NOT NULL columns are required.
void EngineDefsToFieldDefs(const TQLMFieldDefs& cursorFieldDefs,
                           const TQLMConstraintDefs& constraints, TFieldDefs& fieldDefs);

void IndexDefsToEngineIndexDefs(const TIndexDefs& indexDefs, TQLMIndexDefs& engineIndexDefs,
                                const TFieldDefs& fieldDefs, const TQLMAdvFieldDefs& advFieldDefs);
void IndexDefToEngineIndexDef(const TIndexDef& indexDef, TQLMIndexDef& engineIndexDef,
                              const TFieldDefs& fieldDefs, const TQLMAdvFieldDefs& advFieldDefs);
// Fills `engineIndexDef` (it is not cleared first beyond what it sets). An
// empty name raises 20048, empty fields 20049, a field known neither to the
// framework nor to the advanced definitions 20050. A column is descending
// when named in `descFields` or with ixDescending, case-insensitive when
// named in `caseInsFields` or with ixCaseInsensitive.
void BuildEngineIndexDef(TQLMIndexDef& engineIndexDef, const std::string& name,
                         const std::string& fields, const TQLMAdvFieldDefs& advFieldDefs,
                         const TFieldDefs& fieldDefs, const std::string& caseInsFields,
                         const std::string& descFields, TIndexOptions options);
void EngineIndexDefsToIndexDefs(const TQLMIndexDefs& engineIndexDefs, TIndexDefs& indexDefs);

// Adds one FOREIGN KEY constraint per definition (the list is not cleared).
void ForeignKeyDefsToConstraints(const TQLMForeignKeyDefs& foreignKeyDefs,
                                 TQLMConstraintDefs& constraints);
// A definition without columns raises 11418.
void ForeignKeyDefToConstraint(const TQLMForeignKeyDef& foreignKeyDef,
                               TQLMConstraintDefForeignKey& constraint);
void ConstraintsToForeignKeyDefs(const TQLMConstraintDefs& constraints,
                                 TQLMForeignKeyDefs& foreignKeyDefs);
// Definitions referencing `oldName` (ignoring case) reference `newName`.
void RenameForeignKeyReferences(const std::string& oldName, const std::string& newName,
                                TQLMForeignKeyDefs& foreignKeyDefs);

// Cuts "A, B;C" into its field names (',' and ';' separate, blanks around a
// name are not part of it); the list is cleared first.
void SplitFieldList(std::vector<std::string>& list, const std::string& text);
bool FieldDefsHasName(const TFieldDefs& fieldDefs, const std::string& name);

// 1, 2 and 3 map to themselves, every other value to 0 (none).
uint8_t CompressionAlgorithmToEngine(int algorithm);
TCompressionAlgorithm CompressionAlgorithmFromEngine(int algorithm);
