#include "tools/qlmquery/TQueryRunner.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/EQLMParseError.h"
#include "platform/data/TField.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"
#include "tools/common/EOutputError.h"
#include "tools/common/FieldText.h"
#include "tools/common/StandardOutput.h"
#include "tools/qlmquery/EInterrupted.h"
#include "tools/qlmquery/TInterrupt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// The engine names a computed column without alias "Expr" and random digits.
bool IsMadeUpName(const std::string& name) {
    return name.size() > 4 && name.rfind("Expr", 0) == 0 &&
           std::all_of(name.begin() + 4, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool EndsWithName(const std::string& item, const std::string& name) {
    return item.size() >= name.size() &&
           UpperCase(item.substr(item.size() - name.size())) == UpperCase(name);
}

// A column's header: its name, or for a computed column without alias the
// select item as written, so that it is the same on every run.
std::vector<std::string> Headers(TQLMQuery& query, const TSqlScript::TStatement& statement) {
    std::vector<std::string> headers;
    const bool itemsMatch =
        statement.SelectItems.size() == static_cast<std::size_t>(query.FieldCount());
    for (int i = 0; i < query.FieldCount(); ++i) {
        const std::string name = query.Fields(i).FieldName();
        const std::string& item = itemsMatch ? statement.SelectItems[i] : name;
        headers.push_back(
            Cp1252ToUtf8(IsMadeUpName(name) && !EndsWithName(item, name) ? item : name));
    }
    return headers;
}

// The table named in the engine's "Cannot open table NAME, InMemory = N".
std::string UnopenedTable(const std::string& message) {
    const std::string lead = "Cannot open table ";
    const std::size_t start = message.find(lead);
    if (start == std::string::npos)
        return {};
    const std::size_t end = message.find(", InMemory", start);
    return end == std::string::npos
               ? std::string()
               : message.substr(start + lead.size(), end - start - lead.size());
}

// Whether the message holds "at line L, column C" with exactly these numbers.
bool NamesPlace(const std::string& message, const std::string& at) {
    for (auto found = message.find(at); found != std::string::npos;
         found = message.find(at, found + 1)) {
        const std::size_t end = found + at.size();
        if (end == message.size() || !std::isdigit(static_cast<unsigned char>(message[end])))
            return true;
    }
    return false;
}

// Where parsing stopped, when the engine's message points elsewhere: after
// trying and backing off, the parsers name the token where the failing
// production began, not the one that made the statement unreadable.
std::string StopNote(const EQLMParseError& error) {
    const TToken& stop = error.StoppedAt();
    const std::string message = error.what();
    const std::string at =
        "at line " + std::to_string(stop.Line) + ", column " + std::to_string(stop.Column);
    if (message.find("at line ") == std::string::npos || NamesPlace(message, at))
        return {};
    return "\nparsing stopped " + at + " (" +
           (stop.TokenType == tktNone ? "the end of the statement" : "'" + stop.Text + "'") + ")";
}

// 10333 names no join: in an outer join it means an ON without an equality
// between a column of each side, which users of other engines do not expect.
std::string JoinHint(const std::exception& error, const TSqlScript::TStatement& statement) {
    const auto* engine = dynamic_cast<const EQLMException*>(&error);
    if (engine == nullptr || engine->NativeError() != 10333 || !statement.OuterJoin)
        return {};
    return "\nhint: an outer join's ON needs an equality between a column of each side, such as "
           "A.ID = B.ID; its other conditions filter the joined rows as WHERE does";
}

// Thrown from the record event before an INSERT's next row once a signal
// came. The engine's copy of INSERT ... SELECT drops a row whose write fails
// with a standard exception and goes on with the next; this one, of no
// standard type, passes it and ends the statement where it stands, between
// two rows.
struct TStopBeforeRow {};

std::string Rows(int count) {
    return std::to_string(count) + (count == 1 ? " row" : " rows");
}

} // namespace

void TQueryRunner::Run(const TSqlScript& script) {
    const auto& statements = script.Statements();
    for (std::size_t i = 0; i < statements.size(); ++i)
        if (statements[i].Changes && !Write)
            throw std::runtime_error(
                (statements.size() > 1 ? "statement " + std::to_string(i + 1) + ": " : "") +
                "the statement may change the database; it runs only with --write");
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::string number =
            statements.size() > 1 ? "statement " + std::to_string(i + 1) + ": " : "";
        try {
            RunStatement(statements[i]);
        } catch (const EOutputError&) {
            throw;
        } catch (const EInterrupted& e) {
            throw EInterrupted(
                number + e.what() +
                    (i + 1 < statements.size() ? "; the statements after it did not run" : ""),
                e.Signal);
        } catch (const std::exception& e) {
            throw std::runtime_error(number + Failure(e, statements[i]));
        }
    }
}

