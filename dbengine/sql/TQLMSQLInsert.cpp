#include "dbengine/sql/TQLMSQLInsert.h"

#include "dbengine/access/QLMRecordCopy.h"
#include "dbengine/access/TQLMCopyBatches.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMSQLParams.h"
#include "dbengine/sql/QLMAssignValueToField.h"
#include "dbengine/sql/QLMSQLQueryData.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSQLSelect.h"

namespace {

const char* const kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";

// The log's last line ends the message: its line break would leave the
// error's code on a line of its own.
std::string WithoutLastBreak(std::string log) {
    if (log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0)
        log.resize(log.size() - 2);
    return log;
}

// The copy's log, with what a dropped batch took and what stays.
std::string CopyFailure(std::string log, const TQLMCopyBatches& batches) {
    log = WithoutLastBreak(std::move(log));
    if (!batches.BatchDropped())
        return log;
    if (!batches.CommitFailure().empty())
        log += (log.empty() ? "" : "\r\n") +
               std::string("Error copying table. The commit of the records copied failed due to "
                           "error: ") +
               batches.CommitFailure();
    return log + "; " + batches.DropNote();
}

[[noreturn]] void RaiseCopyFailed(const std::string& table, const std::string& log) {
    throw EQLMException::CreateFmt(
        11350, "Error - INSERT from SELECT failed, table name = %s, error log: %s", {table, log});
}

// The rows are in the table; the medium did not confirm that a power loss
// would leave them there. Said once, with the commit's own error.
[[noreturn]] void RaiseUnconfirmed(const std::string& table, const std::string& log,
                                   const TQLMCopyBatches& batches) {
    std::string cause;
    try {
        std::rethrow_exception(batches.Unconfirmed());
    } catch (const Exception& e) {
        cause = e.Message();
    }
    const size_t code = cause.rfind(" - Native error: ");
    if (code != std::string::npos)
        cause.resize(code);
    // Run again, the statement would add its rows a second time.
    const std::string advice = QLMNativeErrors::kCommitNotConfirmedAdvice;
    const size_t generic = cause.rfind(advice);
    if (generic != std::string::npos)
        cause.replace(generic, advice.size(),
                      "The changes are in: do not run the statement again, it would add its rows "
                      "a second time");
    std::string message = Format("Error - INSERT from SELECT inserted %d rows into table %s; %s",
                                 batches.Committed(), table, cause);
    if (!log.empty())
        message += ", error log: " + log;
    throw EQLMException(QLMNativeErrors::kCommitNotConfirmed, message);
}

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
        rebindable_ = false;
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
        const int start = Lexer->GetPosition();
        auto value = std::make_unique<TQLMExpression>();
        SetExpressionQueryData(*value, Query);
        value->ParseValueExpression(*Lexer);
        ReadToken();
        if (value->IsEmpty())
            RaiseAtToken(30357, "Error parsing parameter '%s' at line %d, column %d");
        NoteValue(*value, start);
        Values.push_back(std::move(value));
        if (Token.TokenType == tktComma)
            NextToken();
    }
    NextToken();
}

// Only a constant keeps its value from one run to the next; any other tree
// (a subquery, the clock) is left to a new parse. A parameter's value is
// rebound only where it stands alone, so that its type and nullness decide
// the parse as they did the first time.
void TQLMSQLInsert::NoteValue(const TQLMExpression& value, int start) {
    const int end = Lexer->GetPosition();
    if (dynamic_cast<const TQLMExprNodeConst*>(value.Root()) == nullptr) {
        rebindable_ = false;
        return;
    }
    int params = 0;
    TToken token;
    TToken param;
    for (int i = start; i < end; ++i)
        if (Lexer->SetPosition(i, token) && token.TokenType == tktParameter) {
            ++params;
            param = token;
        }
    Lexer->SetPosition(end, token);
    if (params == 0)
        return;
    if (params > 1 || end - start != 1 || !param.Value) {
        rebindable_ = false;
        return;
    }
    for (const TParamValue& before : paramValues_)
        if (TQLMCollation::SameUpperCase(before.name, param.Text))
            distinctNames_ = false;
    paramValues_.push_back(
        {Values.size(), param.Text, param.Value->DataType(), param.Value->IsNull()});
}

