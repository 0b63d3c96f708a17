/*
 * Helpers that let table tests read and write rows through a cursor by field name.
 * TQLMTableTestEnvironment opens a database of test tables with session 1 and finds its tables by
 * name. Put, PutText and Get move nullable integers and text through a TQLMVariant: an empty
 * optional leaves the variant unset, so the field is written null, and a null field reads back as
 * nullopt. Insert fills a fresh record buffer from named values and posts it. Column and ReadAll
 * walk records with GetRecord(grmNext) until it stops returning grrOK and collect the named fields
 * in that order.
 */
#pragma once

#include "TQLMTableTestCursor.h"
#include "TQLMTableTestData.h"
#include "TQLMTestEnvironment.h"
#include "TQLMTestScanExpression.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMExpressionRegistry.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/storage/QLMTableCursorOpener.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/storage/support/QLMTestSchema.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using TQLMTestRow = std::vector<std::pair<std::string, std::optional<int32_t>>>;

// A database of test tables with session 1 on it.
class TQLMTableTestEnvironment : public TQLMTestEnvironment<TQLMTableTestDatabase> {
public:
    // The base is given 1, the session the comment above names as the one on the database.
    TQLMTableTestEnvironment() : TQLMTestEnvironment(1) {}

    TQLMTableTestData& Table(const std::string& name) {
        // The cast takes every table of this database to be a TQLMTableTestData; Find's result is
        // dereferenced as it comes back.
        return static_cast<TQLMTableTestData&>(*Find(name));
    }
};

// The field's position comes from the cursor's field definitions by name, so `field` must name a
// column of the cursor's table.
inline void Put(TQLMCursor& cursor, const std::string& field, std::optional<int32_t> value) {
    TQLMVariant variant;
    // With no value the variant keeps its empty state, which writes the field as null.
    if (value)
        variant.SetAsInteger(*value);
    cursor.SetFieldValue(variant, cursor.FieldDefs->IndexOfName(field), true);
}

inline void PutText(TQLMCursor& cursor, const std::string& field, const std::string& value) {
    TQLMVariant variant;
    variant.SetAsString(value);
    cursor.SetFieldValue(variant, cursor.FieldDefs->IndexOfName(field), true);
}

// Reads the named field of the current record; a null field gives nullopt, and any other value is
// read back as an integer.
inline std::optional<int32_t> Get(TQLMCursor& cursor, const std::string& field) {
    TQLMVariant value;
    cursor.GetFieldValue(value, cursor.FieldDefs->IndexOfName(field), true, true);
    if (value.IsNull())
        return std::nullopt;
    return value.GetAsInteger();
}

// The given column of every record the cursor walks to from its start, in
// its order.
inline std::vector<std::optional<int32_t>> Column(TQLMCursor& cursor, const std::string& field) {
    std::vector<std::optional<int32_t>> values;
    // SetToBegin moves back to the start first, so the result does not depend on where the cursor
    // stood before the call.
    cursor.SetToBegin();
    while (cursor.GetRecord(grmNext) == grrOK)
        values.push_back(Get(cursor, field));
    return values;
}

// A new record of the given values (others null), posted.
inline TQLMRecordID Insert(TQLMTableTestCursor& cursor, const TQLMTestRow& row) {
    // The buffer is reset before the values go in, so every field the row does not name keeps its
    // initial value, null as the comment above says.
    cursor.InitRecordBuffer(cursor.RecordBuffer, true);
    for (const auto& [field, value] : row)
        Put(cursor, field, value);
    cursor.PostRecord(true);
    // The ID is the one the cursor stands on after PostRecord, that of the record just posted.
    return cursor.CurrentRecordID;
}

// Every record of the table in storage order, as the given columns' values.
inline std::vector<std::vector<std::optional<int32_t>>>
ReadAll(TQLMTableTestEnvironment& env, const std::string& table,
        const std::vector<std::string>& columns) {
    // A cursor opened just now, so the walk starts from the table's first record without a
    // SetToBegin.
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
