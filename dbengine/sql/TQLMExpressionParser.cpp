/*
 * Turns lexer tokens into TQLMExprNode trees by recursive descent with backtracking: search
 * conditions (OR, AND, NOT, IS tests and predicates) sit over value expressions (numeric, string,
 * BLOB, date and truth values). An alternative that does not match returns nullptr, and its caller
 * restores the lexer position it saved with Mark; once the syntax is settled, a missing part
 * raises an EQLMException with a code instead. Memoized and Keep share two tables keyed by kind
 * and token position. Operands and value primaries parsed by a rejected alternative are kept there
 * for the next alternative to reuse, and places known not to parse are skipped. Nodes take their
 * options, cursor and query data from the TQLMExpression given at construction.
 */
#include "dbengine/sql/TQLMExpressionParser.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMExprNodeAggregated.h"
#include "dbengine/sql/TQLMExprNodeArithmetic.h"
#include "dbengine/sql/TQLMExprNodeBLOBFunction.h"
#include "dbengine/sql/TQLMExprNodeBoolean.h"
#include "dbengine/sql/TQLMExprNodeCast.h"
#include "dbengine/sql/TQLMExprNodeComparison.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeDateFunction.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExprNodeStringFunction.h"
#include "dbengine/sql/TQLMExprNodeSubQuery.h"
#include "dbengine/sql/TQLMExprNodeSubQueryExists.h"
#include "dbengine/sql/TQLMExprNodeSubQueryIN.h"
#include "dbengine/sql/TQLMExprNodeSystem.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMNestingLevel.h"
#include "dbengine/sql/TQLMSubqueryNesting.h"
#include "platform/rtl/StrUtils.h"

#include <cstring>

namespace {

// Words the lexer makes of operator characters; they never name a column.
bool IsOperatorWord(const std::string& text) {
    switch (text.size()) {
    case 1:
        // Single characters are looked up in a set; the '\0' test is needed because strchr also
        // finds the terminator. E.g. "+" and "<=" are operator words, "=>" and "a" are not.
        return std::strchr("+-*/=<>|", text[0]) != nullptr && text[0] != '\0';
    case 2:
        return text == "<=" || text == ">=" || text == "<>" || text == "||";
    default:
        return false;
    }
}

// Reserved words pass as names here, but ColumnReference accepts one only as the table part before
// a dot.
bool IsName(const TToken& token) {
    return token.TokenType == tktBracketedString || token.TokenType == tktReservedWord ||
           (token.TokenType == tktString && !IsOperatorWord(token.Text));
}

// A token that is not a plain string, or a string other than the six comparison symbols, gives
// eoNone.
uint8_t ComparisonOperator(const TToken& token) {
    if (token.TokenType != tktString)
        return eoNone;
    const std::string& t = token.Text;
    return t == "="    ? eoEqual
           : t == "<>" ? eoNotEqual
           : t == ">"  ? eoGreater
           : t == "<"  ? eoLess
           : t == ">=" ? eoGreaterOrEqual
           : t == "<=" ? eoLessOrEqual
                       : eoNone;
}

bool IsNumericConstant(const TQLMExprNode* node) {
    // The cast assumes a constant node; the one caller checks that with dynamic_cast first.
    return IsNumericBaseFieldType(static_cast<const TQLMExprNodeConst*>(node)->Result().DataType());
}

std::unique_ptr<TQLMExprNode> MakeConst(TQLMVariant& value) {
    return std::make_unique<TQLMExprNodeConst>(value);
}

} // namespace

// A parsed factor with the lexer positions around its primary, so KeepFactors can memoize it under
// the key ValuePrimary later looks up.
struct TQLMExpressionParser::TFactor {
    bool negated = false;
    std::unique_ptr<TQLMExprNode> node;
    int start = 0; // of the primary, after any sign
    int end = 0;
    // Set only for nodes ValuePrimary made; factors from POSITION, LENGTH and LASTAUTOINC are
    // never kept.
    bool fromValuePrimary = false;
};

struct TQLMExpressionParser::TTerm {
    std::vector<TFactor> factors;
    // Once ParseTerm succeeds there is one operator fewer than factors; BuildTerm pairs
    // operators[i - 1] with factors[i].
    std::vector<uint8_t> operators; // between the factors: * or /
};

TQLMExpressionParser::TQLMExpressionParser(const TQLMExpression& expression, TQLMLexer& lexer)
    : expression_(expression), lexer_(lexer) {
    // token_ starts as the lexer's current token, so parsing begins wherever the caller left the
    // lexer.
    lexer_.GetCurrentToken(token_);
}

// ---------------------------------------------------------------- tokens

int TQLMExpressionParser::Mark() const {
    return lexer_.GetPosition();
}

void TQLMExpressionParser::Restore(int position) {
    // Moving the lexer also reloads token_, keeping it in step with the position; every backtrack
    // goes through here.
    lexer_.SetPosition(position, token_);
}

void TQLMExpressionParser::Advance() {
    lexer_.GetNextToken(token_);
}

bool TQLMExpressionParser::AdvancePast(TTokenType kind) {
    if (!AtKind(kind))
        return false;
    Advance();
    return true;
}

// A function's keyword and the "(" after it: false, with the keyword read,
// when no "(" follows.
bool TQLMExpressionParser::OpenArguments() {
    // The keyword is stepped past even when no "(" follows; callers then return nullptr and the
    // alternative's caller restores.
    Advance();
    return AdvancePast(tktLeftParenthesis);
}

// Arguments are parted by a comma or by the keyword that reads as one.
bool TQLMExpressionParser::AdvancePastSeparator(const char* word) {
    // E.g. SUBSTRING(t FROM 2) and SUBSTRING(t, 2) read the same.
    if (!AtKind(tktComma) && !AtKeyword(word))
        return false;
    Advance();
    return true;
}

bool TQLMExpressionParser::AtKeyword(const char* word) const {
    // Compares the reserved word's spelling exactly, so callers pass upper-case words.
    return token_.TokenType == tktReservedWord &&
           std::strcmp(GetReservedWord(token_.ReservedWord), word) == 0;
}

