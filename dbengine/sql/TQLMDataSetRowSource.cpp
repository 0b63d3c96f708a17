/*
 * Answers a relational operator's questions about columns from an open dataset's visible fields.
 * Name lookups compare the collation's upper case of both names, and every read by column number
 * first checks the number against the cursor's visible field count. Values come through the
 * dataset for its current row or, after ReadFrom, from the given record, which is swapped into the
 * cursor's record buffer for the length of one read. Conditions are refused with 10683.
 */
#include "dbengine/sql/TQLMDataSetRowSource.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/sql/TQLMExpression.h"

namespace {

bool SameIdentifier(const std::string& a, const std::string& b) {
    return TQLMCollation::UpperCase(a) == TQLMCollation::UpperCase(b);
}

const TQLMFieldDef& VisibleDef(TQLMDataSet& dataSet, int32_t column) {
    TQLMCursor* cursor = dataSet.Handle();
    if (cursor == nullptr || column < 0 || column >= cursor->GetVisibleFieldCount())
        throw EQLMException::CreateFmt(10682, "Invalid field number - FieldNo = %d", {column});
    return *cursor->VisibleFieldDefs->GetFieldDef(column);
}

} // namespace

TQLMDataSetRowSource::TQLMDataSetRowSource(TQLMDataSet& dataSet, std::string tableName)
    : dataSet_(dataSet), tableName_(std::move(tableName)) {}

int32_t TQLMDataSetRowSource::FindField(const std::string& fieldName, const std::string& tableName,
                                        bool, std::vector<int32_t>* columns, bool) {
    // A qualifier naming another table matches nothing, so 0 is returned; an empty qualifier
    // matches fields of any table.
    if (!tableName.empty() && !SameIdentifier(tableName, tableName_))
        return 0;
    TQLMCursor* cursor = dataSet_.Handle();
    const int32_t count = cursor != nullptr ? cursor->GetVisibleFieldCount() : 0;
    int32_t found = 0;
    // Every visible field with the name is counted, so a caller can tell a missing name (0) from
    // an ambiguous one (2 or more).
    for (int32_t i = 0; i < count; ++i)
        if (SameIdentifier(cursor->VisibleFieldDefs->GetFieldDef(i)->Name, fieldName)) {
            ++found;
            if (columns != nullptr)
                columns->push_back(i);
        }
    return found;
}

void TQLMDataSetRowSource::GetColumnValue(TQLMVariant& value, int32_t column, bool) {
    // Called only for its check: a closed dataset or a column outside 0 to count minus 1 raises
    // 10682 before anything is read.
    VisibleDef(dataSet_, column);
    if (record_ == nullptr) {
        dataSet_.GetFieldValue(value, column, false, true);
        return;
    }
    // As the dataset reads a browsed row: the column from the record bytes.
    TQLMCursor& cursor = *dataSet_.Handle();
    // The cursor's own buffer is parked and put back on the normal path and on the exception path,
    // so the dataset's current row is the same after the read as before it.
    void* const parked = cursor.RecordBuffer;
    cursor.RecordBuffer = record_;
    try {
        cursor.GetFieldValue(value, column, false, true);
    } catch (...) {
        cursor.RecordBuffer = parked;
        throw;
    }
    cursor.RecordBuffer = parked;
}

int TQLMDataSetRowSource::GetColumnDataType(int32_t column) {
    return VisibleDef(dataSet_, column).AdvancedType;
}

int32_t TQLMDataSetRowSource::GetColumnSize(int32_t column) {
    return VisibleDef(dataSet_, column).Size;
}

void TQLMDataSetRowSource::SetCondition(std::unique_ptr<TQLMExpression>) {
    throw EQLMException(10683, "Error - operation is not supported");
}
