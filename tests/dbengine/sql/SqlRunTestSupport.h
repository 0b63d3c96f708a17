#pragma once

// Statements run end to end through the query component over tables of the
// MEMORY database and of a disk database "DISK" that the test makes with
// the table component.

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "dbengine/sql/TQLMSQLCommand.h"
#include "platform/data/TField.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sqlrun {

// Rows joined by "; ".
inline std::string Joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows)
        text += (text.empty() ? "" : "; ") + row;
    return text;
}

// `pattern` with every "%s" replaced by `column`.
inline std::string WithColumn(std::string pattern, const std::string& column) {
    for (size_t at = pattern.find("%s"); at != std::string::npos; at = pattern.find("%s", at))
        pattern.replace(at, 2, column);
    return pattern;
}

struct TColumn {
    const char* name;
    TFieldType type;
    int size = 0;
    bool required = false;
};

class TSqlRunTest : public tabletest::TTableTest {
protected:
    TSqlRunTest() { RegisterSQLEngine(); }

    // Creates the table with the columns (and an index PK on the first one
    // when `key` is set) and appends the rows.
    void MakeTable(const std::string& database, const std::string& name,
                   const std::vector<TColumn>& columns,
                   const std::vector<std::vector<TVariant>>& rows = {}, bool key = false) {
        TQLMTable& table = Table(database, name);
        for (const TColumn& column : columns)
            table.FieldDefs().Add(column.name, column.type, column.size, column.required);
        if (key)
            table.IndexDefs().Add("PK", columns.front().name, ixPrimary);
        table.CreateTable();
        table.Open();
        for (const auto& row : rows)
            table.AppendRecord(row);
        table.Close();
    }

    // Runs the statements; the rows affected, or "#" and the native error
    // code (the message for other errors, and for every error with
    // `messages`).
    std::string Exec(const std::string& sql, const std::string& database = "MEMORY",
                     bool messages = false) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName(database);
        query.SetSQLText(sql);
        try {
            query.ExecSQL();
            return std::to_string(query.RowsAffected());
        } catch (const EQLMException& e) {
            return messages ? e.Message() : "#" + std::to_string(e.NativeError());
        } catch (const Exception& e) {
            return e.Message();
        }
    }

    // The rows of a query's result: each row's values joined by "|", NULL
    // for nulls, rows joined by "; ". Errors as in Exec. The rows are read
    // from the statement's result dataset, in its order.
    std::string Rows(const std::string& sql, const std::string& database = "MEMORY") {
        return Joined(RowList(sql, database));
    }

    // The same rows one by one; an error is the one row "#" and the code
    // (the message for other errors).
    std::vector<std::string> RowList(const std::string& sql,
                                     const std::string& database = "MEMORY") {
        TQLMQuery query(nullptr);
        query.SetDatabaseName(database);
        query.SetSQLText(sql);
        try {
            query.Prepare();
            auto& processor = dynamic_cast<TQLMLocalSQLProcessor&>(*query.Processor());
            processor.Execute();
            TQLMSQLCommand* command = processor.CurrentCommand();
            TQLMDataSet* result = command != nullptr ? command->GetResultDataset() : nullptr;
            if (result == nullptr)
                return {"<no result>"};
            return RowListOf(*result);
        } catch (const EQLMException& e) {
            return {"#" + std::to_string(e.NativeError())};
        } catch (const Exception& e) {
            return {e.Message()};
        }
    }

    std::string TableRows(const std::string& database, const std::string& name) {
        TQLMTable& table = Table(database, name);
        table.Open();
        std::string rows = RowsOf(table);
        table.Close();
        return rows;
    }

    static std::string RowsOf(TDataSet& data) { return Joined(RowListOf(data)); }

    static std::vector<std::string> RowListOf(TDataSet& data) {
        std::vector<std::string> rows;
        for (data.First(); !data.Eof(); data.Next()) {
            std::string row;
            for (int i = 0; i < data.FieldCount(); ++i) {
                const TField& field = data.Fields(i);
                row +=
                    (i > 0 ? "|" : "") + (field.IsNull() ? std::string("NULL") : field.AsString());
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
};

} // namespace sqlrun
