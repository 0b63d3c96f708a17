#pragma once

#include <cstdint>

// How deep the statement being parsed nests, counted per thread. Each
// recursive step of the parsers holds one of these for as long as it runs;
// past kMaxNesting levels the statement is refused (30072) before the call
// stack runs out, in parsing or later in running the tree.
//
// A subquery's statement is parsed and run while the statement around it
// runs, one within the other: opening it holds several levels, so that a
// parser of the inner statement refuses it where subqueries nest too deep.
// The parser reading a subquery counts ahead what its statements will hold
// (TQLMSubqueryNesting), so that such a statement is refused before a
// query is made for each of its levels.
class TQLMNestingLevel {
public:
    static constexpr int32_t kMaxNesting = 1000;
    // What a subquery counts, so that subqueries nest at most a hundred
    // deep: each opens a query and parses and runs its statement, some 4 KB
    // of stack a level, and sanitizer builds take several times that.
    static constexpr int32_t kSubqueryLevels = 10;

    explicit TQLMNestingLevel(int32_t levels = 1) noexcept : levels_(levels) { depth_ += levels; }
    ~TQLMNestingLevel() {
        depth_ -= levels_;
        subqueryDepth_ -= subqueryLevels_;
    }
    TQLMNestingLevel(const TQLMNestingLevel&) = delete;
    TQLMNestingLevel& operator=(const TQLMNestingLevel&) = delete;

    // The levels of a subquery, held while its statement is parsed and run.
    static TQLMNestingLevel Subquery() noexcept { return TQLMNestingLevel(TSubquery{}); }
    // The levels that the subqueries being run hold: where the statement
    // being parsed starts.
    static int32_t SubqueryDepth() noexcept { return subqueryDepth_; }

    // One level more for as long as this one is held (a chain of joins or
    // set operations that the tree nests one in the other).
    void Deepen() noexcept {
        ++levels_;
        ++depth_;
    }
    bool TooDeep() const noexcept { return depth_ > kMaxNesting; }

    // 30072 "Expression nested too deeply at line %d, column %d - more than %d levels".
    [[noreturn]] static void RaiseTooDeep(int32_t line, int32_t column);

private:
    struct TSubquery {};
    explicit TQLMNestingLevel(TSubquery) noexcept : TQLMNestingLevel(kSubqueryLevels) {
        subqueryLevels_ = kSubqueryLevels;
        subqueryDepth_ += kSubqueryLevels;
    }

    static thread_local int32_t depth_;
    static thread_local int32_t subqueryDepth_;
    int32_t levels_;
    int32_t subqueryLevels_ = 0;
};