void TQueryRunner::RunStatement(const TSqlScript::TStatement& statement) {
    TQLMQuery query(nullptr);
    query.SetDatabaseName(Database.DatabaseName());
    query.SetSQLText(statement.Text);
    if (!statement.Changes) {
        query.Open();
        PrintRows(query, statement);
        query.Close();
    } else {
        const int rows = Change(query, statement);
        std::printf("%s affected\n", Rows(rows).c_str());
        FlushOutput(stdout);
        if (const int signal = TInterrupt::Received())
            throw EInterrupted("interrupted after the statement had run to its end", signal);
    }
}

int TQueryRunner::Change(TQLMQuery& query, const TSqlScript::TStatement& statement) {
    const TInterrupt interrupt;
    inserted_ = 0;
    if (statement.Inserts) {
        Database.BeforeInsertRecord = [](TQLMDataSet*, const std::string&,
                                         const TQLMArrayOfTQLMVariant&, bool&) {
            if (TInterrupt::Received() != 0)
                throw TStopBeforeRow();
        };
        Database.AfterInsertRecord = [this](TQLMDataSet*, const std::string&,
                                            const TQLMArrayOfTQLMVariant&) { ++inserted_; };
    }
    struct TEventsGone {
        TQLMDatabase& Database;
        ~TEventsGone() {
            Database.BeforeInsertRecord = nullptr;
            Database.AfterInsertRecord = nullptr;
        }
    } eventsGone{Database};
    try {
        query.ExecSQL();
    } catch (const TStopBeforeRow&) {
        throw EInterrupted("interrupted: " + Rows(inserted_) +
                               " written, which stay; the statement stopped before the next",
                           TInterrupt::Received());
    }
    return query.RowsAffected();
}

void TQueryRunner::PrintRows(TQLMQuery& query, const TSqlScript::TStatement& statement) {
    Out.Write(Headers(query, statement));
    std::vector<std::string> values(static_cast<std::size_t>(query.FieldCount()));
    std::vector<bool> nulls(values.size());
    for (query.First(); !query.Eof(); query.Next()) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const TField& field = query.Fields(static_cast<int>(i));
            nulls[i] = field.IsNull();
            values[i] = nulls[i] ? std::string() : FieldText(field);
        }
        Out.Write(values, nulls);
    }
}

std::string TQueryRunner::Failure(const std::exception& error,
                                  const TSqlScript::TStatement& statement) {
    const auto* parse = dynamic_cast<const EQLMParseError*>(&error);
    const std::string message = Explain(error.what()) + (parse ? StopNote(*parse) : "");
    return statement.InScript(message) + JoinHint(error, statement);
}

std::string TQueryRunner::Explain(const std::string& message) {
    const std::string table = UnopenedTable(message);
    if (table.empty())
        return message;
    std::vector<std::string> names;
    Database.GetTableNames(names);
    const auto same = [&](const std::string& name) { return UpperCase(name) == UpperCase(table); };
    if (std::none_of(names.begin(), names.end(), same))
        return "table " + table + " does not exist";
    try {
        TQLMTable opened(nullptr);
        opened.SetDatabaseName(Database.DatabaseName());
        opened.SetTableName(table);
        opened.Open();
        opened.Close();
    } catch (const std::exception& e) {
        return "table " + table + " is damaged: " + e.what();
    }
    return message;
}
