/*
 * Cuts a script into statements with the engine's lexer and records, for each, its text, its
 * start, the kind of statement it opens with and, for a SELECT, the text of its select items. The
 * constructor builds lineStarts_ first, because SetStart, OffsetOf and InScript convert between
 * offsets and 1-based line and column through it.
 */
#include "tools/qlmquery/TSqlScript.h"

#include "dbengine/sql/TQLMLexer.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

namespace {

bool IsWord(const TToken& token, const char* word) {
    return token.TokenType == tktReservedWord && UpperCase(token.Text) == word;
}

// Strips blanks and semicolons at both ends; text made only of these gives an empty string.
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n;";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsChangingWord(const TToken& token) {
    for (const char* word : {"INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "RENAME",
                             "START", "COMMIT", "ROLLBACK"})
        if (IsWord(token, word))
            return true;
    return false;
}

// Walks every token SetPosition reaches from 0, so a LEFT, RIGHT or FULL anywhere in the command
// counts, a subquery's included.
bool HasOuterJoin(TQLMLexer& lexer) {
    TToken token;
    for (int i = 0; lexer.SetPosition(i, token); ++i)
        if (IsWord(token, "LEFT") || IsWord(token, "RIGHT") || IsWord(token, "FULL"))
            return true;
    return false;
}

} // namespace

TSqlScript::TSqlScript(const std::string& text) : text_(text) {
    lineStarts_.push_back(0);
    for (std::size_t i = 0; i < text_.size(); ++i)
        if (text_[i] == '\n')
            lineStarts_.push_back(i + 1);
    TQLMLexer lexer(text_, nullptr);
    // NextCommand moves the lexer's offset past a command; when it returns false the loop only
    // moves start there, and no statement is added.
    for (std::size_t start = 0; start < text_.size(); start = lexer.Offset()) {
        try {
            if (!lexer.NextCommand())
                continue;
        } catch (const std::exception& e) {
            // The number is the one being read: with two statements kept, a failure reads
            // "statement 3: ...".
            throw std::runtime_error("statement " + std::to_string(statements_.size() + 1) + ": " +
                                     e.what());
        }
        const std::size_t end = lexer.Offset();
        TStatement statement;
        statement.Text = text_.substr(start, end - start);
        SetStart(statement, start);
        TToken token;
        int i = 0;
        // i counts the opening parentheses before the first word, so "(SELECT ...)" gives i = 1.
        while (lexer.SetPosition(i, token) && token.TokenType == tktLeftParenthesis)
            ++i;
        statement.OuterJoin = HasOuterJoin(lexer);
        // Token i is read again, since HasOuterJoin has walked the lexer over every token.
        lexer.SetPosition(i, token);
        statement.OnlyReads = IsWord(token, "SELECT");
        // Changes and Inserts need the word as the very first token, so a parenthesised statement
        // never counts as changing.
        statement.Changes = i == 0 && IsChangingWord(token);
        statement.Inserts = i == 0 && IsWord(token, "INSERT");
        if (statement.OnlyReads)
            statement.SelectItems = SelectItems(lexer, i + 1, end);
        statements_.push_back(std::move(statement));
    }
}

std::vector<std::string> TSqlScript::SelectItems(TQLMLexer& lexer, int i, std::size_t end) const {
    // The select list: past DISTINCT or ALL and TOP n, up to FROM, cut at the
    // commas outside parentheses.
    TToken token;
    // Skips DISTINCT or ALL, and TOP with the token after it, so in "SELECT TOP 5 a, b FROM t" the
    // items start at a.
    while (lexer.SetPosition(i, token) && (IsWord(token, "DISTINCT") || IsWord(token, "ALL")))
        ++i;
    if (lexer.SetPosition(i, token) && IsWord(token, "TOP"))
        i += 2;
    std::vector<std::string> items;
    std::size_t itemStart = std::string::npos;
    int depth = 0;
    for (; lexer.SetPosition(i, token); ++i) {
        const std::size_t at = OffsetOf(token.Line, token.Column);
        const bool from = IsWord(token, "FROM");
        // Only commas outside parentheses cut: "IIF(a, b, c) AS v, x FROM" gives "IIF(a, b, c) AS
        // v" and "x".
        if (depth == 0 && (token.TokenType == tktComma || from)) {
            if (itemStart != std::string::npos)
                items.push_back(Trimmed(text_.substr(itemStart, at - itemStart)));
            itemStart = std::string::npos;
            if (from)
                return items;
            continue;
        }
        if (itemStart == std::string::npos)
            itemStart = at;
        depth += token.TokenType == tktLeftParenthesis;
        depth -= token.TokenType == tktRightParenthesis;
    }
    // With no FROM, the last item runs to the statement's end, trimmed of its semicolon.
    if (itemStart != std::string::npos)
        items.push_back(Trimmed(text_.substr(itemStart, end - itemStart)));
    return items;
}

std::size_t TSqlScript::OffsetOf(int line, int column) const {
    // A line or column below 1 counts as 1, and a line past the last counts as the last; the
    // offset is capped at the text's size.
    const std::size_t lineIndex = static_cast<std::size_t>(line > 0 ? line - 1 : 0);
    const std::size_t start = lineStarts_[std::min(lineIndex, lineStarts_.size() - 1)];
    return std::min(text_.size(), start + static_cast<std::size_t>(column > 0 ? column - 1 : 0));
}

void TSqlScript::SetStart(TStatement& statement, std::size_t offset) const {
    const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    statement.Line = static_cast<int>(next - lineStarts_.begin());
    statement.Column = static_cast<int>(offset - *(next - 1)) + 1;
}

std::string TSqlScript::TStatement::InScript(const std::string& message) const {
    static const std::regex position("at line (\\d+), column (\\d+)");
    std::string placed;
    std::size_t copied = 0;
    for (auto found = std::sregex_iterator(message.begin(), message.end(), position);
         found != std::sregex_iterator(); ++found) {
        const int line = std::stoi((*found)[1]);
        const int column = std::stoi((*found)[2]);
        placed += message.substr(copied, static_cast<std::size_t>(found->position()) - copied);
        placed += "at line " + std::to_string(Line + line - 1) + ", column " +
                  std::to_string(line == 1 ? Column + column - 1 : column);
        copied = static_cast<std::size_t>(found->position() + found->length());
    }
    return placed + message.substr(copied);
}
