#pragma once

#include "dbengine/sql/TQLMQueryExprNode.h"
#include "dbengine/sql/TQLMSQLCursorCommand.h"

#include <memory>

class TQLMNestingLevel;

// A query statement: SELECTs combined by UNION, EXCEPT (MINUS) and
// INTERSECT, which binds tighter; each operation may say ALL and
// CORRESPONDING [BY (names)], and parentheses group. Operations of the same
// strength nest to the left.
class TQLMSQLUnion : public TQLMSQLCursorCommand {
public:
    TQLMSQLUnion(TQLMLexer& lexer, TQLMQuery* query);
    ~TQLMSQLUnion() override;

    // Tokens left after the statement raise 30190.
    void Parse() override;
    void Prepare() override;
    void ClearAuxiliaryObjects() override;
    std::unique_ptr<TQLMAO> BuildOperatorTree(TQLMQuery* query) override;

    std::unique_ptr<TQLMQueryExprNode> Root;

private:
    std::unique_ptr<TQLMAO> BuildNode(TQLMQueryExprNode& node, TQLMQuery* query);
    std::unique_ptr<TQLMQueryExprNode> ParseQueryExpression();
    // `level` is the chain's: each operation nests the tree one level deeper.
    std::unique_ptr<TQLMQueryExprNode> ParseQueryTerm(TQLMNestingLevel& level);
    std::unique_ptr<TQLMQueryExprNode> ParseQueryPrimary();
    // The operation's keyword is the current token.
    std::unique_ptr<TQLMQueryExprNode> ParseOperation(TQLMQueryExprNode::TKind kind,
                                                      std::unique_ptr<TQLMQueryExprNode> left,
                                                      TQLMNestingLevel& level, bool term);
};