bool TQLMExpressionParser::AtSymbol(const char* symbol) const {
    return token_.TokenType == tktString && token_.Text == symbol;
}

bool TQLMExpressionParser::NextIsKeyword(const char* word) const {
    // Looks one token ahead without moving; past the last token there is none and the answer is
    // false.
    const TToken* next = lexer_.PeekNextToken();
    return next != nullptr && next->TokenType == tktReservedWord &&
           std::strcmp(GetReservedWord(next->ReservedWord), word) == 0;
}

bool TQLMExpressionParser::NextIsKind(TTokenType kind) const {
    const TToken* next = lexer_.PeekNextToken();
    return next != nullptr && next->TokenType == kind;
}

// Messages name the token found and where it is; past the last token, the
// last token's place.
void TQLMExpressionParser::RaiseExpected(int32_t code, const std::string& expected) {
    // Copied before any move, since Restore below overwrites token_.
    TToken found = token_;
    // At the end of the tokens the current token has no place, so the lexer is moved to the last
    // token to read its line and column, then put back.
    if (found.TokenType == tktNone && lexer_.TokenCount() > 0) {
        const int position = Mark();
        TToken last;
        lexer_.SetPosition(lexer_.TokenCount() - 1, last);
        Restore(position);
        found.Line = last.Line;
        found.Column = last.Column;
    }
    // An empty `expected` selects the boolean-expression wording that RaiseBooleanExpected relies
    // on.
    if (expected.empty())
        throw EQLMException::CreateFmt(code,
                                       "Boolean expression expected, but '%s' found at line %d, "
                                       "column %d",
                                       {found.Text, found.Line, found.Column});
    throw EQLMException::CreateFmt(code,
                                   "Token '%s' expected, but '%s' found at line %d, column %d",
                                   {expected, found.Text, found.Line, found.Column});
}

void TQLMExpressionParser::RaiseBooleanExpected(int32_t code) {
    RaiseExpected(code, std::string());
}

// ---------------------------------------------------------------- memo

template <class Parse>
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::Memoized(TMemoKind kind, Parse parse) {
    // A known failure of this kind at this place returns at once. A kept node is handed out once:
    // it is moved out, erased, and the lexer jumps to where that parse ended. A fresh success is
    // returned, not stored; only Keep stores. E.g. Comparison keeps operand x at positions 5 to 6
    // when no operator follows, and LikePredicate's Operand call at 5 then gets it back without
    // parsing again.
    const int start = Mark();
    const auto key = std::make_pair(static_cast<int>(kind), start);
    if (failed_.count(key) != 0)
        return nullptr;
    const auto entry = memo_.find(key);
    if (entry != memo_.end()) {
        std::unique_ptr<TQLMExprNode> node = std::move(entry->second.node);
        const int end = entry->second.end;
        memo_.erase(entry);
        Restore(end);
        return node;
    }
    std::unique_ptr<TQLMExprNode> node = parse();
    if (!node) {
        // The failure is recorded for the parser's lifetime, and the lexer goes back to where the
        // attempt began.
        failed_.insert(key);
        Restore(start);
    }
    return node;
}

void TQLMExpressionParser::Keep(TMemoKind kind, int start, int end,
                                std::unique_ptr<TQLMExprNode> node) {
    // A null node is ignored; a later Keep of the same kind at the same position replaces the
    // earlier entry.
    if (node)
        memo_[std::make_pair(static_cast<int>(kind), start)] = TMemoEntry{end, std::move(node)};
}

// ---------------------------------------------------------------- search conditions

void TQLMExpressionParser::RaiseTooDeep() {
    // Reports at the current token's line and column.
    TQLMNestingLevel::RaiseTooDeep(token_.Line, token_.Column);
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::SearchCondition() {
    // The depth is checked at each search condition, as in ValueExpression and StringExpression.
    const TQLMNestingLevel level;
    if (level.TooDeep())
        RaiseTooDeep();
    // OR nodes are binary and built left-deep: a OR b OR c gives OR(OR(a, b), c). A missing first
    // term returns nullptr for the caller to decide; a missing term after OR raises 30070.
    std::unique_ptr<TQLMExprNode> tree = BooleanTerm();
    if (!tree)
        return nullptr;
    while (AtKeyword("OR")) {
        Advance();
        std::unique_ptr<TQLMExprNode> term = BooleanTerm();
        if (!term)
            RaiseBooleanExpected(30070);
        tree = std::make_unique<TQLMExprNodeBoolean>(eoOr, false, false, std::move(tree),
                                                     std::move(term));
    }
    return tree;
}

// Unlike OR, all factors joined by AND go into one n-ary node, e.g. AND(a, b, c), and a single
// factor is returned unwrapped; this flat AND is the shape the expression's conjunct handling
// works on.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::BooleanTerm() {
    std::unique_ptr<TQLMExprNode> first = BooleanFactor();
    if (!first || !AtKeyword("AND"))
        return first;
    auto all = std::make_unique<TQLMExprNodeBoolean>(eoAnd, false, false, std::move(first));
    while (AtKeyword("AND")) {
        Advance();
        std::unique_ptr<TQLMExprNode> factor = BooleanFactor();
        if (!factor)
            RaiseBooleanExpected(30069);
        all->AddChild(std::move(factor));
    }
    return all;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::BooleanFactor() {
    // NOT EXISTS is tried as a subquery first; if no subquery follows, the lexer goes back to NOT,
    // which then negates the test after it (30068 when there is none).
    if (AtKeyword("NOT")) {
        if (NextIsKeyword("EXISTS")) {
            const int start = Mark();
            Advance();
            if (std::unique_ptr<TQLMExprNode> exists = ExistsSubquery(true))
                return exists;
            Restore(start);
        }
        Advance();
        std::unique_ptr<TQLMExprNode> test = BooleanTest();
        if (!test)
            RaiseBooleanExpected(30068);
        return std::make_unique<TQLMExprNodeBoolean>(eoNot, false, false, std::move(test));
    }
    // An EXISTS without a subquery falls through to an ordinary test.
    if (AtKeyword("EXISTS")) {
        const int start = Mark();
        if (std::unique_ptr<TQLMExprNode> exists = ExistsSubquery(false))
            return exists;
        Restore(start);
    }
    return BooleanTest();
}

// A boolean primary, or a value directly followed by IS (as in "x IS
// TRUE"), with an optional IS [NOT] TRUE / FALSE / UNKNOWN.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::BooleanTest() {
    const int start = Mark();
    std::unique_ptr<TQLMExprNode> primary = BooleanPrimary();
    // No predicate matched, so a value counts only when IS follows. Otherwise it is memoized, and
    // since Keep takes the node and leaves primary null, the check below raises 30066; e.g. a
    // condition of just x + 1.
    if (!primary) {
        Restore(start);
        primary = Operand();
        if (primary && !AtKeyword("IS")) {
            Keep(mkOperand, start, Mark(), std::move(primary));
            Restore(start);
        }
        if (!primary)
            RaiseBooleanExpected(30066);
    }
    if (!AtKeyword("IS"))
        return primary;
    return TruthValueTest(std::move(primary));
}

