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
class TQLMNestingLevel {
public:
    static constexpr int32_t kMaxNesting = 1000;
    // What a subquery counts, so that subqueries nest at most a hundred
    // deep: each opens a query and parses and runs its statement, some 4 KB
    // of stack a level, and sanitizer builds take several times that.
    static constexpr int32_t kSubqueryLevels = 10;

    explicit TQLMNestingLevel(int32_t levels = 1) noexcept : levels_(levels) { depth_ += levels; }
    ~TQLMNestingLevel() { depth_ -= levels_; }
    TQLMNestingLevel(const TQLMNestingLevel&) = delete;
    TQLMNestingLevel& operator=(const TQLMNestingLevel&) = delete;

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
    static thread_local int32_t depth_;
    int32_t levels_;
};
