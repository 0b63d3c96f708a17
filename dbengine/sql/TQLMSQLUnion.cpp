/*
 * Parses a chain of SELECTs joined by UNION, EXCEPT or MINUS, and INTERSECT into a tree of query
 * nodes, with INTERSECT binding tighter than the others, then builds a matching tree of set
 * operators over each SELECT's own operator tree. Parse has to consume the whole statement; only a
 * statement that is a single SELECT passes that SELECT's INTO target up. Prepare,
 * ClearAuxiliaryObjects and BuildOperatorTree each visit every SELECT of the tree, and BuildNode
 * copies the union's RequestLive into each SELECT before building it.
 */
#include "dbengine/sql/TQLMSQLUnion.h"

#include "dbengine/sql/TQLMAOUnion.h"
#include "dbengine/sql/TQLMNestingLevel.h"
#include "dbengine/sql/TQLMSQLSelect.h"

TQLMSQLUnion::TQLMSQLUnion(TQLMLexer& lexer, TQLMQuery* query)
    : TQLMSQLCursorCommand(lexer, query) {}

TQLMSQLUnion::~TQLMSQLUnion() = default;

void TQLMSQLUnion::Parse() {
    Root = ParseQueryExpression();
    if (!AtEnd())
        RaiseAtToken(30190, "Unexpected token '%s' found at line %d, column %d");
    if (Root->Kind == TQLMQueryExprNode::qekSelect) {
        IntoTableName = Root->Select->IntoTableName;
        IntoDatabaseName = Root->Select->IntoDatabaseName;
        InMemory = Root->Select->InMemory;
    }
}

// Each operation of a chain nests the tree one level deeper, as each
// bracketed query does.
std::unique_ptr<TQLMQueryExprNode> TQLMSQLUnion::ParseQueryExpression() {
    TQLMNestingLevel level;
    CheckNesting(level);
    // "A UNION B INTERSECT C" gives A UNION (B INTERSECT C), since the right side of UNION is a
    // whole term; "A UNION B UNION C" gives (A UNION B) UNION C, since this loop folds to the
    // left.
    std::unique_ptr<TQLMQueryExprNode> tree = ParseQueryTerm(level);
    for (;;) {
        TQLMQueryExprNode::TKind kind;
        if (AtKeyword("UNION"))
            kind = TQLMQueryExprNode::qekUnion;
        else if (AtKeyword("EXCEPT") || AtKeyword("MINUS"))
            kind = TQLMQueryExprNode::qekExcept;
        else
            return tree;
        level.Deepen();
        CheckNesting(level);
        tree = ParseOperation(kind, std::move(tree), level, false);
    }
}

std::unique_ptr<TQLMQueryExprNode> TQLMSQLUnion::ParseQueryTerm(TQLMNestingLevel& level) {
    std::unique_ptr<TQLMQueryExprNode> tree = ParseQueryPrimary();
    while (AtKeyword("INTERSECT")) {
        level.Deepen();
        CheckNesting(level);
        tree = ParseOperation(TQLMQueryExprNode::qekIntersect, std::move(tree), level, true);
    }
    return tree;
}

std::unique_ptr<TQLMQueryExprNode>
TQLMSQLUnion::ParseOperation(TQLMQueryExprNode::TKind kind, std::unique_ptr<TQLMQueryExprNode> left,
                             TQLMNestingLevel& level, bool term) {
    auto node = std::make_unique<TQLMQueryExprNode>();
    node->Kind = kind;
    NextToken();
    if (AtKeyword("ALL")) {
        node->All = true;
        NextToken();
    }
    if (AtKeyword("CORRESPONDING")) {
        node->Corresponding = true;
        NextToken();
        if (AtKeyword("BY")) {
            NextToken();
            if (Token.TokenType != tktLeftParenthesis)
                RaiseTokenExpected(30193, "(");
            NextToken();
            ReadNameList(node->CorrespondingBy);
            if (Token.TokenType == tktRightParenthesis)
                NextToken();
        }
    }
    node->Left = std::move(left);
    // INTERSECT takes only a primary on its right, so its chains fold to the left inside one term.
    node->Right = term ? ParseQueryPrimary() : ParseQueryTerm(level);
    return node;
}

std::unique_ptr<TQLMQueryExprNode> TQLMSQLUnion::ParseQueryPrimary() {
    if (Token.TokenType == tktLeftParenthesis) {
        NextToken();
        std::unique_ptr<TQLMQueryExprNode> inner = ParseQueryExpression();
        if (Token.TokenType == tktRightParenthesis)
            NextToken();
        return inner;
    }
    if (!AtKeyword("SELECT"))
        RaiseTokenExpected(30194, "SELECT");
    auto node = std::make_unique<TQLMQueryExprNode>();
    node->Select = std::make_unique<TQLMSQLSelect>(*Lexer, Query);
    node->Select->Parse();
    // The SELECT parser moves the shared lexer, so Token is read again afterwards.
    ReadToken();
    return node;
}

namespace {

// The SELECTs of the tree, left to right.
template <class Action>
void ForEachSelect(TQLMQueryExprNode* node, Action action) {
    if (node == nullptr)
        return;
    if (node->Select)
        action(*node->Select);
    ForEachSelect(node->Left.get(), action);
    ForEachSelect(node->Right.get(), action);
}

} // namespace

void TQLMSQLUnion::Prepare() {
    ForEachSelect(Root.get(), [](TQLMSQLSelect& select) { select.Prepare(); });
}

void TQLMSQLUnion::ClearAuxiliaryObjects() {
    ForEachSelect(Root.get(), [](TQLMSQLSelect& select) { select.ClearAuxiliaryObjects(); });
}

std::unique_ptr<TQLMAO> TQLMSQLUnion::BuildOperatorTree(TQLMQuery* query) {
    return BuildNode(*Root, query);
}

std::unique_ptr<TQLMAO> TQLMSQLUnion::BuildNode(TQLMQueryExprNode& node, TQLMQuery* query) {
    if (node.Kind == TQLMQueryExprNode::qekSelect) {
        // Each SELECT builds with the live-request setting of the whole statement.
        node.Select->RequestLive = RequestLive;
        return node.Select->BuildOperatorTree(query);
    }
    std::unique_ptr<TQLMAO> left = BuildNode(*node.Left, query);
    std::unique_ptr<TQLMAO> right = BuildNode(*node.Right, query);
    TQLMFields correspondingBy;
    for (const std::string& name : node.CorrespondingBy)
        correspondingBy.emplace_back().ColumnName = name;
    const auto operation = node.Kind == TQLMQueryExprNode::qekUnion       ? TQLMAOUnion::uoUnion
                           : node.Kind == TQLMQueryExprNode::qekIntersect ? TQLMAOUnion::uoIntersect
                                                                          : TQLMAOUnion::uoExcept;
    // Duplicates are removed unless ALL was given, and an empty CORRESPONDING BY list is passed as
    // null.
    return std::make_unique<TQLMAOUnion>(std::move(left), std::move(right), operation,
                                         node.Corresponding, !node.All,
                                         correspondingBy.empty() ? nullptr : &correspondingBy);
}
