#include "tools/qlmquery/TQueryRunner.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/base/TQLMInterrupt.h"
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
#include <exception>
#include <functional>
#include <optional>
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

// Whether the statement ended because a signal came: stopped by the record
// event or in the engine's row loops.
bool StoppedBySignal(const std::exception_ptr& error) {
    if (TInterrupt::Received() == 0)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TStopBeforeRow&) {
        return true;
    } catch (const EQLMException& e) {
        return e.NativeError() == QLMNativeErrors::kStatementInterrupted;
    } catch (...) {
        return false;
    }
}

// Runs the engine's work with its row loops looking at the signal's flag.
// When a signal stopped it, raises EInterrupted with what `said` then says;
// any other error goes on as it is.
void RunStoppable(const std::function<void()>& work, const std::function<std::string()>& said) {
    try {
        const TQLMInterrupt engine(TInterrupt::Flag());
        work();
    } catch (...) {
        if (!StoppedBySignal(std::current_exception()))
            throw;
        throw EInterrupted(said(), TInterrupt::Received());
    }
}

} // namespace

void TQueryRunner::Run(const TSqlScript& script) {
    const auto& statements = script.Statements();
    for (std::size_t i = 0; i < statements.size(); ++i)
        if (statements[i].Changes && !Write)
            throw std::runtime_error(
                (statements.size() > 1 ? "statement " + std::to_string(i + 1) + ": " : "") +
                "the statement may change the database; it runs only with --write");
    // Reading alone, a signal ends the program at once: nothing is lost.
    std::optional<TInterrupt> interrupt;
    if (Write)
        interrupt.emplace();
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::string number =
            statements.size() > 1 ? "statement " + std::to_string(i + 1) + ": " : "";
        const std::string after =
            i + 1 < statements.size() ? "; the statements after it did not run" : "";
        try {
            if (const int signal = TInterrupt::Received())
                throw EInterrupted("interrupted before it began", signal);
            if (interrupt)
                interrupt->StopAt(statements[i].Inserts || !statements[i].Changes
                                      ? TInterrupt::TStop::AtNextRow
                                      : TInterrupt::TStop::AtEnd);
            RunStatement(statements[i]);
        } catch (const EOutputError& e) {
            throw EOutputError(number + e.what() + OutputStays(i, statements[i].Changes) + after);
        } catch (const EInterrupted& e) {
            const std::string rolledBack = RollBackOpenTransaction();
            throw EInterrupted(number + e.what() + (rolledBack.empty() ? "" : "; " + rolledBack) +
                                   after,
                               e.Signal);
        } catch (const std::exception& e) {
            const std::string rolledBack = RollBackOpenTransaction();
            throw std::runtime_error(number + Failure(e, statements[i]) +
                                     (rolledBack.empty() ? "" : "\n" + rolledBack));
        }
        NoteTransaction(i);
    }
}

void TQueryRunner::RunStatement(const TSqlScript::TStatement& statement) {
    TQLMQuery query(nullptr);
    query.SetDatabaseName(Database.DatabaseName());
    query.SetSQLText(statement.Text);
    if (!statement.Changes) {
        RunStoppable(
            [&] { query.Open(); },
            [] { return "interrupted: the statement stopped before its rows were printed"; });
        PrintRows(query, statement);
        // Rows lost on the way out are this statement's failure.
        FlushOutput(stdout);
        query.Close();
    } else {
        const int rows = Change(query, statement);
        WriteOutput(stdout, Rows(rows) + " affected\n");
        FlushOutput(stdout);
        if (const int signal = TInterrupt::Received())
            throw EInterrupted("interrupted after the statement had run to its end", signal);
    }
}

int TQueryRunner::Change(TQLMQuery& query, const TSqlScript::TStatement& statement) {
    inserted_ = 0;
    if (!statement.Inserts) {
        query.ExecSQL();
        return query.RowsAffected();
    }
    Database.BeforeInsertRecord = [](TQLMDataSet*, const std::string&,
                                     const TQLMArrayOfTQLMVariant&, bool&) {
        if (TInterrupt::Received() != 0)
            throw TStopBeforeRow();
    };
    Database.AfterInsertRecord = [this](TQLMDataSet*, const std::string&,
                                        const TQLMArrayOfTQLMVariant&) { ++inserted_; };
    struct TEventsGone {
        TQLMDatabase& Database;
        ~TEventsGone() {
            Database.BeforeInsertRecord = nullptr;
            Database.AfterInsertRecord = nullptr;
        }
    } eventsGone{Database};
    // The SELECT part stops too, at the next row it computes.
    RunStoppable([&] { query.ExecSQL(); },
                 [&] {
                     if (inserted_ == 0)
                         return std::string(
                             "interrupted: no row written; the statement stopped before the first");
                     // Rows written in a transaction stay only with its commit.
                     const bool stay = !Database.InTransaction();
                     return "interrupted: " + Rows(inserted_) + " written" +
                            (stay ? ", which stay" : "") +
                            "; the statement stopped before the next";
                 });
    return query.RowsAffected();
}

// A transaction begins with the statement after which the database is in
// one, and ends with the one after which it no longer is.
void TQueryRunner::NoteTransaction(std::size_t index) {
    if (!Write || !Database.InTransaction())
        transactionStart_ = 0;
    else if (transactionStart_ == 0)
        transactionStart_ = index + 1;
}

std::string TQueryRunner::RollBackOpenTransaction() {
    if (!Write || !Database.InTransaction())
        return {};
    const std::string transaction =
        "the transaction" + (transactionStart_ > 0
                                 ? " begun by statement " + std::to_string(transactionStart_)
                                 : std::string());
    try {
        Database.Rollback();
    } catch (const std::exception& e) {
        return transaction + " could not be rolled back: " + e.what();
    }
    return transaction + " was rolled back: none of its changes stay";
}

std::string TQueryRunner::OutputStays(std::size_t index, bool ran) {
    const std::string rolledBack = RollBackOpenTransaction();
    if (!rolledBack.empty())
        return "; " + rolledBack;
    if (!Write)
        return {};
    if (ran)
        return index == 0 ? "; the statement had run: its changes stay"
                          : "; the statement had run: its changes and those before it stay";
    return index == 0 ? "" : "; the changes of the statements before it stay";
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
        if (const int signal = TInterrupt::Received())
            throw EInterrupted("interrupted: the statement's rows were not all printed", signal);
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
