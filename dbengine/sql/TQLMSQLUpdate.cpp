#include "dbengine/sql/TQLMSQLUpdate.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMConstraintDefCheck.h"
#include "dbengine/base/TQLMConstraintDefNotNull.h"
#include "dbengine/base/TQLMConstraintDefUnique.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAssignValueToField.h"
#include "dbengine/sql/QLMSQLLiveRows.h"
#include "dbengine/sql/QLMSQLQueryData.h"
#include "dbengine/sql/TQLMDataSetRowSource.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExprNodeSubQuery.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSQLSelect.h"
#include "dbengine/sql/TQLMStatementTransaction.h"
#include "dbengine/sql/TQLMUnreadColumnsScope.h"
#include "platform/data/TField.h"

#include <algorithm>

namespace {

const char* const kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";

bool CollectFieldNames(const TQLMExprNode* node, std::vector<std::string>& names) {
    if (node == nullptr)
        return true;
    if (dynamic_cast<const TQLMExprNodeSubQuery*>(node) != nullptr)
        return false;
    if (const auto* field = dynamic_cast<const TQLMExprNodeField*>(node)) {
        names.push_back(field->FieldName());
        return true;
    }
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        if (!CollectFieldNames(node->Child(i), names))
            return false;
    return true;
}

// Clears the flag of the column with the given object ID.
void KeepLoaded(std::vector<uint8_t>& unread, const TQLMFieldDefs& fields, int32_t objectID) {
    for (int32_t i = 0; i < fields.GetCount(); ++i)
        if (fields.GetFieldDef(i)->ObjectID == objectID)
            unread[static_cast<size_t>(i)] = 0;
}

// Clears the flags of the columns the table's constraints check; false for
// a kind whose columns are not followed here.
bool KeepConstrainedLoaded(std::vector<uint8_t>& unread, const TQLMFieldDefs& fields,
                           const TQLMConstraintDefs& constraints) {
    for (int32_t c = 0; c < constraints.GetCount(); ++c) {
        const TQLMConstraintDef* definition = constraints.GetConstraintDef(c);
        if (const auto* key = dynamic_cast<const TQLMConstraintDefUnique*>(definition)) {
            for (const TQLMConstraintColumn& column : key->Columns)
                KeepLoaded(unread, fields, column.FieldObjectID);
        } else if (const auto* notNull =
                       dynamic_cast<const TQLMConstraintDefNotNull*>(definition)) {
            KeepLoaded(unread, fields, notNull->Refs[2].ObjectID);
        } else if (const auto* check = dynamic_cast<const TQLMConstraintDefCheck*>(definition)) {
            KeepLoaded(unread, fields, check->Refs[2].ObjectID);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

TQLMSQLUpdate::TQLMSQLUpdate(TQLMLexer& lexer, TQLMQuery* query) : TQLMSQLCommand(lexer, query) {}

TQLMSQLUpdate::~TQLMSQLUpdate() = default;

void TQLMSQLUpdate::Parse() {
    if (AtEnd())
        throw EQLMException(30216, "Blank SQL command");
    const std::initializer_list<TTokenType> names = {tktString, tktQuotedString, tktBracketedString,
                                                     tktReservedWord};
    NextTokenOfKinds(names, 30217, kTableNameExpected);
    if (AtKeyword("MEMORY")) {
        InMemory = true;
        NextTokenOfKinds(names, 30218, kTableNameExpected);
    }
    TableName = Token.Text;
    NextToken();
    if (AtKeyword("PASSWORD")) {
        NextTokenOfKinds({tktQuotedString}, 30219,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                         "found at line %d, column %d");
        Password = Token.Text;
        NextToken();
    }
    if (!AtKeyword("SET"))
        RaiseTokenExpected(30220, "SET");
    ParseAssignments();
    // The rows are those of SELECT * FROM [MEMORY] table with the statement's
    // WHERE clause, which so has every means of a query's WHERE.
    Select = std::make_unique<TQLMSQLSelect>(*Lexer, Query);
    Select->AllColumns = true;
    auto table = std::make_unique<TQLMTableReference>();
    if (Query != nullptr) {
        table->SessionName = Query->SessionName();
        table->DatabaseName = Query->DatabaseName();
        table->InMemory = Query->InMemory();
    }
    table->InMemory = table->InMemory || InMemory;
    table->TableName = TableName;
    table->Password = Password;
    Select->From.push_back(std::move(table));
    Select->ParseTail(false);
    ReadToken();
    if (!AtEnd())
        RaiseAtToken(30192, "Unexpected token '%s' found at line %d, column %d");
}

// column "=" value {"," column "=" value}, up to WHERE or the end.
void TQLMSQLUpdate::ParseAssignments() {
    for (;;) {
        if (!NextToken())
            RaiseEndOfCommand(30223);
        ColumnNames.push_back(Token.Text);
        NextToken();
        if (!(Token.TokenType == tktString && Token.Text == "="))
            RaiseTokenExpected(30221, "=");
        NextToken();
        auto value = std::make_unique<TQLMExpression>();
        SetExpressionQueryData(*value, Query);
        if (!AtEnd())
            value->ParseValueExpression(*Lexer);
        ReadToken();
        if (value->IsEmpty())
            RaiseAtToken(30224, "Expression expected, but '%s' found at line %d, column %d");
        Values.push_back(std::move(value));
        if (AtEnd() || AtKeyword("WHERE"))
            return;
        if (Token.TokenType != tktComma)
            RaiseTokenExpected(30222, ",");
    }
}

void TQLMSQLUpdate::Execute(TQLMQuery* query, bool, bool&, bool) {
    RowsAffected = 0;
    TQLMDataSet& rows = RunLiveSelect(*Select, query);
    rows.EventSender = query;
    const bool events = rows.HasBeforeUpdateRecordHandler() || rows.HasAfterUpdateRecordHandler();
    // The table lock is taken and given back inside the statement's commit.
    TQLMStatementTransaction::Run(rows, events, [&] {
        TQLMTableWriteLock lock(rows, 10677, 10678);
        TQLMDataSetRowSource row(rows, TableName);
        for (auto& value : Values)
            BindExpressionToAO(*value, &row);
        std::vector<int> columns;
        if (CanUpdateInBulk(rows))
            UpdateInBulk(rows);
        else if (!events && CanUpdateInPlace(rows, columns))
            UpdateInPlace(rows, row, columns);
        else
            UpdateRowByRow(rows);
    });
}

bool TQLMSQLUpdate::CanUpdateInBulk(TQLMDataSet& rows) const {
    if (rows.HasBeforeUpdateRecordHandler() || rows.HasAfterUpdateRecordHandler())
        return false;
    for (size_t i = 0; i < Values.size(); ++i) {
        if (!Values[i]->IsConstant())
            return false;
        const TQLMFieldDef* field = rows.EngineFieldDefs().FindFieldDef(ColumnNames[i]);
        if (field == nullptr)
            throw EQLMException::CreateFmt(11590, "Cannot find field %s in table %s",
                                           {ColumnNames[i], TableName});
        if (IsBLOBAdvancedFieldType(field->AdvancedType))
            return false;
    }
    return true;
}

void TQLMSQLUpdate::UpdateInBulk(TQLMDataSet& rows) {
    std::vector<const TQLMVariant*> values;
    for (auto& value : Values)
        values.push_back(value->GetValue(true));
    RowsAffected += rows.RecordCount();
    rows.First();
    {
        // The cursor is driven directly so that it works in a buffer of
        // its own (the dataset would leave it one that is gone).
        TQLMScratchRecord scratch(rows);
        rows.Handle()->UpdateAllRecords(ColumnNames, values, false);
    }
    rows.First();
}

// The rows are listed first and then changed one by one, so that a row
// the change takes out of the result (or moves within it) is changed and
// counted exactly once. Every value of a row is computed from the row as it
// was, then written.
void TQLMSQLUpdate::UpdateRowByRow(TQLMDataSet& rows) {
    std::vector<TBookmark> marks;
    for (rows.First(); !rows.Eof(); rows.Next())
        marks.push_back(rows.GetBookmark());
    for (const TBookmark& mark : marks) {
        rows.GotoBookmark(mark);
        const std::vector<std::unique_ptr<TQLMVariant>> computed = ComputeValues();
        rows.Edit();
        try {
            for (size_t i = 0; i < Values.size(); ++i)
                AssignValueToField(computed[i].get(), rows.FieldByName(ColumnNames[i]));
            rows.Post();
        } catch (...) {
            rows.Cancel();
            throw;
        }
        ++RowsAffected;
    }
}

std::vector<std::unique_ptr<TQLMVariant>> TQLMSQLUpdate::ComputeValues() {
    std::vector<std::unique_ptr<TQLMVariant>> computed;
    ComputeValuesInto(computed);
    return computed;
}

void TQLMSQLUpdate::ComputeValuesInto(std::vector<std::unique_ptr<TQLMVariant>>& computed) {
    computed.resize(Values.size());
    for (size_t i = 0; i < Values.size(); ++i) {
        if (!computed[i])
            computed[i] = std::make_unique<TQLMVariant>();
        computed[i]->Assign(*Values[i]->GetValue(true), true);
    }
}

// Columns the field object converts itself (dates and times, large
// integers, BLOBs) keep the row-by-row way, and so does a table with BLOB
// columns, whose values the dataset reads apart from the row.
bool TQLMSQLUpdate::CanUpdateInPlace(TQLMDataSet& rows, std::vector<int>& columns) const {
    const TQLMCursor* cursor = rows.Handle();
    if (cursor == nullptr || cursor->Temporary || cursor->VisibleFieldDefs == nullptr)
        return false;
    for (int32_t i = 0; i < cursor->GetVisibleFieldCount(); ++i)
        if (IsBLOBBaseFieldType(cursor->VisibleFieldDefs->GetFieldDef(i)->DataType))
            return false;
    for (const std::string& name : ColumnNames) {
        const TField* field = rows.FindField(name);
        if (field == nullptr)
            return false;
        switch (field->DataType()) {
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftBlob:
        case ftGraphic:
        case ftMemo:
        case ftFmtMemo:
        case ftLargeint:
            return false;
        default:
            columns.push_back(field->FieldNo() - 1);
        }
    }
    return true;
}

// As row by row, the rows are listed first, and each row's values are
// computed from the row as it was. A column assigned twice takes its last
// value, as the field would.
void TQLMSQLUpdate::UpdateInPlace(TQLMDataSet& rows, TQLMDataSetRowSource& row,
                                  const std::vector<int>& columns) {
    const std::vector<TQLMRecordID> ids = rows.RowIDsInOrder();
    // The statement's own cursor need not follow its rows in and out of
    // the WHERE after each write; its set of rows is dropped at the end.
    struct TListedRows {
        TQLMCursor& cursor;
        explicit TListedRows(TQLMCursor& c) : cursor(c) { cursor.ChangingListedRows = true; }
        ~TListedRows() {
            cursor.ChangingListedRows = false;
            try {
                cursor.ResetRecordBitmap();
            } catch (...) {
                // Dropping the cached IDs cannot fail in a way worth a report.
            }
        }
    } listed(*rows.Handle());
    // The buffers serve every row, so that a row allocates nothing of its own.
    std::string native;
    std::string old;
    // Text the statement does not touch stays where it is stored: the rows
    // are read without it, and the write keeps it.
    TQLMUnreadColumnsScope unread;
    unread.Set(rows.Handle(), ColumnsLeftUnread(rows));
    std::vector<std::unique_ptr<TQLMVariant>> computed;
    std::vector<std::pair<int, TVariant>> values;
    TQLMVariant scratch;
    for (const TQLMRecordID& id : ids) {
        rows.ReadRowInPlace(id, native);
        row.ReadFrom(native.data());
        try {
            ComputeValuesInto(computed);
        } catch (...) {
            row.ReadFrom(nullptr);
            throw;
        }
        row.ReadFrom(nullptr);
        rows.BeginEditInPlace(native, old);
        try {
            values.clear();
            for (size_t i = 0; i < columns.size(); ++i) {
                TVariant value = rows.FieldValueOf(*computed[i]);
                if (std::find(columns.begin() + static_cast<std::ptrdiff_t>(i) + 1, columns.end(),
                              columns[i]) == columns.end())
                    values.emplace_back(columns[i], std::move(value));
            }
            rows.PostInPlace(native, old, values, scratch);
        } catch (...) {
            rows.CancelInPlace(native);
            throw;
        }
        ++RowsAffected;
    }
}

bool TQLMSQLUpdate::CollectReadColumns(std::vector<std::string>& names) const {
    for (const auto& value : Values)
        if (!CollectFieldNames(value->Root(), names))
            return false;
    return Select == nullptr || Select->Where == nullptr ||
           CollectFieldNames(Select->Where->Root(), names);
}

std::vector<uint8_t> TQLMSQLUpdate::ColumnsLeftUnread(TQLMDataSet& rows) const {
    TQLMCursor* cursor = rows.Handle();
    if (cursor == nullptr || !cursor->FieldDefs)
        return {};
    const TQLMFieldDefs& fields = *cursor->FieldDefs;
    std::vector<uint8_t> unread(static_cast<size_t>(fields.GetCount()), 0);
    bool any = false;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQLMFieldDef& field = *fields.GetFieldDef(i);
        const TField* shown = rows.FindField(field.Name);
        const bool leave = IsVarStringBaseFieldType(field.DataType) &&
                           field.DefaultValue.IsNull() && shown != nullptr && !shown->Required();
        unread[static_cast<size_t>(i)] = leave ? 1 : 0;
        any = any || leave;
    }
    if (!any)
        return {};
    std::vector<std::string> read = ColumnNames;
    if (!CollectReadColumns(read))
        return {};
    for (const std::string& name : read)
        if (const int32_t i = fields.IndexOfName(name); i >= 0)
            unread[static_cast<size_t>(i)] = 0;
    if (const TQLMIndexDefs* indexes = cursor->GetIndexDefs()) {
        for (int32_t i = 0; i < indexes->GetCount(); ++i) {
            const TQLMIndexDef& index = *indexes->GetIndexDef(i);
            for (int32_t c = 0; c < index.GetColumnCount(); ++c) {
                const int32_t field = fields.IndexOfName(index.GetColumn(c).FieldName);
                if (field < 0)
                    return {};
                unread[static_cast<size_t>(field)] = 0;
            }
        }
    }
    if (!KeepConstrainedLoaded(unread, fields, rows.EngineConstraintDefs()))
        return {};
    if (std::find(unread.begin(), unread.end(), 1) == unread.end())
        return {};
    return unread;
}
