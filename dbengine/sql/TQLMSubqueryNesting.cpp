/*
 * Follows bracket depth while a subquery's tokens are read and tells a subquery's "(" from one
 * that groups queries of a set operation. From that depth it estimates the nesting at run time, so
 * that a statement nested too deep is refused early.
 */
#include "dbengine/sql/TQLMSubqueryNesting.h"

#include "dbengine/sql/TQLMNestingLevel.h"
#include "dbengine/sql/TToken.h"

#include <cstring>

namespace {

bool IsKeyword(const TToken* token, const char* word) {
    return token != nullptr && token->TokenType == tktReservedWord &&
           std::strcmp(GetReservedWord(token->ReservedWord), word) == 0;
}

// Words after which a "(" brackets a query: "a UNION ALL (SELECT ...)".
bool EndsSetOperator(const TToken& token) {
    for (const char* word : {"UNION", "EXCEPT", "MINUS", "INTERSECT", "ALL", "CORRESPONDING"})
        if (IsKeyword(&token, word))
            return true;
    return false;
}

} // namespace

// Starts inside the subquery's own statement, with no brackets open in it.
TQLMSubqueryNesting::TQLMSubqueryNesting() : brackets_(1, 0) {}

bool TQLMSubqueryNesting::Follow(const TToken& token, const TToken* next) {
    switch (token.TokenType) {
    case tktLeftParenthesis:
        // A "(" before SELECT opens a nested subquery unless a set operator or ")" came just
        // before: "UNION (SELECT" only counts a bracket.
        Open(!queryBracketNext_ && IsKeyword(next, "SELECT"));
        return true; // a bracket of a query leaves the next "(" one too
    case tktRightParenthesis:
        queryBracketNext_ = true;
        return !Close();
    default:
        queryBracketNext_ = EndsSetOperator(token);
        return true;
    }
}

void TQLMSubqueryNesting::Open(bool subquery) {
    if (subquery)
        brackets_.push_back(0);
    else
        ++brackets_.back();
}

bool TQLMSubqueryNesting::Close() {
    if (brackets_.back() > 0) {
        --brackets_.back();
        return false;
    }
    // This is the ")" that closes the subquery itself, with nothing open within its statement.
    if (brackets_.size() == 1)
        return true;
    brackets_.pop_back();
    return false;
}

bool TQLMSubqueryNesting::TooDeep() const noexcept {
    // E.g. SubqueryDepth 0, two subqueries open, one bracket in the innermost: 2 * kSubqueryLevels
    // + 2.
    const int64_t statementLevels = 1 + brackets_.back();
    const int64_t levels = TQLMNestingLevel::SubqueryDepth() +
                           int64_t(TQLMNestingLevel::kSubqueryLevels) * int64_t(brackets_.size()) +
                           statementLevels;
    return levels > TQLMNestingLevel::kMaxNesting;
}
