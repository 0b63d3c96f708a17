#pragma once

#include "dbengine/sql/TToken.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TQLMExpression;
class TQLMExprNode;
class TQLMLexer;

// Raised for SQL that names a function, aggregate or subquery the engine
// cannot evaluate yet.
class EQLMNotBuilt : public Exception {
    using Exception::Exception;
};

// Recursive descent over a lexer's tokens into a tree of expression nodes.
// Each production either returns a node or returns none, after which its
// caller moves the lexer back to where the attempt began and tries the next
// alternative; only a production that has recognised its keyword and then
// finds a wrong token raises.
//
// Sub-results that a backed-off alternative had already parsed are kept by
// start position and handed to the next alternative that asks for the same
// thing there, so that nested parentheses do not make parsing exponential.
class TQLMExpressionParser {
public:
    // Nodes take the expression's cursor and options.
    TQLMExpressionParser(const TQLMExpression& expression, TQLMLexer& lexer);

    // A search condition (OR of AND of [NOT] boolean tests); raises when the
    // tokens hold none.
    std::unique_ptr<TQLMExprNode> SearchCondition();
    // A value expression, or none (the lexer back where it was).
    std::unique_ptr<TQLMExprNode> ValueExpression();

    // With the lexer on "(" followed by SELECT: the subquery's text rebuilt
    // from its tokens up to the matching ")", which is consumed. False (the
    // lexer back on "(") when the tokens end first. Raises 30072 at the
    // bracket where the subqueries within would nest past the limit.
    bool ReadSubqueryText(std::string& text);

private:
    enum TMemoKind { mkOperand, mkValuePrimary, mkValueExpression };
    struct TMemoEntry {
        int end = 0;
        std::unique_ptr<TQLMExprNode> node;
    };
    struct TFactor;
    struct TTerm;

    // ---- tokens
    int Mark() const;
    void Restore(int position);
    void Advance();
    // Steps past the token when it is of `kind`; false, with nothing read, when not.
    bool AdvancePast(TTokenType kind);
    // Steps past the keyword at hand and the "(" after it; false when no "(" follows.
    bool OpenArguments();
    // Steps past a "," or the keyword `word`; false, with nothing read, at neither.
    bool AdvancePastSeparator(const char* word);
    bool AtKeyword(const char* word) const;
    bool AtSymbol(const char* symbol) const;
    bool AtKind(TTokenType kind) const { return token_.TokenType == kind; }
    bool NextIsKeyword(const char* word) const;
    bool NextIsKind(TTokenType kind) const;
    [[noreturn]] void RaiseExpected(int32_t code, const std::string& expected);
    [[noreturn]] void RaiseBooleanExpected(int32_t code);
    [[noreturn]] void RaiseTooDeep();

    // ---- memo of backed-off sub-results
    template <class Parse>
    std::unique_ptr<TQLMExprNode> Memoized(TMemoKind kind, Parse parse);
    void Keep(TMemoKind kind, int start, int end, std::unique_ptr<TQLMExprNode> node);

    // ---- search conditions
    std::unique_ptr<TQLMExprNode> BooleanTerm();
    std::unique_ptr<TQLMExprNode> BooleanFactor();
    std::unique_ptr<TQLMExprNode> BooleanTest();
    std::unique_ptr<TQLMExprNode> TruthValueTest(std::unique_ptr<TQLMExprNode> primary);
    std::unique_ptr<TQLMExprNode> BooleanPrimary();
    std::unique_ptr<TQLMExprNode> Predicate();
    std::unique_ptr<TQLMExprNode> TruthLiteral();
    std::unique_ptr<TQLMExprNode> Comparison();
    std::unique_ptr<TQLMExprNode> LikePredicate();
    std::unique_ptr<TQLMExprNode> NullTest();
    std::unique_ptr<TQLMExprNode> BetweenPredicate();
    std::unique_ptr<TQLMExprNode> InPredicate();
    std::unique_ptr<TQLMExprNode> ExistsPredicate();
    std::unique_ptr<TQLMExprNode> ExistsSubquery(bool negated);
    std::unique_ptr<TQLMExprNode> Operand();
    // Reads "[NOT] <keyword>" after an operand; false when the keyword is not there.
    bool NegatedKeyword(const char* keyword, bool& negated);
    // A string constant ending in "*" loses it and the comparison matches prefixes.
    bool TakePartialMark(TQLMExprNode* operand) const;

    // ---- value expressions
    std::unique_ptr<TQLMExprNode> NumericExpression();
    bool ParseTerm(TTerm& term);
    bool ParseFactor(TTerm& term);
    void KeepFactors(std::vector<TTerm>& terms);
    std::unique_ptr<TQLMExprNode> BuildTerm(TTerm& term) const;
    std::unique_ptr<TQLMExprNode> NumericPrimary(bool& fromValuePrimary);
    std::unique_ptr<TQLMExprNode> StringExpression();
    std::unique_ptr<TQLMExprNode> StringPrimary();
    std::unique_ptr<TQLMExprNode> ValuePrimary();
    std::unique_ptr<TQLMExprNode> Literal();
    std::unique_ptr<TQLMExprNode> ColumnReference();
    std::unique_ptr<TQLMExprNode> ParenthesizedValue();
    std::unique_ptr<TQLMExprNode> Cast();
    std::unique_ptr<TQLMExprNode> DatePrimary();
    std::unique_ptr<TQLMExprNode> BlobConstant();
    std::unique_ptr<TQLMExprNode> Aggregate();

    // ---- functions
    std::unique_ptr<TQLMExprNode> TextFunction();
    std::unique_ptr<TQLMExprNode> LengthFunction();
    std::unique_ptr<TQLMExprNode> PositionFunction();
    std::unique_ptr<TQLMExprNode> SubstringFunction();
    // "(" string expression ")"; none when the form does not match.
    std::unique_ptr<TQLMExprNode> SingleTextArgument();
    std::unique_ptr<TQLMExprNode> ToDateFunction();
    std::unique_ptr<TQLMExprNode> LastAutoincFunction();
    // A name or quoted string, stepped past; false, with nothing read, at neither.
    bool TakeName(std::string& name);
    std::unique_ptr<TQLMExprNode> ToStringFunction();
    std::unique_ptr<TQLMExprNode> FormatAndClose(uint8_t op,
                                                 std::unique_ptr<TQLMExprNode> argument);

    const TQLMExpression& expression_;
    TQLMLexer& lexer_;
    TToken token_;
    std::map<std::pair<int, int>, TMemoEntry> memo_;
    std::set<std::pair<int, int>> failed_;
};
