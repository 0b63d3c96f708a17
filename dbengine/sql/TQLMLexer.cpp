/*
 * Splits SQL text into statements at each ';' and each statement into tokens that carry their line
 * and column. NextCommand scans one statement in a single pass: words and numbers grow character
 * by character, quoted texts are read whole and comments are skipped. As each token closes,
 * ':name' parameters are resolved from params_ and reserved words are matched. Unbalanced
 * parentheses or an unterminated text throw once the statement ends. The parser then walks the
 * list through current_, while furthest_ keeps the highest index reached, for error positions.
 */
#include "dbengine/sql/TQLMLexer.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMSQLParams.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Tokens that fit in well under a kilobyte.
constexpr size_t kFirstTokens = 900 / sizeof(TToken);

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Characters that always start a token of their own.
bool IsSeparator(char c) {
    // The test against '\0' is needed because strchr also finds the terminating null of its
    // string.
    return std::strchr("><=(),/*:|", c) != nullptr && c != '\0';
}

// Characters that go on growing an open word: none that ends a statement,
// separates tokens, or starts a sign, a qualifier or a comment.
bool ContinuesWord(char c) {
    return c != ';' && !IsBlank(c) && c != '.' && c != '+' && c != '-' && !IsSeparator(c);
}

int FindReservedWord(std::string_view word) {
    // The name table and the length of the longest name are built once, on the first call.
    static const auto table = [] {
        std::unordered_map<std::string_view, int> words;
        size_t longest = 0;
        for (int i = 0; i < kReservedWordCount; ++i) {
            const std::string_view name = GetReservedWord(i);
            words.emplace(name, i);
            longest = std::max(longest, name.size());
        }
        return std::make_pair(std::move(words), longest);
    }();
    const auto& [words, longest] = table;
    // Reserved words are ASCII, so ASCII upper-casing is enough to match
    // them; a longer word is none.
    char upper[64];
    if (word.size() > longest || word.size() > sizeof upper)
        return kNoReservedWord;
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const auto found = words.find(std::string_view(upper, word.size()));
    return found == words.end() ? kNoReservedWord : found->second;
}

} // namespace

// Holds the state of one statement's scan: the word or number still growing, the parenthesis depth
// with the positions of the last '(' and ')', and where an unterminated text began.
// CheckStatementEnd reports from these fields.
struct TQLMLexer::TScanState {
    bool open = false;
    TToken token;
    int depth = 0;
    int32_t openLine = 0, openColumn = 0;   // last "("
    int32_t closeLine = 0, closeColumn = 0; // last ")"
    bool unterminated = false;
    int32_t stringLine = 0, stringColumn = 0;
};

TQLMLexer::TQLMLexer(std::string sql, const TQLMSQLParams* params)
    : text_(std::move(sql)), params_(params) {}

// The previous statement's token values are released before the list is cleared, and the cursor
// starts again at index 0. Returns false when the next statement yields no tokens, for example
// when only blanks or comments are left.
bool TQLMLexer::NextCommand() {
    FreeTokenValues();
    tokens_.clear();
    current_ = 0;
    furthest_ = 0;
    ++statement_;
    if (pos_ < text_.size()) {
        // About one token in five characters: most statements grow the list
        // once. The first reservation stays below the allocator's large
        // requests, which first merge every small block freed so far.
        const size_t guess = (text_.size() - pos_) / 5 + 8;
        // With 100 characters left, the guess is 28 tokens, and it is capped at kFirstTokens.
        tokens_.reserve(std::min(guess, kFirstTokens));
        ScanStatement();
    }
    return !tokens_.empty();
}

void TQLMLexer::ScanStatement() {
    TScanState scan;
    bool semicolon = false;
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == ';') {
            semicolon = true;
            break;
        }
        // A '-' or '/' that does not start a comment falls through and becomes an operator or part
        // of a number.
        if ((c == '-' || c == '/') && ScanComment(scan))
            continue;
        if (IsBlank(c)) {
            CloseToken(scan);
            Advance(c);
            continue;
        }
        if (scan.open && scan.token.TokenType == tktString && ContinuesWord(c)) {
            // The rest of the word at once: none of its characters is a
            // line break, so each takes one column.
            size_t end = pos_ + 1;
            while (end < text_.size() && ContinuesWord(text_[end]))
                ++end;
            scan.token.Text.append(text_, pos_, end - pos_);
            column_ += static_cast<int32_t>(end - pos_);
            pos_ = end;
            continue;
        }
        if (scan.open) {
            const TTokenType kind = scan.token.TokenType;
            const char previous = scan.token.Text.back();
            // A separator, a dot or a sign may end the open token. "t.col" splits at the dot and
            // "a-b" at the sign. "1.5" and "1e-5" stay one number, because a sign right after E or
            // e continues the exponent. A lone "." grows only into digits.
            const bool startsNew =
                IsSeparator(c) || (c == '.' && kind != tktInt) ||
                (kind == tktString && (c == '+' || c == '-')) ||
                (kind == tktInt && (c == '+' || c == '-') && previous != 'E' && previous != 'e') ||
                (kind == tktDot && !IsDigit(c));
            if (!startsNew) {
                AppendToToken(scan, c);
                continue;
            }
            CloseToken(scan);
        }
        StartToken(scan, c);
        // An unterminated text has used up the rest of the input, so scanning stops here and
        // CheckStatementEnd throws.
        if (scan.unterminated)
            break;
    }
    CloseToken(scan);
    endLine_ = line_;
    endColumn_ = column_;
    // The end position was taken before the ';' is consumed, so it points at the ';' or at the end
    // of the text. The next statement starts after it.
    if (semicolon)
        Advance(';');
    CheckStatementEnd(scan);
}

