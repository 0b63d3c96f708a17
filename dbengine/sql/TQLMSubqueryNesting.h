#pragma once

#include <cstdint>
#include <vector>

struct TToken;

// How deep a subquery's statements will nest when they run, followed token
// by token while the parser reads the subquery's text.
//
// A subquery's statement is parsed only when it runs, within the statement
// around it, and each statement makes a query and reads its whole text,
// deeper subqueries included, before its parser counts its own levels. A
// statement whose subqueries nest past the limit would so take memory for
// every level before the deepest refuses it; counting here refuses it where
// the outermost statement is read.
//
// The count is what running the subqueries holds at the least, so that no
// statement within the limit is refused here: their levels
// (TQLMNestingLevel::kSubqueryLevels each) over those of the subqueries
// already running, one level for the statement itself and one for each
// bracket open within it. A statement's parser releases its levels before
// the statement runs its subqueries, so the brackets of the statements
// around do not count.
class TQLMSubqueryNesting {
public:
    // At the "(" that opens the subquery.
    TQLMSubqueryNesting();

    // Follows a token of the subquery's text, `next` the one after it (or
    // null); false when the token is the ")" that closes the subquery.
    bool Follow(const TToken& token, const TToken* next);
    // True when the statements will nest past the limit at this point.
    bool TooDeep() const noexcept;

private:
    void Open(bool subquery);
    bool Close();

    // For each subquery open, from the outermost: the brackets open within
    // its statement.
    std::vector<int32_t> brackets_;
    // A "(" here brackets a query of a set operation, not a subquery. After
    // a ")" that is a guess: a bracket counts less than a subquery.
    bool queryBracketNext_ = false;
};
