/*
 * Builds operator trees by hand for the SQL operator tests. Free functions parse expressions with
 * the lexer, turn short texts into select-list items, build COUNT items over TCountNode and
 * flatten a table into "v1|v2" strings. TAOTest adds filled MEMORY tables with optional indexes
 * and Scan, which wraps a table in a table operator. Run projects, calls BeginRead and Execute,
 * reads the result table with Rows and then calls EndRead, in that order.
 */
#pragma once

// Operator trees built by hand over small tables of the MEMORY database.

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/TQLMAO.h"
#include "dbengine/sql/TQLMAOTable.h"
#include "dbengine/sql/TQLMExprNode.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSelectListItem.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace aotest {

// A COUNT aggregate: counts the rows (or the non-null values of its one
// child) accumulated since the last reset. The real aggregates live with the
// SQL functions; the operators only drive the protocol.
class TCountNode : public TQLMExprNode {
public:
    // With a null child the node counts every accumulated row; with a child it counts only rows
    // where the child's value is not NULL.
    explicit TCountNode(std::unique_ptr<TQLMExprNode> child = nullptr)
        : TQLMExprNode(0, false, false, std::move(child)) {}
    // Returns a reference to the member result_, which is rebuilt from the count as a signed
    // 32-bit integer on each call.
    TQLMVariant& GetValue() override {
        result_.Clear(bftSignedInt32);
        result_.SetAsInteger(count_);
        return result_;
    }
    bool IsAggregated() override { return true; }
    void ResetAggregate() override { count_ = 0; }
    void AccumulateAggregate() override {
        // For example, three accumulations where the child yields 1, NULL and 4 leave count_ at 2.
        if (ChildCount() == 0 || !Child(0)->GetValue().IsNull())
            ++count_;
    }
    int GetDataType() override { return aftInteger; }

private:
    int32_t count_ = 0;
};

// The condition flag picks the boolean grammar, and the value grammar otherwise; if NextCommand
// fails, the test records a failure and parsing still goes on.
inline std::unique_ptr<TQLMExpression> Parse(const std::string& text, bool condition) {
    TQLMLexer lexer(text, nullptr);
    EXPECT_TRUE(lexer.NextCommand()) << text;
    auto expression = std::make_unique<TQLMExpression>();
    if (condition)
        expression->ParseBooleanExpression(lexer);
    else
        expression->ParseValueExpression(lexer);
    return expression;
}

inline std::unique_ptr<TQLMExpression> Condition(const std::string& text) {
    return Parse(text, true);
}

// "T.COL", "COL", "*", "T.*", "COL AS ALIAS".
inline TQLMSelectListItem Item(const std::string& text) {
    TQLMSelectListItem item;
    std::string name = text;
    // The alias is split off first, so "T.ID AS KEY" gives alias KEY, then table T and column ID;
    // the match is case-sensitive and needs the spaces around AS.
    const size_t as = name.find(" AS ");
    if (as != std::string::npos) {
        item.Alias = name.substr(as + 4);
        name = name.substr(0, as);
    }
    const size_t dot = name.find('.');
    if (dot != std::string::npos) {
        item.TableName = name.substr(0, dot);
        name = name.substr(dot + 1);
    }
    // "T.*" keeps "*" as the column name and also sets AllColumnsOfTable.
    item.AllColumnsOfTable = name == "*";
    item.ColumnName = name;
    return item;
}

inline TQLMFields Items(const std::vector<std::string>& texts) {
    TQLMFields items;
    for (const std::string& text : texts)
        items.push_back(Item(text));
    return items;
}

inline TQLMSelectListItem Computed(std::unique_ptr<TQLMExpression> expression,
                                   const std::string& alias = "") {
    TQLMSelectListItem item;
    item.Computed = true;
    item.Expression = std::move(expression);
    item.Alias = alias;
    return item;
}

inline TQLMSelectListItem Computed(const std::string& text, const std::string& alias = "") {
    return Computed(Parse(text, false), alias);
}

inline TQLMSelectListItem Count(const std::string& column, const std::string& alias) {
    // An empty column leaves the child null, which counts rows; otherwise the parsed root is taken
    // out of its expression and becomes the child.
    std::unique_ptr<TQLMExprNode> child;
    if (!column.empty())
        child = Parse(column, false)->ReleaseRoot();
    return Computed(
        std::make_unique<TQLMExpression>(std::make_unique<TCountNode>(std::move(child))), alias);
}

// The shown rows, in the table's order, as "v1|v2|..." with "-" for NULL.
inline std::vector<std::string> Rows(TQLMTable& table) {
    // Values are read with AsString, so a stored string "-" looks the same as NULL here.
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i) {
            if (i > 0)
                row += '|';
            const TField& field = table.Fields(i);
            row += field.IsNull() ? "-" : field.AsString();
        }
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<std::string> FieldNames(TQLMTable& table) {
    std::vector<std::string> names;
    for (int i = 0; i < table.FieldCount(); ++i)
        names.push_back(table.Fields(i).FieldName());
    return names;
}

struct TTestField {
    std::string name;
    TFieldType type = ftInteger;
    int size = 0;
};

class TAOTest : public tabletest::TTableTest {
protected:
    // A MEMORY table with the rows (nullptr-free TVariant rows; an empty
    // TVariant is NULL) and indexes as (name, fields) pairs.
    void MakeTable(const std::string& name, const std::vector<TTestField>& fields,
                   const std::vector<std::vector<TVariant>>& rows,
                   const std::vector<std::pair<std::string, std::string>>& indexes = {},
                   const std::string& database = "MEMORY") {
        // Index definitions are added before CreateTable so the table is created with them, and
        // the table is closed at the end so each operator opens it itself.
        TQLMTable& table = Table(database, name);
        for (const TTestField& field : fields)
            table.FieldDefs().Add(field.name, field.type, field.size);
        // The columns of an index are given as a semicolon list, such as "A;B".
        for (const auto& [index, columns] : indexes)
            table.IndexDefs().Add(index, columns, 0);
        table.CreateTable();
        table.Open();
        for (const auto& row : rows)
            table.AppendRecord(row);
        table.Close();
    }

    // A table of integer columns.
    void MakeIntTable(const std::string& name, const std::vector<std::string>& columns,
                      const std::vector<std::vector<TVariant>>& rows,
                      const std::vector<std::pair<std::string, std::string>>& indexes = {}) {
        std::vector<TTestField> fields;
        for (const std::string& column : columns)
            fields.push_back({column, ftInteger, 0});
        MakeTable(name, fields, rows, indexes);
    }

    static std::unique_ptr<TQLMAOTable> Scan(const std::string& name, const std::string& alias = "",
                                             bool live = false) {
        // The alias defaults to the table name, and the live flag is passed third.
        return std::make_unique<TQLMAOTable>("MEMORY", "", live, true, alias.empty() ? name : alias,
                                             name, "");
    }

    // Projects, executes and reads the operator's result.
    static std::vector<std::string> Run(TQLMAO& op, const TQLMFields& items,
                                        bool distinct = false) {
        // The last item's position is the item count less one, so an empty list, as the union
        // tests pass, gives -1.
        op.SetProjection(items, static_cast<int32_t>(items.size()) - 1, distinct);
        op.BeginRead();
        op.Execute(true);
        // The rows are copied into strings before EndRead.
        std::vector<std::string> rows = Rows(*op.ResultTable());
        op.EndRead();
        return rows;
    }
};

} // namespace aotest
