// Statements of a data provider: the provider quotes names with " @ " and
// marks parameters with "?"; the engine's dialect wants "[name]" and
// ":name". The rewriting cuts the text into statements and tokens along the
// same lines as the SQL layer's lexer (which sits above this layer) and
// writes the tokens back one by one, so the SQL layer reads the same
// statements, only with the engine's quoting.

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMQuery.h"
#include "platform/data/EDatabaseError.h"

#include <cstring>
#include <functional>

namespace {

enum class TKind { Word, Int, Dot, Quoted, Bracketed, Raw };

struct TProviderToken {
    TKind kind = TKind::Word;
    std::string text; // quoted and bracketed: without the quotes, doubled ones undone
    size_t start = 0; // where it begins in the text
    size_t end = 0;   // one past its end
};

using TStatement = std::vector<TProviderToken>;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Characters that always start a token of their own.
bool IsSeparator(char c) {
    return c != '\0' && std::strchr("><=(),/*:|", c) != nullptr;
}

class TStatementSplitter {
public:
    explicit TStatementSplitter(const std::string& sql) : sql_(sql) {}

    // The statements that hold tokens, in order.
    std::vector<TStatement> Split() {
        while (pos_ < sql_.size()) {
            const char c = sql_[pos_];
            if (c == ';') {
                EndStatement();
                ++pos_;
            } else if (SkipComment()) {
            } else if (IsBlank(c)) {
                Close();
                ++pos_;
            } else if (!open_ || !Extend(c)) {
                Close();
                Start(c);
            }
        }
        EndStatement();
        return std::move(statements_);
    }

private:
    char Peek(size_t ahead) const { return pos_ + ahead < sql_.size() ? sql_[pos_ + ahead] : '\0'; }

    bool SkipComment() {
        const char c = sql_[pos_];
        if (c == '-' && Peek(1) == '-') {
            Close();
            const size_t end = sql_.find('\n', pos_);
            pos_ = end == std::string::npos ? sql_.size() : end + 1;
            return true;
        }
        if (c == '/' && Peek(1) == '*') {
            Close();
            const size_t end = sql_.find("*/", pos_ + 2);
            pos_ = end == std::string::npos ? sql_.size() : end + 2;
            return true;
        }
        return false;
    }

    // Adds `c` to the open word or number; false when it starts a new token.
    bool Extend(char c) {
        const TKind kind = token_.kind;
        const char previous = token_.text.back();
        const bool startsNew =
            IsSeparator(c) || (c == '.' && kind != TKind::Int) ||
            (kind == TKind::Word && (c == '+' || c == '-')) ||
            (kind == TKind::Int && (c == '+' || c == '-') && previous != 'E' && previous != 'e') ||
            (kind == TKind::Dot && !IsDigit(c));
        if (startsNew)
            return false;
        if (kind == TKind::Dot)
            token_.kind = TKind::Int;
        token_.text += c;
        ++pos_;
        return true;
    }

    void Start(char c) {
        token_ = TProviderToken{};
        token_.start = pos_;
        switch (c) {
        case '\'':
        case '"':
            return ReadQuoted(c, TKind::Quoted);
        case '[':
            return ReadQuoted(']', TKind::Bracketed);
        case '(':
        case ')':
        case ',':
        case '+':
        case '-':
        case '*':
        case '/':
        case '=':
            return Emit(1);
        case '|':
            return Emit(Peek(1) == '|' ? 2 : 1);
        case '<':
            return Emit(Peek(1) == '=' || Peek(1) == '>' ? 2 : 1);
        case '>':
            return Emit(Peek(1) == '=' ? 2 : 1);
        default:
            break;
        }
        open_ = true;
        token_.kind = c == '.' ? TKind::Dot : IsDigit(c) ? TKind::Int : TKind::Word;
        token_.text = std::string(1, c);
        ++pos_;
    }

    void Emit(size_t length) {
        token_.text = sql_.substr(pos_, length);
        pos_ += length;
        token_.end = pos_;
        current_.push_back(std::move(token_));
    }

