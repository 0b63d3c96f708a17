#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TQLMLexer;

// SQL text of one or more statements separated by semicolons, cut into its
// statements the way the engine reads them (quotes and comments respected).
// Each keeps its text, whether it only reads, and the text of its select
// items, which names a computed column.
class TSqlScript {
public:
    struct TStatement {
        std::string Text;
        // Whether it starts with SELECT (after opening parentheses).
        bool OnlyReads = false;
        // Whether it starts with a word of a statement that changes the
        // database (INSERT, CREATE, ...). A statement that does neither is
        // no statement the engine knows; it fails to parse before it runs.
        bool Changes = false;
        // Whether it is an INSERT.
        bool Inserts = false;
        // The items of the first select list as written ("COUNT(*)",
        // "Line AS L"); empty when the statement is not a SELECT.
        std::vector<std::string> SelectItems;
        // Whether it has a LEFT, RIGHT or FULL join.
        bool OuterJoin = false;
        // Where the text starts in the script (from 1; just past the
        // semicolon before it).
        int Line = 1;
        int Column = 1;

        // An engine message about the statement's own text with each "at
        // line L, column C" counted from the start of the script instead.
        std::string InScript(const std::string& message) const;
    };

    // `text` in the engine's character set. Raises what the engine's lexer
    // raises for text it cannot read, with the statement's number.
    explicit TSqlScript(const std::string& text);

    const std::vector<TStatement>& Statements() const noexcept { return statements_; }

private:
    // The text of the select items from the lexer's token `first` on;
    // `end` is where the statement ends.
    std::vector<std::string> SelectItems(TQLMLexer& lexer, int first, std::size_t end) const;
    std::size_t OffsetOf(int line, int column) const;
    void SetStart(TStatement& statement, std::size_t offset) const;

    std::string text_;
    std::vector<std::size_t> lineStarts_;
    std::vector<TStatement> statements_;
};