// Skips a "--" or "/*" comment at the scan position; false when none starts there.
bool TQLMLexer::ScanComment(TScanState& scan) {
    const char c = text_[pos_];
    const char next = PeekNext();
    if (c == '-' && next == '-') {
        CloseToken(scan);
        while (pos_ < text_.size()) {
            const char skipped = text_[pos_];
            Advance(skipped);
            if (skipped == '\n')
                break;
        }
        return true;
    }
    if (c == '/' && next == '*') {
        CloseToken(scan);
        Advance('/');
        Advance('*');
        while (pos_ < text_.size()) {
            if (text_[pos_] == '*' && PeekNext() == '/') {
                Advance('*');
                Advance('/');
                break;
            }
            Advance(text_[pos_]);
        }
        return true;
    }
    return false;
}

void TQLMLexer::StartToken(TScanState& scan, char c) {
    scan.token = TToken{};
    scan.token.Line = line_;
    scan.token.Column = column_;
    const char next = PeekNext();
    switch (c) {
    case '\'':
    case '"':
        ReadQuoted(scan, c, tktQuotedString);
        return;
    case '[':
        ReadQuoted(scan, ']', tktBracketedString);
        return;
    case '(':
    case ')':
    case ',': {
        // Parentheses and commas are pushed at once and never left open. The depth counts '(' as
        // +1 and ')' as -1 for CheckStatementEnd.
        if (c == '(') {
            ++scan.depth;
            scan.openLine = line_;
            scan.openColumn = column_;
        } else if (c == ')') {
            --scan.depth;
            scan.closeLine = line_;
            scan.closeColumn = column_;
        }
        scan.token.TokenType = c == '('   ? tktLeftParenthesis
                               : c == ')' ? tktRightParenthesis
                                          : tktComma;
        scan.token.Text = std::string(1, c);
        tokens_.push_back(std::move(scan.token));
        Advance(c);
        return;
    }
    case '+':
    case '-':
    case '*':
    case '/':
    case '=':
        // Operators become tktString tokens. The two-character ones ("||", "<=", "<>" and ">=")
        // consume both characters through EmitWord.
        EmitWord(scan, std::string(1, c));
        return;
    case '|':
        EmitWord(scan, next == '|' ? "||" : "|");
        return;
    case '<':
        EmitWord(scan, next == '=' ? "<=" : next == '>' ? "<>" : "<");
        return;
    case '>':
        EmitWord(scan, next == '=' ? ">=" : ">");
        return;
    default:
        break;
    }
    // Left open: "." so that digits may follow (".5"), numbers and words to grow.
    scan.open = true;
    // A ':' lands here as well, since the switch has no case for it. The name after it grows onto
    // the open token, giving ":p" for CloseToken to turn into a parameter.
    scan.token.TokenType = c == '.' ? tktDot : IsDigit(c) ? tktInt : tktString;
    scan.token.Text = std::string(1, c);
    Advance(c);
}

// Reads a quoted or bracketed text at once; the closing character written
// twice stands for itself.
void TQLMLexer::ReadQuoted(TScanState& scan, char closing, TTokenType kind) {
    // The token keeps the position of its opening character, and 'it''s' gives the text it's.
    // Without a closing character nothing is pushed, and the opening position is kept for the
    // error.
    Advance(text_[pos_]); // the opening character
    std::string value;
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        Advance(c);
        if (c != closing) {
            value += c;
            continue;
        }
        if (pos_ < text_.size() && text_[pos_] == closing) {
            value += c;
            Advance(c);
            continue;
        }
        scan.token.TokenType = kind;
        scan.token.Text = std::move(value);
        tokens_.push_back(std::move(scan.token));
        return;
    }
    scan.unterminated = true;
    scan.stringLine = scan.token.Line;
    scan.stringColumn = scan.token.Column;
}