bool TQLMSQLInsert::Rebind(const TQLMSQLParams& params) {
    if (!rebindable_)
        return false;
    Lexer = nullptr; // the run that parsed the statement has ended
    // The run's parameters mostly stand in the order of the values that name
    // them: the k-th one is looked at first. While every one before it was
    // the name of a value before, all unlike this one, it is the first of
    // this name, as the search by name would find.
    bool inOrder = distinctNames_;
    int position = 0;
    for (const TParamValue& bound : paramValues_) {
        const TQLMSQLParam* param = nullptr;
        if (inOrder && position < params.GetCount() &&
            TQLMCollation::SameUpperCase(params.GetItem(position).Name(), bound.name))
            param = &params.GetItem(position);
        else
            param = params.FindParam(bound.name);
        inOrder = inOrder && position < params.GetCount() && param == &params.GetItem(position);
        ++position;
        if (param == nullptr || param->DataType() != bound.dataType ||
            param->IsNull() != bound.null)
            return false;
        TQLMVariant& value = Values[bound.index]->Root()->GetValue();
        if (bound.null)
            value.Clear(bound.dataType);
        else
            value.Assign(*param, true);
    }
    return true;
}

void TQLMSQLInsert::Execute(TQLMQuery* query, bool, bool&, bool) {
    RowsAffected = 0;
    TQLMTable& table =
        table_.Open(query, TableName, InMemory || (query != nullptr && query->InMemory()));
    try {
        if (Select)
            InsertSelected(table, query);
        else
            InsertValues(table);
    } catch (...) {
        table_.Discard();
        throw;
    }
    table_.EndRun(!Select);
}

void TQLMSQLInsert::InsertValues(TQLMTable& table) {
    table.Append();
    try {
        const bool byName = ColumnNames.size() == Values.size();
        for (size_t i = 0; i < Values.size(); ++i) {
            TField& field =
                byName ? table.FieldByName(ColumnNames[i]) : table.Fields(static_cast<int>(i));
            AssignValueToField(Values[i]->GetValue(true), field, table);
        }
        table.Post();
    } catch (...) {
        table.Cancel();
        throw;
    }
    RowsAffected = 1;
}

// Each result column goes into the table's field of its name. A column that
// no field is named after (a computed one without alias, say) goes by its
// position: into the field that the column list names there, or else the
// table's field at that position, unless a column of that name fills it.
std::vector<int> TQLMSQLInsert::TargetFields(const TDataSet& rows, const TQLMTable& table) const {
    std::vector<int> targets = FieldsOfSameName(rows, table);
    std::vector<bool> taken(table.FieldDefs().Count(), false);
    for (int target : targets)
        if (target >= 0)
            taken[target] = true;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (targets[i] >= 0)
            continue;
        const int place = ColumnNames.empty()      ? static_cast<int>(i)
                          : i < ColumnNames.size() ? table.FieldDefs().IndexOf(ColumnNames[i])
                                                   : -1;
        if (place >= 0 && place < static_cast<int>(taken.size()) && !taken[place]) {
            targets[i] = place;
            taken[place] = true;
        }
    }
    return targets;
}

// Outside a transaction the rows go into a disk table in batches of one
// commit each (TQLMCopyBatches), which the rows refused for themselves do
// not stop. An interrupt from a record event, or any other error the copy
// passes on, ends the statement between two rows with the rows copied so
// far committed, as they were with a commit each.
void TQLMSQLInsert::InsertSelected(TQLMTable& table, TQLMQuery* query) {
    bool readOnly = true;
    Select->Execute(query, true, readOnly, false);
    TQLMDataSet* rows = Select->GetResultDataset();
    if (rows == nullptr)
        return;
    const int before = table.RecordCount();
    std::string log;
    TQLMCopyBatches batches(table);
    try {
        CopyDataSetRecords(*rows, table, false, tbopBatchAppend, TargetFields(*rows, table), log,
                           &batches);
    } catch (...) {
        if (!batches.Commit())
            RaiseCopyFailed(TableName, CopyFailure(log, batches));
        if (batches.Unconfirmed())
            RaiseUnconfirmed(TableName, WithoutLastBreak(log), batches);
        throw;
    }
    batches.Commit();
    if (batches.BatchDropped())
        RaiseCopyFailed(TableName, CopyFailure(log, batches));
    log = WithoutLastBreak(std::move(log));
    if (batches.Unconfirmed())
        RaiseUnconfirmed(TableName, log, batches);
    if (!log.empty())
        RaiseCopyFailed(TableName, log);
    RowsAffected = table.RecordCount() - before;
}
