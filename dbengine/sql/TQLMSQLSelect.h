#pragma once

#include "dbengine/sql/TQLMSQLCursorCommand.h"
#include "dbengine/sql/TQLMSelectListItem.h"
#include "dbengine/sql/TQLMSortSpecification.h"
#include "dbengine/sql/TQLMTableReference.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One SELECT: its clauses as parsed, always in the order SELECT [ALL |
// DISTINCT] [TOP n [, first]] list [INTO ...] FROM ... [WHERE] [GROUP BY]
// [HAVING] [ORDER BY]. UPDATE and DELETE use a SELECT over their table to
// find their rows.
class TQLMSQLSelect : public TQLMSQLCursorCommand {
public:
    TQLMSQLSelect(TQLMLexer& lexer, TQLMQuery* query);
    ~TQLMSQLSelect() override;

    // The whole statement from SELECT on; the lexer is left on the first
    // token after it.
    void Parse() override;
    // The clauses from INTO on; without `readFrom` the FROM list is the one
    // the caller filled in and the clauses start after it.
    void ParseTail(bool readFrom);
    void Prepare() override {}
    void ClearAuxiliaryObjects() override;
    std::unique_ptr<TQLMAO> BuildOperatorTree(TQLMQuery* query) override;

    // True when the statement groups its rows: GROUP BY, or an aggregate in
    // the select list.
    bool Aggregates() const;

    bool Distinct = false;
    int32_t TopRowCount = -1;
    int32_t TopFirstRow = -1;
    bool AllColumns = false; // "*" as select list
    std::vector<TQLMSelectListItem> SelectList;
    std::vector<std::unique_ptr<TQLMTableReference>> From;
    std::unique_ptr<TQLMExpression> Where;
    std::vector<TQLMSelectListItem> GroupBy;
    std::unique_ptr<TQLMExpression> Having;
    std::vector<TQLMSortSpecification> OrderBy;
    std::string OrderByIndexName;

private:
    void ParseTop();
    // The count the current integer token gives (`code` past its range).
    int32_t TokenCount(int32_t code) const;
    void ParseSelectList();
    bool ParseTableStar(TQLMSelectListItem& item);
    // A column name standing alone (before ",", FROM or the end), which the
    // expression parser would read as that column reference.
    bool ParseLoneColumn(TQLMSelectListItem& item);
    void ParseExpressionItem(TQLMSelectListItem& item);
    // An alias after a select-list item or a table: AS and a name (else
    // `code`), or a name written directly (`quotedDirect`: a quoted string
    // counts too).
    void ParseAlias(std::string& alias, int32_t code, bool quotedDirect);
    void ParseInto();
    void ParseFromList();
    std::unique_ptr<TQLMTableReference> ParseTableReference(int32_t notNameCode);
    std::unique_ptr<TQLMTableReference> ParseTablePrimary(int32_t notNameCode);
    bool AtJoin() const;
    std::unique_ptr<TQLMTableReference> ParseJoin(std::unique_ptr<TQLMTableReference> left);
    // Moves on; the new token must be a reserved word (`code` otherwise).
    void NextReservedWord(int32_t code);
    std::unique_ptr<TQLMExpression> ParseCondition();
    void ParseOrderBy();
    void ParseSortSpecification();
    // ---- the operator tree
    std::unique_ptr<TQLMAO> BuildFromList();
    std::unique_ptr<TQLMAO> BuildReference(TQLMTableReference& reference);
    std::unique_ptr<TQLMAO> BuildJoin(TQLMTableReference& reference);
    void ApplyOrderBy(TQLMAO& top);

    // WHERE, HAVING and ON may name select-list aliases.
    void ResolveAliases();
    void ResolveAliases(TQLMTableReference& reference);

    // Objects the last run made beside the operator tree, freed after it.
    std::vector<std::shared_ptr<void>> auxiliary_;
};