void TQLMLexer::AppendToToken(TScanState& scan, char c) {
    TToken& token = scan.token;
    // A number takes only digits, '.', E, e and signs, so "12a" throws here. A dot followed by a
    // digit becomes a number, as in ".5".
    if (token.TokenType == tktInt && !IsDigit(c) && c != '.' && c != 'E' && c != 'e' && c != '+' &&
        c != '-')
        throw EQLMException::CreateFmt(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                                       {std::string(1, c), line_, column_});
    if (token.TokenType == tktDot && IsDigit(c))
        token.TokenType = tktInt;
    token.Text += c;
    Advance(c);
}

void TQLMLexer::EmitWord(TScanState& scan, std::string text) {
    for (char c : text)
        Advance(c);
    scan.token.TokenType = tktString;
    scan.token.Text = std::move(text);
    tokens_.push_back(std::move(scan.token));
}

void TQLMLexer::CloseToken(TScanState& scan) {
    if (!scan.open)
        return;
    scan.open = false;
    TToken& token = scan.token;
    // A number with a '.' or an exponent becomes a float when it closes. A ':name' token drops its
    // colon and takes a new variant assigned from the parameter. It throws when no parameter of
    // that name exists or params_ is null.
    if (token.TokenType == tktInt) {
        if (token.Text.find_first_of(".eE") != std::string::npos)
            token.TokenType = tktFloat;
    } else if (token.TokenType == tktString && token.Text[0] == ':') {
        token.TokenType = tktParameter;
        token.Text.erase(0, 1);
        const TQLMSQLParam* param = params_ != nullptr ? params_->FindParam(token.Text) : nullptr;
        if (param == nullptr)
            throw EQLMException::CreateFmt(30358, "Value for parameter '%s' not found",
                                           {token.Text});
        token.Value = std::make_shared<TQLMVariant>();
        token.Value->Assign(*param, true);
    } else if (token.TokenType == tktString) {
        // Reserved words are matched without regard to letter case, and any other word stays
        // tktString.
        const int word = FindReservedWord(token.Text);
        if (word != kNoReservedWord) {
            token.TokenType = tktReservedWord;
            token.ReservedWord = static_cast<uint16_t>(word);
        }
    }
    tokens_.push_back(std::move(token));
}

void TQLMLexer::CheckStatementEnd(const TScanState& scan) const {
    // Too few ')' is reported at the last '(' and too many at the last ')'. For example, "(a))"
    // ends at depth -1 and points at the second ')'.
    if (scan.depth > 0)
        throw EQLMException::CreateFmt(30059, "Missing symbol ')' at line %d, column %d",
                                       {scan.openLine, scan.openColumn});
    if (scan.depth < 0)
        throw EQLMException::CreateFmt(30060, "Unexpected symbol ')' found at line %d, column %d",
                                       {scan.closeLine, scan.closeColumn});
    if (scan.unterminated)
        throw EQLMException::CreateFmt(30061, "Unterminated string at line %d, column %d",
                                       {scan.stringLine, scan.stringColumn});
}

// Line feeds start a new line; carriage returns take no column.
void TQLMLexer::Advance(char c) {
    ++pos_;
    if (c == '\n') {
        ++line_;
        column_ = 1;
    } else if (c != '\r') {
        ++column_;
    }
}

char TQLMLexer::PeekNext() const {
    // '\0' is returned at the end of the text.
    return pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
}

bool TQLMLexer::TokenAt(int index, TToken& token) const {
    // Out of range, the token is reset to a default and false is returned, so callers can rely on
    // the result alone.
    if (index < 0 || index >= static_cast<int>(tokens_.size())) {
        token = TToken{};
        return false;
    }
    token = tokens_[index];
    return true;
}

bool TQLMLexer::GetCurrentToken(TToken& token) const {
    return TokenAt(current_, token);
}

bool TQLMLexer::LookAheadToken(TToken& token) const {
    return TokenAt(current_ + 1, token);
}

const TToken* TQLMLexer::PeekNextToken() const {
    const int index = current_ + 1;
    return index >= 0 && index < static_cast<int>(tokens_.size()) ? &tokens_[index] : nullptr;
}

bool TQLMLexer::GetNextToken(TToken& token) {
    // Reads the token after current_, then moves onto it, even past the end. furthest_ keeps the
    // highest index ever reached.
    const bool found = LookAheadToken(token);
    ++current_;
    furthest_ = std::max(furthest_, current_);
    return found;
}

bool TQLMLexer::SetPosition(int index, TToken& token) {
    // Moving back leaves furthest_ unchanged.
    current_ = index;
    furthest_ = std::max(furthest_, current_);
    return GetCurrentToken(token);
}

TToken TQLMLexer::FurthestToken() const {
    // When the parser went past the last token, this returns a default token placed at the
    // statement's end.
    TToken token;
    if (TokenAt(furthest_, token))
        return token;
    token.Line = endLine_;
    token.Column = endColumn_;
    return token;
}

void TQLMLexer::FreeTokenValues() {
    for (TToken& token : tokens_)
        token.Value.reset();
}
