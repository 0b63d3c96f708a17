// Query statements parsed into their clauses: a table of texts with the
// parsed shape, and of texts with the error they raise.

#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSQLSelect.h"
#include "dbengine/sql/TQLMSQLUnion.h"
#include "tests/dbengine/sql/ExprTreeText.h"
#include "tests/dbengine/sql/SqlTestCursor.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using sqltest::TreeText;

// Joins the parts with the separator between them and none before the first, so an empty vector
// gives "" and {"a","b"} gives "a,b"; the default comma is what the expected shapes in the Clauses
// test use inside lists.
std::string Join(const std::vector<std::string>& parts, const char* separator = ",") {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i > 0 ? separator : "") + parts[i];
    return text;
}

// A computed item shows its expression tree through TreeText, and a plain one shows its optional
// table prefix and its column name. Any alias follows after " AS ", so "t.b y" reads "t.b AS y"
// and "c 'z'" reads "c AS z".
std::string ItemText(const TQLMSelectListItem& item) {
    std::string text = item.Computed
                           ? TreeText(*item.Expression)
                           : (item.TableName.empty() ? "" : item.TableName + ".") + item.ColumnName;
    return item.Alias.empty() ? text : text + " AS " + item.Alias;
}

// A join node shows as its kind applied to its left and right references, built recursively, so
// nested joins print as nested calls such as "INNER(INNER(a,b ON ...),c ON ...)". A table shows
// its optional MEMORY, database prefix, name, alias and password.
std::string ReferenceText(const TQLMTableReference& ref) {
    if (ref.Kind == TQLMTableReference::trkJoin) {
        // The array is indexed by ref.JoinKind, so its order must follow the values of that kind,
        // or every join would print under a neighbouring name.
        static const char* const kinds[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
        std::string text = std::string(ref.Natural ? "NATURAL " : "") + kinds[ref.JoinKind] + "(" +
                           ReferenceText(*ref.Left) + "," + ReferenceText(*ref.Right);
        // ON and USING are each added only when present, so "a LEFT JOIN b USING (id)" gives
        // "LEFT(a,b USING id)" and a CROSS join shows neither.
        if (ref.On)
            text += " ON " + TreeText(*ref.On);
        if (!ref.UsingColumns.empty())
            text += " USING " + Join(ref.UsingColumns);
        return text + ")";
    }
    // For example, "db.u AS x PASSWORD 'pw'" prints as "db.u x PASSWORD pw", with the AS keyword
    // and the quotes gone.
    std::string text = (ref.InMemory ? "MEMORY " : "") +
                       (ref.DatabaseName.empty() ? "" : ref.DatabaseName + ".") + ref.TableName;
    if (!ref.Alias.empty())
        text += " " + ref.Alias;
    if (!ref.Password.empty())
        text += " PASSWORD " + ref.Password;
    return text;
}

// Builds one token per clause in a fixed order and joins them with spaces. Every expected shape in
// the Clauses test depends on this order, not on the order the clauses were written.
std::string SelectText(const TQLMSQLSelect& s) {
    std::vector<std::string> parts;
    if (s.Distinct)
        parts.push_back("DISTINCT");
    // A negative row count means no TOP clause. The first row is printed as stored, which shows -1
    // when only a count was given ("TOP 5,-1").
    if (s.TopRowCount >= 0)
        parts.push_back("TOP " + std::to_string(s.TopRowCount) + "," +
                        std::to_string(s.TopFirstRow));
    std::vector<std::string> items;
    for (const auto& item : s.SelectList)
        items.push_back(ItemText(item));
    // With all columns selected only "*" appears; otherwise the items are shown in brackets even
    // when there is just one, as in "[a]".
    parts.push_back(s.AllColumns ? "*" : "[" + Join(items) + "]");
    if (!s.IntoTableName.empty())
        parts.push_back(std::string("INTO ") + (s.InMemory ? "MEMORY " : "") +
                        (s.IntoDatabaseName.empty() ? "" : s.IntoDatabaseName + ".") +
                        s.IntoTableName);
    std::vector<std::string> from;
    for (const auto& ref : s.From)
        from.push_back(ReferenceText(*ref));
    // FROM is always emitted, so a statement that parsed with no table references would show as
    // "FROM ".
    parts.push_back("FROM " + Join(from));
    if (s.Where)
        parts.push_back("WHERE " + TreeText(*s.Where));
    if (!s.GroupBy.empty()) {
        std::vector<std::string> group;
        for (const auto& item : s.GroupBy)
            group.push_back(ItemText(item));
        parts.push_back("GROUP " + Join(group));
    }
    if (s.Having)
        parts.push_back("HAVING " + TreeText(*s.Having));
    if (!s.OrderByIndexName.empty())
        parts.push_back("ORDER INDEX " + s.OrderByIndexName);
    std::vector<std::string> order;
    // A key given by number prints that number, otherwise its optional table and its name. Flags
    // follow, so "ORDER BY 2 DESC NOCASE, t.a" gives "2 DESC NOCASE,t.a".
    for (const auto& sortKey : s.OrderBy)
        order.push_back((sortKey.ColumnNumber >= 0
                             ? std::to_string(sortKey.ColumnNumber)
                             : (sortKey.TableName.empty() ? "" : sortKey.TableName + ".") +
                                   sortKey.ColumnName) +
                        (sortKey.Descending ? " DESC" : "") +
                        (sortKey.CaseInsensitive ? " NOCASE" : ""));
    if (!order.empty())
        parts.push_back("ORDER " + Join(order));
    return Join(parts, " ");
}

// A select leaf is wrapped in braces. A set operation prints its name, its ALL, CORRESPONDING and
// BY parts, then both operands recursively, which makes precedence visible as nesting.
std::string NodeText(const TQLMQueryExprNode& node) {
    if (node.Kind == TQLMQueryExprNode::qekSelect)
        return "{" + SelectText(*node.Select) + "}";
    // Indexed by node.Kind, so the names must stay in the order of those kind values.
    static const char* const names[] = {"", "UNION", "EXCEPT", "INTERSECT"};
    std::string text = names[node.Kind];
    if (node.All)
        text += " ALL";
    if (node.Corresponding)
        text += " CORRESPONDING";
    if (!node.CorrespondingBy.empty())
        text += " BY " + Join(node.CorrespondingBy);
    return text + "(" + NodeText(*node.Left) + "," + NodeText(*node.Right) + ")";
}

// The parsed statement as text, or "#" and the native error code.
std::string Parsed(const std::string& sql) {
    // The lexer must be moved onto the first command before the parser reads it. Any engine
    // exception is reduced to "#" and its native code, so error cases compare codes only and not
    // texts.
    try {
        TQLMLexer lexer(sql, nullptr);
        lexer.NextCommand();
        TQLMSQLUnion statement(lexer, nullptr);
        statement.Parse();
        return NodeText(*statement.Root);
    } catch (const EQLMException& e) {
        return "#" + std::to_string(e.NativeError());
    }
}

// Each pair holds a statement and the text its parse tree must render to, or an error code where
// parsing must fail, such as a reserved word used as a column.
TEST(TQLMSQLSelectParse, Clauses) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM t", "{* FROM t}"},
        {"select all a, b from t", "{[a,b] FROM t}"},
        {"SELECT DISTINCT TOP 10, 21 * FROM t", "{DISTINCT TOP 10,21 * FROM t}"},
        {"SELECT TOP 5 a FROM t", "{TOP 5,-1 [a] FROM t}"},
        {"SELECT a AS x, t.b y, c 'z', [d] [w w], t.* FROM t",
         "{[a AS x,t.b AS y,c AS z,d AS w w,t.*] FROM t}"},
        {"SELECT [my col], b, c d, e || f, g FROM t", "{[my col,b,c AS d,||(e,f),g] FROM t}"},
        {"SELECT true, x FROM t WHERE a = 1", "{[True,x] FROM t WHERE =(a,1)}"},
        {"SELECT count, n FROM t", "#30160"},
        {"SELECT a + 1, COUNT(*) AS n, UPPER(b) FROM t",
         "{[+(a,1),COUNT(*)() AS n,UPPER(b)] FROM t}"},
        {"SELECT * INTO u FROM t", "{* INTO u FROM t}"},
        {"SELECT * INTO MEMORY db.u FROM t", "{* INTO MEMORY db.u FROM t}"},
        {"SELECT * FROM MEMORY t, db.u AS x PASSWORD 'pw', [my table] y",
         "{* FROM MEMORY t,db.u x PASSWORD pw,my table y}"},
        {"SELECT * FROM MEMORY.t", "{* FROM MEMORY.t}"},
        {"SELECT a AS x FROM t WHERE x > 1", "{[a AS x] FROM t WHERE >(a,1)}"},
        {"SELECT * FROM t WHERE x > 1", "{* FROM t WHERE >(x,1)}"},
        {"SELECT a, SUM(b) FROM t GROUP BY a, t.c HAVING SUM(b) > 2 ORDER BY 2 DESC NOCASE, t.a",
         "{[a,SUM(b)] FROM t GROUP a,t.c HAVING >(SUM(b),2) ORDER 2 DESC NOCASE,t.a}"},
        {"SELECT * FROM t ORDER BY INDEX byName", "{* FROM t ORDER INDEX byName}"},
        {"SELECT * FROM a LEFT JOIN b USING (id)", "{* FROM LEFT(a,b USING id)}"},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.id = b.aid",
         "{* FROM LEFT(a,b ON =(a.id,b.aid))}"},
        {"SELECT * FROM a CROSS JOIN b", "{* FROM CROSS(a,b)}"},
        {"SELECT * FROM a NATURAL FULL JOIN b", "{* FROM NATURAL FULL(a,b)}"},
        {"SELECT * FROM a JOIN b ON x = 1 JOIN c ON y = 1",
         "{* FROM INNER(INNER(a,b ON =(x,1)),c ON =(y,1))}"},
        {"SELECT * FROM a JOIN b JOIN c ON x = 1 ON y = 1",
         "{* FROM INNER(a,INNER(b,c ON =(x,1)) ON =(y,1))}"},
        {"SELECT * FROM (a RIGHT JOIN b ON x = 1), c", "{* FROM RIGHT(a,b ON =(x,1)),c}"},
        // Set operations: INTERSECT binds tighter; the rest nest to the left.
        {"SELECT a FROM t UNION SELECT a FROM u INTERSECT SELECT a FROM v",
         "UNION({[a] FROM t},INTERSECT({[a] FROM u},{[a] FROM v}))"},
        {"SELECT a FROM t EXCEPT ALL SELECT a FROM u MINUS SELECT a FROM v",
         "EXCEPT(EXCEPT ALL({[a] FROM t},{[a] FROM u}),{[a] FROM v})"},
        {"(SELECT a FROM t) UNION (SELECT a FROM u)", "UNION({[a] FROM t},{[a] FROM u})"},
        {"SELECT a FROM t UNION CORRESPONDING BY (a, b) SELECT a FROM u",
         "UNION CORRESPONDING BY a,b({[a] FROM t},{[a] FROM u})"},
        {"SELECT * FROM t UNION (SELECT * FROM u UNION SELECT * FROM v)",
         "UNION({* FROM t},UNION({* FROM u},{* FROM v}))"},
    };
    // The statement is streamed into the failure message, so a broken case names itself.
    for (const auto& [sql, shape] : cases)
        EXPECT_EQ(Parsed(sql), shape) << sql;
}

