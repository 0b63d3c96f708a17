#include "dbengine/sql/TQLMSQLInsert.h"

#include "dbengine/access/QLMRecordCopy.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/QLMAssignValueToField.h"
#include "dbengine/sql/QLMSQLQueryData.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSQLSelect.h"

namespace {

const char* const kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";

} // namespace

TQLMSQLInsert::TQLMSQLInsert(TQLMLexer& lexer, TQLMQuery* query) : TQLMSQLCommand(lexer, query) {}

TQLMSQLInsert::~TQLMSQLInsert() = default;

void TQLMSQLInsert::Parse() {
    if (AtEnd())
        throw EQLMException(30204, "Blank SQL command");
    if (!NextToken())
        RaiseEndOfCommand(30205);
    if (!AtKeyword("INTO"))
        RaiseTokenExpected(30206, "INTO");
    const std::initializer_list<TTokenType> names = {tktString, tktQuotedString, tktBracketedString,
                                                     tktReservedWord};
    NextTokenOfKinds(names, 30207, kTableNameExpected);
    if (AtKeyword("MEMORY")) {
        InMemory = true;
        NextTokenOfKinds(names, 30208, kTableNameExpected);
    }
    TableName = Token.Text;
    if (!NextToken())
        RaiseEndOfCommand(30209);
    if (AtKeyword("PASSWORD")) {
        NextTokenOfKinds({tktQuotedString}, 30210,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                         "found at line %d, column %d");
        Password = Token.Text;
        if (!NextToken())
            RaiseEndOfCommand(30211);
    }
    if (Token.TokenType == tktLeftParenthesis)
        ParseColumnList();
    if (AtKeyword("VALUES")) {
        ParseValues();
    } else if (AtKeyword("SELECT")) {
        Select = std::make_unique<TQLMSQLSelect>(*Lexer, Query);
        Select->Parse();
        ReadToken();
    }
}

// "(" column {"," column} ")"; the statement may end after it.
void TQLMSQLInsert::ParseColumnList() {
    for (;;) {
        NextTokenOfKinds({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 2156,
                         "Field name expected, but '%s' found at line %d, column %d");
        ColumnNames.push_back(Token.Text);
        NextTokenOfKinds({tktRightParenthesis, tktComma}, 30212,
                         "')' or ',' symbol expected, but '%s' found at line %d, column %d");
        if (Token.TokenType == tktRightParenthesis)
            break;
    }
    NextToken();
}

// VALUES "(" value {"," value} ")"; values may also stand apart by blanks.
void TQLMSQLInsert::ParseValues() {
    HasValues = true;
    NextTokenOfKinds({tktLeftParenthesis}, 30214,
                     "'(' symbol expected, but '%s' found at line %d, column %d");
    NextToken();
    while (Token.TokenType != tktRightParenthesis) {
        if (AtEnd())
            RaiseEndOfCommand(30203);
        auto value = std::make_unique<TQLMExpression>();
        SetExpressionQueryData(*value, Query);
        value->ParseValueExpression(*Lexer);
        ReadToken();
        if (value->IsEmpty())
            RaiseAtToken(30357, "Error parsing parameter '%s' at line %d, column %d");
        Values.push_back(std::move(value));
        if (Token.TokenType == tktComma)
            NextToken();
    }
    NextToken();
}

void TQLMSQLInsert::Execute(TQLMQuery* query, bool, bool&, bool) {
    RowsAffected = 0;
    TQLMTable table(nullptr);
    if (query != nullptr) {
        table.SetDatabaseName(query->DatabaseName());
        table.SetSessionName(query->SessionName());
        table.EventSender = query;
    }
    table.SetInMemory(InMemory || (query != nullptr && query->InMemory()));
    table.SetTableName(TableName);
    table.Open();
    if (Select)
        InsertSelected(table, query);
    else
        InsertValues(table);
    table.Close();
}

void TQLMSQLInsert::InsertValues(TQLMTable& table) {
    table.Append();
    try {
        const bool byName = ColumnNames.size() == Values.size();
        for (size_t i = 0; i < Values.size(); ++i) {
            TField& field =
                byName ? table.FieldByName(ColumnNames[i]) : table.Fields(static_cast<int>(i));
            AssignValueToField(Values[i]->GetValue(true), field);
        }
        table.Post();
    } catch (...) {
        table.Cancel();
        throw;
    }
    RowsAffected = 1;
}

// The query's rows are appended field by field by name.
void TQLMSQLInsert::InsertSelected(TQLMTable& table, TQLMQuery* query) {
    bool readOnly = true;
    Select->Execute(query, true, readOnly, false);
    TQLMDataSet* rows = Select->GetResultDataset();
    if (rows == nullptr)
        return;
    const int before = table.RecordCount();
    std::string log;
    CopyDataSetRecords(*rows, table, false, tbopBatchAppend, log);
    if (!log.empty())
        throw EQLMException::CreateFmt(
            11350, "Error - INSERT from SELECT failed, table name = %s, error log: %s",
            {TableName, log});
    RowsAffected = table.RecordCount() - before;
}
