#pragma once

#include "TQLMTableTestCursor.h"
#include "TQLMTableTestData.h"
#include "TQLMTestScanExpression.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMExpressionRegistry.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/storage/QLMTableCursorOpener.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A column of a test table: name, advanced type and size.
struct TQLMTestColumn {
    std::string name;
    int type = aftInteger;
    int32_t size = 0;
};

// An index of a test table: name, columns, unique and primary flags.
struct TQLMTestIndex {
    std::string name;
    std::vector<std::string> columns;
    bool unique = false;
    bool primary = false;
};

using TQLMTestRow = std::vector<std::pair<std::string, std::optional<int32_t>>>;

// A database of test tables with a session on it; the tables reach their
// partners through test cursors and build conditions as test expressions.
class TQLMTableTestEnvironment {
public:
    TQLMTableTestEnvironment() {
        RegisterTableCursorOpener(&TQLMTableTestCursor::Open);
        RegisterExpressionCreator(&TQLMTestScanExpression::Create);
    }
    ~TQLMTableTestEnvironment() {
        RegisterTableCursorOpener(nullptr);
        RegisterExpressionCreator(nullptr);
    }

    static std::unique_ptr<TQLMFieldDefs> Fields(const std::vector<TQLMTestColumn>& columns) {
        auto fields = std::make_unique<TQLMFieldDefs>();
        for (const TQLMTestColumn& column : columns) {
            TQLMFieldDef& field = *fields->AddFieldDef();
            field.Name = column.name;
            field.SetDataType(column.type, column.size);
        }
        return fields;
    }

    static std::unique_ptr<TQLMIndexDefs> Indexes(const std::vector<TQLMTestIndex>& indexes) {
        auto defs = std::make_unique<TQLMIndexDefs>();
        for (const TQLMTestIndex& index : indexes) {
            TQLMIndexDef& def = *defs->AddIndexDef();
            def.Name = index.name;
            def.Unique = index.unique || index.primary;
            def.Primary = index.primary;
            def.SetColumnCount(static_cast<int32_t>(index.columns.size()));
            for (size_t i = 0; i < index.columns.size(); ++i)
                def.GetColumn(static_cast<int32_t>(i)).FieldName = index.columns[i];
        }
        return defs;
    }

    void CreateTable(const std::string& name, const std::vector<TQLMTestColumn>& columns,
                     const std::vector<TQLMTestIndex>& indexes = {},
                     const TQLMConstraintDefs& constraints = TQLMConstraintDefs()) {
        TQLMTableTestCursor creator(session, name);
        creator.CreateTable(*Fields(columns), *Indexes(indexes), constraints);
    }

    std::unique_ptr<TQLMTableTestCursor> Open(const std::string& name, bool exclusive = false) {
        auto cursor = std::make_unique<TQLMTableTestCursor>(session, name, exclusive);
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->LoadFieldDefs();
        return cursor;
    }

    TQLMTableTestData& Table(const std::string& name) {
        TQLMTableTestCursor probe(session, name);
        return static_cast<TQLMTableTestData&>(*database.FindTableData(probe));
    }

    TQLMTableTestDatabase database;
    TQLMTableTestSession session{database, 1};
};

inline void Put(TQLMCursor& cursor, const std::string& field, std::optional<int32_t> value) {
    TQLMVariant variant;
    if (value)
        variant.SetAsInteger(*value);
    cursor.SetFieldValue(variant, cursor.FieldDefs->IndexOfName(field), true);
}

inline void PutText(TQLMCursor& cursor, const std::string& field, const std::string& value) {
    TQLMVariant variant;
    variant.SetAsString(value);
    cursor.SetFieldValue(variant, cursor.FieldDefs->IndexOfName(field), true);
}

inline std::optional<int32_t> Get(TQLMCursor& cursor, const std::string& field) {
    TQLMVariant value;
    cursor.GetFieldValue(value, cursor.FieldDefs->IndexOfName(field), true, true);
    if (value.IsNull())
        return std::nullopt;
    return value.GetAsInteger();
}

// A new record of the given values (others null), posted.
inline TQLMRecordID Insert(TQLMTableTestCursor& cursor, const TQLMTestRow& row) {
    cursor.InitRecordBuffer(cursor.RecordBuffer, true);
    for (const auto& [field, value] : row)
        Put(cursor, field, value);
    cursor.PostRecord(true);
    return cursor.CurrentRecordID;
}

// The native error code of what the action raises; 0 when it raises none.
inline int32_t CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EQLMException& e) {
        return e.NativeError();
    }
    return 0;
}

inline std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EQLMException& e) {
        return e.Message();
    }
    return {};
}

// A PRIMARY KEY or UNIQUE constraint on the index of that name.
inline void AddKeyConstraint(TQLMConstraintDefs& constraints, const std::string& name,
                             const std::string& index, const std::vector<std::string>& columns,
                             bool primary) {
    TQLMConstraintDefUnique& key =
        primary ? static_cast<TQLMConstraintDefUnique&>(*constraints.AddPrimary())
                : *constraints.AddUnique();
    key.Name = name;
    key.Refs[2].Name = index;
    for (const std::string& column : columns)
        key.Columns.push_back({column, -1});
}

inline std::unique_ptr<TQLMConstraintDefForeignKey>
ForeignKey(const std::string& name, const std::string& referenced,
           const std::vector<std::string>& columns, uint8_t onDelete = raRestrict,
           uint8_t onUpdate = raRestrict, uint8_t match = moNone) {
    auto key = std::make_unique<TQLMConstraintDefForeignKey>();
    key->Name = name;
    key->Refs[0].Name = referenced;
    for (const std::string& column : columns)
        key->Columns.push_back({column, -1});
    key->OnDeleteAction = onDelete;
    key->OnUpdateAction = onUpdate;
    key->MatchOption = match;
    return key;
}

// Every record of the table in storage order, as the given columns' values.
inline std::vector<std::vector<std::optional<int32_t>>>
ReadAll(TQLMTableTestEnvironment& env, const std::string& table,
        const std::vector<std::string>& columns) {
    auto cursor = env.Open(table);
    std::vector<std::vector<std::optional<int32_t>>> rows;
    while (cursor->GetRecord(grmNext) == grrOK) {
        std::vector<std::optional<int32_t>> row;
        for (const std::string& column : columns)
            row.push_back(Get(*cursor, column));
        rows.push_back(row);
    }
    return rows;
}