// Each statement must fail with exactly the given native code. The last check also compares the
// full message, including the reported position.
TEST(TQLMSQLSelectParse, Errors) {
    const std::pair<const char*, int32_t> cases[] = {
        {"SELECT TOP x * FROM t", 30158},
        {"SELECT TOP 1, x * FROM t", 30159},
        {"SELECT TOP 99999999999 * FROM t", 30401},
        {"SELECT TOP 2147483648 * FROM t", 30401},
        {"SELECT TOP 1, 2147483648 * FROM t", 30402},
        {"SELECT a FROM t ORDER BY 99999999999", 30403},
        {"SELECT FROM t", 30160},
        {"SELECT a AS + FROM t", 30162},
        {"SELECT a FROM", 30161},
        {"SELECT a", 30184},
        {"SELECT a WHERE x = 1", 30184},
        {"SELECT a FROM ,", 30180},
        {"SELECT a FROM t, ,", 30181},
        {"SELECT * FROM t INTO u", 11337},
        {"SELECT * INTO , FROM t", 30165},
        {"SELECT * INTO d., FROM t", 30166},
        {"SELECT * FROM t GROUP a", 30185},
        {"SELECT * FROM t ORDER a", 30188},
        {"SELECT * FROM t ORDER BY INDEX ,", 11244},
        {"SELECT * FROM t ORDER BY a, ,", 30189},
        {"SELECT * FROM t ORDER BY t., ", 30186},
        {"SELECT * FROM t ORDER BY 1.5", 30187},
        {"SELECT * FROM t AS , ", 30177},
        {"SELECT * FROM t PASSWORD pw", 30178},
        {"SELECT * FROM a LEFT b", 30171},
        {"SELECT * FROM a LEFT WHERE b", 30175},
        {"SELECT * FROM a JOIN , b", 30176},
        {"SELECT * FROM a JOIN b USING id", 30167},
        {"SELECT * FROM a CROSS x JOIN b", 30168},
        {"SELECT * FROM a LEFT x JOIN b", 30171},
        {"SELECT a FROM t UNION CORRESPONDING BY a SELECT a FROM u", 30193},
        {"SELECT a FROM t UNION INSERT", 30194},
        {"DELETE FROM t", 30194},
        {"SELECT * FROM t WHERE a = 1 b", 30190},
    };
    for (const auto& [sql, code] : cases)
        EXPECT_EQ(Parsed(sql), "#" + std::to_string(code)) << sql;

    EXPECT_EQ(sqltest::MessageOf([] {
                  TQLMLexer lexer("SELECT * FROM t\nINTO u", nullptr);
                  lexer.NextCommand();
                  TQLMSQLUnion statement(lexer, nullptr);
                  statement.Parse();
              }),
              "INTO clause should be before FROM, line 2, column 1 - Native error: 11337");
}

// Aggregates is expected to be true when there is a GROUP BY clause or an aggregate call somewhere
// in the select list, even inside an expression. An aggregate that appears only in HAVING does not
// count.
TEST(TQLMSQLSelectParse, AggregationIsSeenInTheSelectList) {
    const std::pair<const char*, bool> cases[] = {
        {"SELECT a FROM t", false},
        {"SELECT * FROM t GROUP BY a", true},
        {"SELECT a, COUNT(*) + 1 FROM t", true},
        {"SELECT a FROM t HAVING COUNT(*) > 1", false},
    };
    for (const auto& [sql, aggregates] : cases) {
        TQLMLexer lexer(sql, nullptr);
        lexer.NextCommand();
        TQLMSQLUnion statement(lexer, nullptr);
        statement.Parse();
        // Root->Select is dereferenced directly, which holds because every case here is a single
        // SELECT with no set operation.
        EXPECT_EQ(statement.Root->Select->Aggregates(), aggregates) << sql;
    }
}

} // namespace