std::unique_ptr<TQLMExprNode>
TQLMExpressionParser::TruthValueTest(std::unique_ptr<TQLMExprNode> primary) {
    Advance(); // IS
    const bool negated = AtKeyword("NOT");
    if (negated)
        Advance();
    // IS TRUE and IS NOT FALSE return the operand unchanged, IS FALSE and IS NOT TRUE wrap it in
    // NOT, and IS UNKNOWN and IS NOT UNKNOWN become null tests.
    uint8_t op;
    if (AtKeyword("TRUE"))
        op = negated ? eoNot : eoNone;
    else if (AtKeyword("FALSE"))
        op = negated ? eoNone : eoNot;
    else if (AtKeyword("UNKNOWN"))
        op = negated ? eoIsNotNull : eoIsNull;
    else
        RaiseExpected(30067, "TRUE, FALSE or UNKNOWN");
    // RaiseExpected always throws, so op is set by the time it is read here.
    Advance();
    if (op == eoNone)
        return primary;
    return std::make_unique<TQLMExprNodeBoolean>(op, false, false, std::move(primary));
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::BooleanPrimary() {
    // A "(" here always opens a nested search condition; the token after it is stepped over as its
    // closing parenthesis.
    if (!AtKind(tktLeftParenthesis))
        return Predicate();
    Advance();
    std::unique_ptr<TQLMExprNode> condition = SearchCondition();
    Advance(); // the closing parenthesis
    return condition;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::Predicate() {
    using TAlternative = std::unique_ptr<TQLMExprNode> (TQLMExpressionParser::*)();
    static constexpr TAlternative kAlternatives[] = {
        &TQLMExpressionParser::TruthLiteral,     &TQLMExpressionParser::Comparison,
        &TQLMExpressionParser::LikePredicate,    &TQLMExpressionParser::NullTest,
        &TQLMExpressionParser::BetweenPredicate, &TQLMExpressionParser::InPredicate,
        &TQLMExpressionParser::ExistsPredicate,
    };
    // Each alternative is tried from the same start and the first that yields a node wins; the
    // operand memo keeps the repeated tries cheap. Order matters: a bare TRUE or FALSE goes to
    // TruthLiteral before Comparison sees it.
    const int start = Mark();
    for (TAlternative alternative : kAlternatives) {
        if (std::unique_ptr<TQLMExprNode> node = (this->*alternative)())
            return node;
        Restore(start);
    }
    return nullptr;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::TruthLiteral() {
    TQLMVariant value;
    // Besides the keywords, a parameter whose value is logical is a truth constant.
    if (AtKeyword("TRUE") || AtKeyword("FALSE"))
        value.SetAsBoolean(AtKeyword("TRUE"));
    else if (AtKind(tktParameter) && token_.Value && token_.Value->DataType() == bftLogical)
        value.Assign(*token_.Value, true);
    else
        return nullptr;
    Advance();
    return MakeConst(value);
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::Operand() {
    // The NULL keyword becomes a null constant node; anything else is a value expression. Memoized
    // under mkOperand, the key the predicates keep their operand under when they give up.
    return Memoized(mkOperand, [this]() -> std::unique_ptr<TQLMExprNode> {
        if (AtKeyword("NULL")) {
            Advance();
            return std::make_unique<TQLMExprNodeConst>();
        }
        return ValueExpression();
    });
}

bool TQLMExpressionParser::NegatedKeyword(const char* keyword, bool& negated) {
    // A NOT may be consumed even when the keyword does not follow; callers then give up and their
    // callers restore.
    negated = AtKeyword("NOT");
    if (negated)
        Advance();
    if (!AtKeyword(keyword))
        return false;
    Advance();
    return true;
}

// A trailing '*' on a text constant marks a partial compare: it is removed from the constant in
// place and true is returned. E.g. 'ABC*' becomes 'ABC', and '*' alone leaves an empty value of
// the same type; nulls, BLOBs and other nodes give false.
bool TQLMExpressionParser::TakePartialMark(TQLMExprNode* operand) const {
    auto* constant = dynamic_cast<TQLMExprNodeConst*>(operand);
    if (constant == nullptr)
        return false;
    TQLMVariant& value = constant->Result();
    if (value.IsNull() || !value.IsStringType() || value.IsBLOBType())
        return false;
    const int type = value.DataType();
    if (value.IsWideStringType()) {
        std::u16string text = value.GetAsWideString();
        if (text.empty() || text.back() != u'*')
            return false;
        text.pop_back();
        value.Clear(type);
        if (!text.empty())
            value.SetBuffer(text.c_str(), static_cast<int32_t>((text.size() + 1) * 2), type, true);
        return true;
    }
    std::string text = value.GetAsString();
    if (text.empty() || text.back() != '*')
        return false;
    text.pop_back();
    value.Clear(type);
    if (!text.empty())
        value.SetBuffer(text.c_str(), static_cast<int32_t>(text.size() + 1), type, true);
    return true;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::Comparison() {
    const int start = Mark();
    std::unique_ptr<TQLMExprNode> left = Operand();
    if (!left)
        return nullptr;
    const int leftEnd = Mark();
    const uint8_t op = ComparisonOperator(token_);
    std::unique_ptr<TQLMExprNode> right;
    if (op != eoNone) {
        Advance();
        right = Operand();
    }
    if (!right) {
        // Without an operator and right operand, the left operand is kept for its span so the next
        // alternative reuses it.
        Keep(mkOperand, start, leftEnd, std::move(left));
        return nullptr;
    }
    bool partial = false;
    if (expression_.PartialCompare) {
        partial = TakePartialMark(left.get());
        // The right side is tried even when the left already matched, because it is the first
        // operand of ||; both constants lose their '*'. E.g. NAME = 'SM*' with PartialCompare on
        // compares NAME with 'SM' as partial.
        partial = TakePartialMark(right.get()) || partial;
    }
    // Case, partial and null-aware settings are read from the expression at parse time.
    return std::make_unique<TQLMExprNodeComparison>(op, expression_.CaseInsensitive, partial,
                                                    expression_.NullAwareCompare, std::move(left),
                                                    std::move(right));
}

// value [NOT] LIKE pattern, failing the same keep-the-operand way as Comparison.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::LikePredicate() {
    const int start = Mark();
    std::unique_ptr<TQLMExprNode> value = Operand();
    if (!value)
        return nullptr;
    const int valueEnd = Mark();
    bool negated = false;
    std::unique_ptr<TQLMExprNode> pattern;
    if (NegatedKeyword("LIKE", negated))
        pattern = Operand();
    if (!pattern) {
        Keep(mkOperand, start, valueEnd, std::move(value));
        return nullptr;
    }
    return std::make_unique<TQLMExprNodeBoolean>(
        negated ? eoNotLike : eoLike, expression_.CaseInsensitive, expression_.PartialCompare,
        std::move(value), std::move(pattern));
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::NullTest() {
    const int start = Mark();
    std::unique_ptr<TQLMExprNode> value = Operand();
    if (!value)
        return nullptr;
    const int valueEnd = Mark();
    // Only IS [NOT] NULL is taken; IS TRUE and the like leave the operand kept, and BooleanTest
    // then reads it through TruthValueTest.
    if (AtKeyword("IS")) {
        Advance();
        const bool negated = AtKeyword("NOT");
        if (negated)
            Advance();
        if (AtKeyword("NULL")) {
            Advance();
            return std::make_unique<TQLMExprNodeBoolean>(negated ? eoIsNotNull : eoIsNull, false,
                                                         false, std::move(value));
        }
    }
    Keep(mkOperand, start, valueEnd, std::move(value));
    return nullptr;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::BetweenPredicate() {
    const int start = Mark();
    std::unique_ptr<TQLMExprNode> value = Operand();
    if (!value)
        return nullptr;
    const int valueEnd = Mark();
    bool negated = false;
    std::unique_ptr<TQLMExprNode> low;
    std::unique_ptr<TQLMExprNode> high;
    if (NegatedKeyword("BETWEEN", negated)) {
        low = Operand();
        // This AND belongs to BETWEEN and is consumed here, so BooleanTerm never sees it: x
        // BETWEEN 1 AND 5 AND y = 2 gives BETWEEN(x, 1, 5), then the AND with y = 2.
        if (low && AtKeyword("AND")) {
            Advance();
            high = Operand();
        }
    }
    if (!high) {
        Keep(mkOperand, start, valueEnd, std::move(value));
        return nullptr;
    }
    return std::make_unique<TQLMExprNodeBoolean>(
        negated ? eoNotBetween : eoBetween, expression_.CaseInsensitive, expression_.PartialCompare,
        std::move(value), std::move(low), std::move(high));
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::InPredicate() {
    const int start = Mark();
    std::unique_ptr<TQLMExprNode> value = Operand();
    if (!value)
        return nullptr;
    const int valueEnd = Mark();
    bool negated = false;
    if (!NegatedKeyword("IN", negated) || !AtKind(tktLeftParenthesis)) {
        Keep(mkOperand, start, valueEnd, std::move(value));
        return nullptr;
    }
    if (NextIsKeyword("SELECT")) {
        std::string text;
        if (!ReadSubqueryText(text)) {
            Keep(mkOperand, start, valueEnd, std::move(value));
            return nullptr;
        }
        return std::make_unique<TQLMExprNodeSubQueryIN>(text, expression_, negated,
                                                        std::move(value));
    }
    // From here the operand belongs to the list node, so a failure below does not keep it and the
    // next alternative parses it again.
    Advance();
    auto list =
        std::make_unique<TQLMExprNodeBoolean>(negated ? eoNotIn : eoIn, expression_.CaseInsensitive,
                                              expression_.PartialCompare, std::move(value));
    // Items are separated by commas, or just by blanks.
    while (!AtKind(tktRightParenthesis)) {
        std::unique_ptr<TQLMExprNode> item = ValueExpression();
        if (!item)
            return nullptr;
        list->AddChild(std::move(item));
        if (AtKind(tktComma))
            Advance();
    }
    Advance();
    // The operand is child 0, so fewer than two children means an empty list and no predicate.
    // E.g. x IN (1 2, 3) gives three items; x IN () gives none.
    return list->ChildCount() > 1 ? std::move(list) : nullptr;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::ExistsPredicate() {
    // Reached from Predicate; the same form BooleanFactor checks for before it.
    const bool negated = AtKeyword("NOT");
    if (negated)
        Advance();
    if (!AtKeyword("EXISTS"))
        return nullptr;
    return ExistsSubquery(negated);
}

// EXISTS "(" SELECT ... ")", with the lexer on EXISTS; none when the
// parenthesis holds no subquery.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::ExistsSubquery(bool negated) {
    // Fails without raising unless "(" follows EXISTS and SELECT follows the "("; the lexer is
    // left on the "(" that ReadSubqueryText reads from.
    if (!AtKeyword("EXISTS") || !NextIsKind(tktLeftParenthesis))
        return nullptr;
    Advance();
    if (!NextIsKeyword("SELECT"))
        return nullptr;
    std::string text;
    if (!ReadSubqueryText(text))
        return nullptr;
    return std::make_unique<TQLMExprNodeSubQueryExists>(text, expression_, negated);
}

// ---------------------------------------------------------------- value expressions

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::ValueExpression() {
    const TQLMNestingLevel level;
    if (level.TooDeep())
        RaiseTooDeep();
    // Alternatives in order from one start: numeric first, whose failure leaves its value
    // primaries kept for the string alternative, then string, BLOB, date and truth values, and
    // last the NULL keyword.
    return Memoized(mkValueExpression, [this]() -> std::unique_ptr<TQLMExprNode> {
        using TAlternative = std::unique_ptr<TQLMExprNode> (TQLMExpressionParser::*)();
        static constexpr TAlternative kAlternatives[] = {
            &TQLMExpressionParser::NumericExpression, &TQLMExpressionParser::StringExpression,
            &TQLMExpressionParser::BlobConstant,      &TQLMExpressionParser::DatePrimary,
            &TQLMExpressionParser::TruthLiteral,
        };
        const int start = Mark();
        for (TAlternative alternative : kAlternatives) {
            if (std::unique_ptr<TQLMExprNode> node = (this->*alternative)())
                return node;
            Restore(start);
        }
        if (AtKeyword("NULL")) {
            Advance();
            return std::make_unique<TQLMExprNodeConst>();
        }
        return nullptr;
    });
}

// Terms joined by "+" and "-" go into one addition node; a "-" is read as
// the next factor's sign, so "a - b" adds the negation of b. The tree is
// built only when the whole expression parses; otherwise the primaries
// parsed so far are kept for the string expression that is tried next.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::NumericExpression() {
    std::vector<TTerm> terms(1);
    bool parsed = ParseTerm(terms.back());
    // A "+" is stepped past here, but a "-" is left for ParseFactor to read as the next factor's
    // sign.
    while (parsed && (AtSymbol("+") || AtSymbol("-"))) {
        if (AtSymbol("+"))
            Advance();
        terms.emplace_back();
        parsed = ParseTerm(terms.back());
    }
    // A "||" after a complete numeric parse means a concatenation. E.g. a || 'x': a is parsed and
    // kept under mkValuePrimary, this returns nullptr, and StringExpression's ValuePrimary call
    // gets a back from the memo.
    if (!parsed || AtSymbol("||")) {
        KeepFactors(terms);
        return nullptr;
    }
    if (terms.size() == 1)
        return BuildTerm(terms.front());
    // Several terms make one n-ary addition: a - b * c becomes ADD(a, MULTIPLY(NEGATE(b), c)).
    auto sum = std::make_unique<TQLMExprNodeArithmetic>(eoAdd, false, false);
    for (TTerm& term : terms)
        sum->AddChild(BuildTerm(term));
    return sum;
}

bool TQLMExpressionParser::ParseTerm(TTerm& term) {
    if (!ParseFactor(term))
        return false;
    while (AtSymbol("*") || AtSymbol("/")) {
        // The operator is recorded before the next factor is parsed; a failure then leaves an
        // extra operator, but a term is built only when everything parsed.
        term.operators.push_back(AtSymbol("*") ? eoMultiply : eoDivide);
        Advance();
        if (!ParseFactor(term))
            return false;
    }
    return true;
}

bool TQLMExpressionParser::ParseFactor(TTerm& term) {
    TFactor factor;
    // The sign is read before the mark, so start is the primary's own position, the one
    // ValuePrimary's memo looks up; for -x the kept node is x at x's position.
    if (AtSymbol("+") || AtSymbol("-")) {
        factor.negated = AtSymbol("-");
        Advance();
    }
    factor.start = Mark();
    factor.node = NumericPrimary(factor.fromValuePrimary);
    if (!factor.node)
        return false;
    factor.end = Mark();
    term.factors.push_back(std::move(factor));
    return true;
}

// Only value primaries are kept, as only ValuePrimary looks up mkValuePrimary; signs are dropped
// because they are not part of the node.
void TQLMExpressionParser::KeepFactors(std::vector<TTerm>& terms) {
    for (TTerm& term : terms)
        for (TFactor& factor : term.factors)
            if (factor.fromValuePrimary)
                Keep(mkValuePrimary, factor.start, factor.end, std::move(factor.node));
}

// Left-deep: a / b / c is (a / b) / c.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::BuildTerm(TTerm& term) const {
    auto factorNode = [](TFactor& factor) -> std::unique_ptr<TQLMExprNode> {
        if (!factor.negated)
            return std::move(factor.node);
        return std::make_unique<TQLMExprNodeArithmetic>(eoNegate, false, false,
                                                        std::move(factor.node));
    };
    // A negated factor gets its own NEGATE node before it is combined: -a * b is
    // MULTIPLY(NEGATE(a), b).
    std::unique_ptr<TQLMExprNode> tree = factorNode(term.factors.front());
    for (size_t i = 1; i < term.factors.size(); ++i)
        tree = std::make_unique<TQLMExprNodeArithmetic>(
            term.operators[i - 1], false, false, std::move(tree), factorNode(term.factors[i]));
    return tree;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::NumericPrimary(bool& fromValuePrimary) {
    fromValuePrimary = false;
    // These functions give numbers and are parsed here, not by StringPrimary.
    if (AtKeyword("POSITION") || AtKeyword("POS"))
        return PositionFunction();
    if (AtKeyword("LENGTH"))
        return LengthFunction();
    if (AtKeyword("LASTAUTOINC"))
        return LastAutoincFunction();
    const int start = Mark();
    std::unique_ptr<TQLMExprNode> primary = ValuePrimary();
    if (!primary)
        return nullptr;
    // Text constants are left to the string expression.
    if (dynamic_cast<TQLMExprNodeConst*>(primary.get()) != nullptr &&
        !IsNumericConstant(primary.get())) {
        // Only a constant's type is known now; columns and other primaries pass whatever their
        // type. E.g. 'abc' + 1: 'abc' is kept, this returns nullptr, the numeric parse fails and
        // the string expression takes over.
        Keep(mkValuePrimary, start, Mark(), std::move(primary));
        Restore(start);
        return nullptr;
    }
    fromValuePrimary = true;
    return primary;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::StringExpression() {
    const TQLMNestingLevel level;
    if (level.TooDeep())
        RaiseTooDeep();
    std::unique_ptr<TQLMExprNode> first = StringPrimary();
    // Both "||" and "+" concatenate here, into one n-ary node; a single primary is returned
    // unwrapped.
    if (!first || !(AtSymbol("||") || AtSymbol("+")))
        return first;
    auto concatenation =
        std::make_unique<TQLMExprNodeStringFunction>(eoConcat, false, false, std::move(first));
    while (AtSymbol("||") || AtSymbol("+")) {
        Advance();
        std::unique_ptr<TQLMExprNode> next = StringPrimary();
        // A missing primary after an operator fails the whole string expression.
        if (!next)
            return nullptr;
        concatenation->AddChild(std::move(next));
    }
    return concatenation;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::StringPrimary() {
    // ValuePrimary comes first; the text functions are tried only when it fails.
    if (std::unique_ptr<TQLMExprNode> primary = ValuePrimary())
        return primary;
    if (AtKeyword("UPPER") || AtKeyword("LOWER") || AtKeyword("TRIM") || AtKeyword("LTRIM") ||
        AtKeyword("RTRIM"))
        return TextFunction();
    if (AtKeyword("SUBSTRING"))
        return SubstringFunction();
    if (AtKeyword("TOSTRING"))
        return ToStringFunction();
    return nullptr;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::ValuePrimary() {
    return Memoized(mkValuePrimary, [this]() -> std::unique_ptr<TQLMExprNode> {
        const int start = Mark();
        if (std::unique_ptr<TQLMExprNode> literal = Literal())
            return literal;
        if (std::unique_ptr<TQLMExprNode> column = ColumnReference())
            return column;
        // ColumnReference can consume tokens before it fails, e.g. "t." followed by no name, so
        // the lexer goes back before the later checks.
        Restore(start);
        if (AtKind(tktLeftParenthesis) && NextIsKeyword("SELECT")) {
            std::string text;
            if (!ReadSubqueryText(text))
                return nullptr;
            return std::make_unique<TQLMExprNodeSubQuery>(text, expression_);
        }
        if (AtKeyword("COUNT") || AtKeyword("SUM") || AtKeyword("AVG") || AtKeyword("MIN") ||
            AtKeyword("MAX")) {
            // An aggregate keyword without "(" or DISTINCT after it gives no primary.
            if (NextIsKind(tktLeftParenthesis) || NextIsKeyword("DISTINCT"))
                return Aggregate();
            return nullptr;
        }
        // Checked after the subquery case, so "(" SELECT never reaches ParenthesizedValue.
        if (AtKind(tktLeftParenthesis))
            return ParenthesizedValue();
        if (AtKeyword("CAST"))
            return Cast();
        return nullptr;
    });
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::Literal() {
    TQLMVariant value;
    switch (token_.TokenType) {
    case tktInt:
    case tktFloat:
        // Numbers are converted from the token text: integer tokens to 64-bit signed, float tokens
        // to float.
        value.SetAsString(token_.Text);
        value.CastTo(token_.TokenType == tktInt ? bftSignedInt64 : bftFloat);
        break;
    case tktQuotedString:
        value.SetAsString(token_.Text);
        break;
    // A null parameter becomes a null of its declared type; numeric, text and BLOB values are
    // assigned to the constant. Dates and logical values are refused here and left to DatePrimary
    // and TruthLiteral.
    case tktParameter: {
        if (!token_.Value)
            return nullptr;
        const TQLMVariant& parameter = *token_.Value;
        const int type = parameter.DataType();
        if (parameter.IsNull())
            value.Clear(type);
        else if (IsNumericBaseFieldType(type) || IsStringBaseFieldType(type) ||
                 IsBLOBBaseFieldType(type))
            value.Assign(parameter, true);
        else
            return nullptr;
        break;
    }
    default:
        return nullptr;
    }
    Advance();
    return MakeConst(value);
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::ColumnReference() {
    // t.c or c; the reference is bound to the expression's Cursor when it is made, and an
    // unqualified name gets an empty table name.
    if (!IsName(token_))
        return nullptr;
    std::string tableName;
    TToken column = token_;
    Advance();
    if (AtKind(tktDot)) {
        Advance();
        if (!IsName(token_))
            return nullptr;
        tableName = column.Text;
        column = token_;
        Advance();
    }
    // A reserved word cannot be the column part, and a name followed by "(" is a call, not a
    // column.
    if (column.TokenType == tktReservedWord || AtKind(tktLeftParenthesis))
        return nullptr;
    return std::make_unique<TQLMExprNodeField>(tableName, column.Text, expression_.Cursor);
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::ParenthesizedValue() {
    Advance();
    std::unique_ptr<TQLMExprNode> inner = ValueExpression();
    if (!inner)
        return nullptr;
    // Once a value has been read inside the parentheses the parse is settled, so a missing ")"
    // raises 30071 instead of failing.
    if (!AdvancePast(tktRightParenthesis))
        RaiseExpected(30071, ")");
    return inner;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::Cast() {
    // CAST(operand AS type), or with a comma in place of AS.
    if (!OpenArguments())
        return nullptr;
    std::unique_ptr<TQLMExprNode> operand = Operand();
    if (!operand || !AdvancePastSeparator("AS"))
        return nullptr;
    // The type name is upper-cased and looked up in SQLFieldTypes; the first match gives the
    // target, and a name not found leaves target at 0 for the range check below.
    const std::string name = UpperCase(token_.Text);
    int target = 0;
    for (int i = 0; i < kSQLFieldTypeCount && target == 0; ++i)
        if (name == SQLFieldTypes()[i].Name)
            target = SQLFieldTypes()[i].AdvancedType;
    if (target < aftChar || target > aftTimeStamp)
        throw EQLMException::CreateFmt(30077,
                                       "Cannot convert an expression to specified type: '%s'",
                                       {AdvancedFieldTypeToName(target)});
    // Steps past the type name.
    Advance();
    if (!AdvancePast(tktRightParenthesis))
        RaiseExpected(30076, ")");
    return std::make_unique<TQLMExprNodeCast>(target, std::move(operand));
}

// The current date and time, TODATE, or a parameter holding a date, a time
// or a date and time.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::DatePrimary() {
    // Every clock keyword gives a date node with an empty format.
    const uint8_t clock = AtKeyword("SYSDATE") || AtKeyword("NOW") || AtKeyword("CURRENT_TIMESTAMP")
                              ? eoNow
                          : AtKeyword("CURRENT_DATE") ? eoCurrentDate
                          : AtKeyword("CURRENT_TIME") ? eoCurrentTime
                                                      : eoNone;
    if (clock != eoNone) {
        Advance();
        return std::make_unique<TQLMExprNodeDateFunction>(clock, "");
    }
    if (AtKeyword("TODATE"))
        return ToDateFunction();
    // Otherwise only a parameter holding a date, time or timestamp value is taken, as a constant.
    if (!AtKind(tktParameter) || !token_.Value ||
        !IsDateTimeBaseFieldType(token_.Value->DataType()))
        return nullptr;
    TQLMVariant value;
    value.Assign(*token_.Value, true);
    Advance();
    return MakeConst(value);
}

// ---------------------------------------------------------------- functions

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::SingleTextArgument() {
    // keyword "(" string expression ")", failing without an error on any missing part.
    if (!OpenArguments())
        return nullptr;
    std::unique_ptr<TQLMExprNode> argument = StringExpression();
    if (!argument || !AtKind(tktRightParenthesis))
        return nullptr;
    Advance();
    return argument;
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::TextFunction() {
    // The operator is chosen while the lexer is still on the keyword; only the five keywords
    // StringPrimary checks reach here, so anything else means RTRIM.
    const uint8_t op = AtKeyword("UPPER")   ? eoUpper
                       : AtKeyword("LOWER") ? eoLower
                       : AtKeyword("TRIM")  ? eoTrim
                       : AtKeyword("LTRIM") ? eoLTrim
                                            : eoRTrim;
    std::unique_ptr<TQLMExprNode> argument = SingleTextArgument();
    if (!argument)
        return nullptr;
    return std::make_unique<TQLMExprNodeStringFunction>(op, false, false, std::move(argument));
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::LengthFunction() {
    // LENGTH(NULL) is 0: the null keyword stands for a text of no length here.
    if (NextIsKind(tktLeftParenthesis)) {
        const int start = Mark();
        // StringExpression has no case for the NULL keyword, so LENGTH(NULL) is matched token by
        // token: two steps put the lexer on NULL, two more pass NULL and ")". Any other argument
        // goes back to LENGTH for the general path.
        Advance();
        Advance();
        if (AtKeyword("NULL") && NextIsKind(tktRightParenthesis)) {
            Advance();
            Advance();
            return std::make_unique<TQLMExprNodeStringFunction>(
                eoLength, false, false, std::make_unique<TQLMExprNodeConst>());
        }
        Restore(start);
    }
    std::unique_ptr<TQLMExprNode> argument = SingleTextArgument();
    if (!argument)
        return nullptr;
    return std::make_unique<TQLMExprNodeStringFunction>(eoLength, false, false,
                                                        std::move(argument));
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::PositionFunction() {
    // POSITION(needle IN haystack), or POS with a comma; the needle is the node's first child.
    if (!OpenArguments())
        return nullptr;
    std::unique_ptr<TQLMExprNode> needle = StringExpression();
    if (!needle || !AdvancePastSeparator("IN"))
        return nullptr;
    std::unique_ptr<TQLMExprNode> haystack = StringExpression();
    if (!haystack || !AtKind(tktRightParenthesis))
        return nullptr;
    Advance();
    return std::make_unique<TQLMExprNodeStringFunction>(eoPos, false, false, std::move(needle),
                                                        std::move(haystack));
}

std::unique_ptr<TQLMExprNode> TQLMExpressionParser::SubstringFunction() {
    // SUBSTRING(text FROM start [FOR count]), with commas allowed too; without FOR the count child
    // is null.
    if (!OpenArguments())
        return nullptr;
    std::unique_ptr<TQLMExprNode> text = StringExpression();
    if (!text || !AdvancePastSeparator("FROM"))
        return nullptr;
    std::unique_ptr<TQLMExprNode> start = NumericExpression();
    if (!start)
        return nullptr;
    std::unique_ptr<TQLMExprNode> count;
    if (AdvancePastSeparator("FOR")) {
        count = NumericExpression();
        if (!count)
            return nullptr;
    }
    if (!AdvancePast(tktRightParenthesis))
        return nullptr;
    return std::make_unique<TQLMExprNodeStringFunction>(eoSubstring, false, false, std::move(text),
                                                        std::move(start), std::move(count));
}

// TODATE "(" string expression "," quoted format ")".
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::ToDateFunction() {
    // Only a comma separates TODATE's arguments, unlike TOSTRING, which also takes FROM.
    if (!OpenArguments())
        return nullptr;
    std::unique_ptr<TQLMExprNode> text = StringExpression();
    if (!text || !AtKind(tktComma))
        return nullptr;
    Advance();
    return FormatAndClose(eoToDate, std::move(text));
}

// TOSTRING "(" value expression ("," | FROM) quoted format ")".
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::ToStringFunction() {
    if (!OpenArguments())
        return nullptr;
    std::unique_ptr<TQLMExprNode> value = ValueExpression();
    if (!value || !AdvancePastSeparator("FROM"))
        return nullptr;
    return FormatAndClose(eoToString, std::move(value));
}

// The quoted format and ")" that end TODATE and TOSTRING. The format is
// compiled here, so a bad one fails while the statement is parsed.
std::unique_ptr<TQLMExprNode>
TQLMExpressionParser::FormatAndClose(uint8_t op, std::unique_ptr<TQLMExprNode> argument) {
    // The format must be a quoted string token; any other token fails the function.
    if (!AtKind(tktQuotedString))
        return nullptr;
    const std::string format = token_.Text;
    Advance();
    if (!AdvancePast(tktRightParenthesis))
        return nullptr;
    return std::make_unique<TQLMExprNodeDateFunction>(op, format, std::move(argument));
}

// TOBLOB "(" quoted string ["," (HEX | MIME64)] ")"; MIME64 by default.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::BlobConstant() {
    if (!AtKeyword("TOBLOB"))
        return nullptr;
    if (!OpenArguments())
        return nullptr;
    if (!AtKind(tktQuotedString))
        return nullptr;
    const std::string text = token_.Text;
    Advance();
    auto format = TQLMExprNodeBLOBFunction::btfMIME64;
    if (AtKind(tktComma)) {
        Advance();
        // Any word other than HEX or MIME64 after the comma fails the constant.
        if (AtKeyword("HEX"))
            format = TQLMExprNodeBLOBFunction::btfHex;
        else if (!AtKeyword("MIME64"))
            return nullptr;
        Advance();
    }
    if (!AdvancePast(tktRightParenthesis))
        return nullptr;
    return std::make_unique<TQLMExprNodeBLOBFunction>(eoToBlob, text, format);
}

// COUNT "(" "*" ")", or COUNT, SUM, AVG, MIN or MAX with an argument and
// DISTINCT before or inside the parenthesis.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::Aggregate() {
    // The name is taken before stepping past it, for the 30102 message.
    const std::string name = UpperCase(token_.Text);
    const uint8_t op = AtKeyword("COUNT") ? eoCount
                       : AtKeyword("SUM") ? eoSum
                       : AtKeyword("AVG") ? eoAvg
                       : AtKeyword("MIN") ? eoMin
                                          : eoMax;
    Advance();
    bool distinct = AtKeyword("DISTINCT");
    if (distinct)
        Advance();
    // ValuePrimary saw "(" or DISTINCT after the keyword, so from here errors raise rather than
    // fail; e.g. COUNT DISTINCT x raises 30074.
    if (!AdvancePast(tktLeftParenthesis))
        RaiseExpected(30074, "(");
    // COUNT(*) only without DISTINCT; COUNT(DISTINCT *) reaches the argument parse, finds no value
    // and raises 30102.
    if (op == eoCount && !distinct && AtSymbol("*")) {
        Advance();
        if (!AdvancePast(tktRightParenthesis))
            RaiseExpected(30073, ")");
        return std::make_unique<TQLMExprNodeAggregated>(eoCountAll, false);
    }
    // DISTINCT may also open the argument list: COUNT(DISTINCT x) and COUNT DISTINCT (x) give the
    // same node.
    if (AtKeyword("DISTINCT")) {
        distinct = true;
        Advance();
    }
    std::unique_ptr<TQLMExprNode> argument = ValueExpression();
    if (!argument)
        throw EQLMException::CreateFmt(30102,
                                       "Argument expected for function '%s' at line %d, "
                                       "column %d",
                                       {name, token_.Line, token_.Column});
    if (!AdvancePast(tktRightParenthesis))
        RaiseExpected(30075, ")");
    return std::make_unique<TQLMExprNodeAggregated>(op, distinct, std::move(argument));
}

// LASTAUTOINC "(" [MEMORY] table "," column ")": the table is opened here,
// in the statement's database unless MEMORY asks for the in-memory one.
std::unique_ptr<TQLMExprNode> TQLMExpressionParser::LastAutoincFunction() {
    if (!OpenArguments())
        return nullptr;
    // The default comes from the expression; MEMORY sets it unless a comma follows, when it is the
    // table's name. E.g. LASTAUTOINC(MEMORY T, ID) reads table T in memory; LASTAUTOINC(MEMORY,
    // ID) reads a table named MEMORY.
    bool inMemory = expression_.InMemory;
    if (AtKeyword("MEMORY") && !NextIsKind(tktComma)) {
        inMemory = true;
        Advance();
    }
    std::string table;
    std::string column;
    if (!TakeName(table) || !AdvancePast(tktComma) || !TakeName(column))
        return nullptr;
    if (!AdvancePast(tktRightParenthesis))
        return nullptr;
    // The node also gets the expression's database and session names.
    return std::make_unique<TQLMExprNodeSystem>(eoLastAutoinc, expression_.DatabaseName,
                                                expression_.SessionName, table, column, inMemory);
}

// A table or column name, plain or quoted, stepped past.
bool TQLMExpressionParser::TakeName(std::string& name) {
    // Unlike a column reference, a quoted string counts as a name here, and reserved words are
    // accepted.
    if (!IsName(token_) && !AtKind(tktQuotedString))
        return false;
    name = token_.Text;
    Advance();
    return true;
}

// ---------------------------------------------------------------- subquery text

bool TQLMExpressionParser::ReadSubqueryText(std::string& text) {
    // Rebuilds the subquery's text from its tokens for the subquery node. The start is marked
    // before any EXISTS, so a failure restores to it.
    const int start = Mark();
    if (AtKeyword("EXISTS"))
        Advance();
    TQLMSubqueryNesting nesting;
    if (nesting.TooDeep())
        RaiseTooDeep();
    // Steps over the opening parenthesis, so the text begins with the token after it, SELECT for
    // every caller here.
    Advance(); // "("
    text = token_.Text;
    Advance();
    while (!AtKind(tktNone)) {
        // When nesting.Follow reports the end, the lexer steps past that token and the text is
        // done; that token is not added.
        if (!nesting.Follow(token_, lexer_.PeekNextToken())) {
            Advance();
            return true;
        }
        if (nesting.TooDeep())
            RaiseTooDeep();
        // A dot is glued to both neighbours, so t . x gives t.x; other tokens are separated by one
        // blank.
        if (AtKind(tktDot)) {
            text += ".";
            Advance();
            if (AtKind(tktNone))
                break;
        } else {
            text += ' ';
        }
        switch (token_.TokenType) {
        case tktBracketedString:
            text += "[" + token_.Text + "]";
            break;
        // Quoted strings are requoted with inner quotes doubled, so it's becomes 'it''s';
        // bracketed names get their brackets back and parameters their ':' prefix.
        case tktQuotedString: {
            text += '\'';
            for (char c : token_.Text) {
                text += c;
                if (c == '\'')
                    text += '\'';
            }
            text += '\'';
            break;
        }
        case tktParameter:
            text += ":" + token_.Text;
            break;
        default:
            text += token_.Text;
            break;
        }
        Advance();
    }
    // Running out of tokens before the end means no subquery: the lexer goes back to the start and
    // the caller fails.
    Restore(start);
    return false;
}