    // The closing character written twice stands for itself. An unclosed
    // text stays as it is, for the SQL layer to report.
    void ReadQuoted(char closing, TKind kind) {
        std::string value;
        for (size_t i = pos_ + 1; i < sql_.size(); ++i) {
            if (sql_[i] != closing) {
                value += sql_[i];
            } else if (i + 1 < sql_.size() && sql_[i + 1] == closing) {
                value += closing;
                ++i;
            } else {
                token_.kind = kind;
                token_.text = std::move(value);
                pos_ = i + 1;
                token_.end = pos_;
                current_.push_back(std::move(token_));
                return;
            }
        }
        token_.kind = TKind::Raw;
        token_.text = sql_.substr(pos_);
        pos_ = sql_.size();
        token_.end = pos_;
        current_.push_back(std::move(token_));
    }

    void Close() {
        if (!open_)
            return;
        open_ = false;
        token_.end = pos_;
        current_.push_back(std::move(token_));
    }

    // Empty statements are dropped: the SQL layer would stop reading at the
    // first one and never run the statements after it.
    void EndStatement() {
        Close();
        if (!current_.empty())
            statements_.push_back(std::move(current_));
        current_.clear();
    }

    const std::string& sql_;
    size_t pos_ = 0;
    bool open_ = false;
    TProviderToken token_;
    TStatement current_;
    std::vector<TStatement> statements_;
};

std::string Doubled(const std::string& text, char c) {
    std::string result;
    for (char ch : text) {
        result += ch;
        if (ch == c)
            result += c;
    }
    return result;
}

std::string Trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The name of "?" number n; empty: leave the mark as it is.
using TMarkNamer = std::function<std::string(int n)>;

std::string WriteStatements(const std::string& sql, const TMarkNamer& nameOfMark) {
    std::string out;
    int marks = 0;
    for (const TStatement& statement : TStatementSplitter(sql).Split()) {
        for (size_t i = 0; i < statement.size(); ++i) {
            const TProviderToken& token = statement[i];
            if (token.kind == TKind::Word && token.text == "@") {
                size_t closing = i + 1;
                while (closing < statement.size() &&
                       !(statement[closing].kind == TKind::Word && statement[closing].text == "@"))
                    ++closing;
                if (closing < statement.size() && closing > i + 1) {
                    // The name as the provider wrote it, blanks inside kept.
                    const std::string name =
                        Trimmed(sql.substr(token.end, statement[closing].start - token.end));
                    out += "[" + Doubled(name, ']') + "] ";
                    i = closing;
                    continue;
                }
            }
            if (token.kind == TKind::Word && token.text == "?" && nameOfMark) {
                out += ":" + nameOfMark(marks++) + " ";
                continue;
            }
            switch (token.kind) {
            case TKind::Quoted:
                out += "\"" + Doubled(token.text, '"') + "\" ";
                break;
            case TKind::Bracketed:
                out += "[" + Doubled(token.text, ']') + "] ";
                break;
            default:
                out += token.text + " ";
                break;
            }
        }
        out += ";\r\n";
    }
    return out;
}

} // namespace

std::string TQLMDataSet::ConvertProviderQuotes(const std::string& sql) const {
    return WriteStatements(sql, nullptr);
}

void TQLMDataSet::RenameQueryParams(TQLMQuery& query) const {
    TQLMQueryParams& params = query.Params();
    const std::string text = WriteStatements(query.SQLText(), [&](int n) {
        if (n >= params.Count())
            DatabaseError("The statement has more \"?\" parameters than the " +
                              std::to_string(params.Count()) + " values given",
                          this);
        TQLMQueryParam& param = params.Items(n);
        param.SetName("P" + std::to_string(n));
        return param.Name();
    });
    query.SetSQLText(text);
}

int32_t TQLMDataSet::PSExecuteStatement(const std::string& sql, const TQLMQueryParams& params) {
    // The flag keeps the database connected while the query runs on it.
    const bool held = DBFlag(dbfProvider);
    SetDBFlag(dbfProvider, true);
    int32_t rows = 0;
    try {
        TQLMQuery query(nullptr);
        query.SetInMemory(InMemory());
        query.SetDatabaseName(DatabaseName());
        query.SetSessionName(SessionName());
        query.SetSQLText(ConvertProviderQuotes(sql));
        query.Params().Assign(params);
        if (params.Count() > 0)
            RenameQueryParams(query);
        query.ExecSQL();
        rows = query.RowsAffected();
    } catch (...) {
        if (!held)
            SetDBFlag(dbfProvider, false);
        throw;
    }
    if (!held)
        SetDBFlag(dbfProvider, false);
    return rows;
}
