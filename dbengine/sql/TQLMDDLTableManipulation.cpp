// TQLMDDLTableManipulation: the table name and the column and key list.

#include "dbengine/sql/TQLMDDLTableManipulation.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "platform/rtl/StrUtils.h"

#include <charconv>
#include <limits>

namespace {

constexpr const char* kNameMessage = "Field name expected, but '%s' found at line %d, column %d";
constexpr const char* kTableMessage = "Table name expected, but '%s' found at line %d, column %d";
constexpr const char* kParenthesisMessage =
    "'(' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kListMessage =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kUnexpectedMessage = "Unexpected token '%s' found at line %d, column %d";

// A word, bracketed name or reserved word: what names a table or a column
// in the definition statements.
bool IsPlainName(const TToken& token) {
    // Quoted strings are not in this set; ReadTableName admits them only after MEMORY.
    return token.TokenType == tktString || token.TokenType == tktBracketedString ||
           token.TokenType == tktReservedWord;
}

// The advanced type of an SQL type name; 0 when unknown.
uint8_t AdvancedTypeOfName(const std::string& name) {
    // The upper-cased name is compared with each entry's name exactly as stored, and the first
    // match wins.
    const std::string upper = UpperCase(name);
    const TSQLFieldType* types = SQLFieldTypes();
    for (int i = 0; i < kSQLFieldTypeCount; ++i)
        if (upper == types[i].Name)
            return types[i].AdvancedType;
    return 0;
}

bool IsSizedType(uint8_t type) {
    // These are the types that ParseColumnType expects a parenthesised size after: the range from
    // aftChar to aftWideString plus the two byte types.
    return (type >= aftChar && type <= aftWideString) || type == aftBytes || type == aftVarBytes;
}

// The width an AUTOINC column takes from an integer type name; 0 when the
// word names none.
uint8_t AutoincWidth(const std::string& word) {
    const std::string upper = UpperCase(word);
    struct TWidth {
        const char* name;
        uint8_t type;
    };
    static constexpr TWidth widths[] = {
        {"SHORTINT", aftAutoIncShortInt},
        {"SIGNEDINT8", aftAutoIncShortInt},
        {"SMALLINT", aftAutoIncSmallInt},
        {"SIGNEDINT16", aftAutoIncSmallInt},
        {"INTEGER", aftAutoInc},
        {"SIGNEDINT32", aftAutoInc},
        {"LARGEINT", aftAutoIncLargeInt},
        {"SIGNEDINT64", aftAutoIncLargeInt},
        {"INT64", aftAutoIncLargeInt},
        {"BYTE", aftAutoIncByte},
        {"UNSIGNEDINT8", aftAutoIncByte},
        {"WORD", aftAutoIncWord},
        {"UNSIGNEDINT16", aftAutoIncWord},
        {"CARDINAL", aftAutoIncCardinal},
        {"UNSIGNEDINT32", aftAutoIncCardinal},
    };
    // Integer names map to the AUTOINC variant of their width. Any other name counts only if the
    // type table gives it an AUTOINC type.
    for (const TWidth& width : widths)
        if (upper == width.name)
            return width.type;
    const uint8_t named = AdvancedTypeOfName(upper);
    return IsAutoincAdvancedFieldType(named) ? named : 0;
}

bool ParseInt64(const std::string& text, int64_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars must consume the whole text without overflowing. For example, "12a" and twenty
    // nines both fail, while "-5" gives -5.
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last;
}

} // namespace

TQLMForeignKeyDefs& TQLMDDLTableManipulation::ForeignKeys() {
    // The foreign key list is created on first use.
    if (!foreignKeys_)
        foreignKeys_ = std::make_unique<TQLMForeignKeyDefs>();
    return *foreignKeys_;
}

void TQLMDDLTableManipulation::CheckStatementEnd(int32_t code) {
    // Reads one more token, and any token found there is an error carrying the caller's code.
    if (NextToken())
        RaiseAtToken(code, kUnexpectedMessage);
}

void TQLMDDLTableManipulation::ParseTableName(int32_t blankCode) {
    // A statement that stops before the table name raises blankCode.
    if (!NextToken())
        throw EQLMException(blankCode, "Blank SQL command");
    ReadTableName();
}

void TQLMDDLTableManipulation::ReadTableName() {
    // After MEMORY a quoted string may also name the table, which the plain form refuses. The name
    // stays the current token, so callers read past it.
    if (AtKeyword("MEMORY")) {
        InMemory = true;
        RequireToken();
        if (!IsPlainName(Token) && Token.TokenType != tktQuotedString)
            RaiseAtToken(30231, kTableMessage);
    } else if (!IsPlainName(Token)) {
        RaiseAtToken(30230, kTableMessage);
    }
    TableName = Token.Text;
}

// ---------------------------------------------------------------- elements

void TQLMDDLTableManipulation::ParseElements() {
    // The current token must be the '(' that the caller's RequireToken reached.
    if (Token.TokenType != tktLeftParenthesis)
        RaiseTokenExpected(30226, "(");
    for (;;) {
        // Each element starts with a name. A word equal to PRIMARY or FOREIGN is always read as a
        // key clause, and any other word starts a column.
        RequireToken();
        if (!IsNameOrReservedWord(Token))
            RaiseAtToken(30227, kNameMessage);
        if (AtKeyword("PRIMARY"))
            ParsePrimaryKey();
        else if (AtKeyword("FOREIGN"))
            ParseForeignKey();
        else
            ParseColumn();
        // Each element parser leaves the token after itself current, and that token must be ')' to
        // finish or ',' to start the next element.
        if (AtEnd())
            RaiseEndOfCommand(30161);
        if (Token.TokenType == tktRightParenthesis)
            return;
        if (Token.TokenType != tktComma)
            RaiseAtToken(30229, kListMessage);
    }
}

void TQLMDDLTableManipulation::ParseKeyModifiers(TQLMIndexField& field) {
    // Modifiers may repeat in any order, and the last of each pair wins, so DESC ASC leaves
    // Descending false. The first other token stops the loop without being consumed.
    for (;;) {
        if (AtKeyword("ASC"))
            field.Descending = false;
        else if (AtKeyword("DESC"))
            field.Descending = true;
        else if (AtKeyword("CASE"))
            field.CaseInsensitive = false;
        else if (AtKeyword("NOCASE"))
            field.CaseInsensitive = true;
        else
            return;
        RequireToken();
    }
}

void TQLMDDLTableManipulation::ParsePrimaryKey() {
    RequireToken();
    // KEY is optional, and a name before '(' names the constraint: PRIMARY KEY pk (A) sets
    // PrimaryKeyName to pk.
    if (AtKeyword("KEY"))
        RequireToken();
    if (Token.TokenType != tktLeftParenthesis && IsNameOrReservedWord(Token)) {
        PrimaryKeyName = Token.Text;
        RequireToken();
    }
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(30327, kParenthesisMessage);
    for (;;) {
        RequireToken();
        if (!IsPlainName(Token))
            RaiseAtToken(30244, kNameMessage);
        TQLMIndexField field;
        field.Name = Token.Text;
        RequireToken();
        ParseKeyModifiers(field);
        PrimaryKeyFields.push_back(field);
        // ParseKeyModifiers leaves current the token after the column and its modifiers, and that
        // token closes or continues the list.
        if (Token.TokenType == tktRightParenthesis)
            break;
        if (Token.TokenType != tktComma)
            RaiseAtToken(30245, kListMessage);
    }
    // Moves past ')' so that ParseElements sees the separator.
    NextToken();
}

// Returns 1 for CASCADE, 2 for SET NULL, 3 for SET DEFAULT and 4 for NO ACTION; every other token
// raises.
uint8_t TQLMDDLTableManipulation::ParseReferentialAction() {
    RequireToken();
    if (AtKeyword("CASCADE"))
        return 1;
    if (AtKeyword("SET")) {
        RequireToken();
        if (AtKeyword("NULL"))
            return 2;
        if (AtKeyword("DEFAULT"))
            return 3;
        RaiseTokenExpected(11474, "NULL or DEFAULT");
    }
    if (AtKeyword("NO")) {
        RequireToken();
        if (AtKeyword("ACTION"))
            return 4;
        RaiseTokenExpected(11475, "ACTION");
    }
    RaiseTokenExpected(11476, "CASCADE or SET or NO");
}

void TQLMDDLTableManipulation::ParseForeignKey() {
    RequireToken();
    if (!AtKeyword("KEY"))
        RaiseTokenExpected(11467, "KEY");
    RequireToken();
    TQLMForeignKeyDef key;
    // Unlike the primary key, the constraint name here must be a word or bracketed name, not a
    // reserved word.
    if (Token.TokenType == tktString || Token.TokenType == tktBracketedString) {
        key.Name = Token.Text;
        RequireToken();
    }
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(11468, kParenthesisMessage);
    for (;;) {
        RequireToken();
        if (Token.TokenType != tktString && Token.TokenType != tktBracketedString)
            RaiseAtToken(11469, kNameMessage);
        // Columns are kept semicolon-joined, so (A, B) gives "A;B".
        key.Columns += (key.Columns.empty() ? "" : ";") + Token.Text;
        RequireToken();
        if (Token.TokenType == tktRightParenthesis)
            break;
        if (Token.TokenType != tktComma)
            RaiseAtToken(11470, kListMessage);
    }
    RequireToken();
    if (!AtKeyword("REFERENCES"))
        RaiseTokenExpected(11477, "REFERENCES");
    RequireToken();
    if (Token.TokenType != tktString && Token.TokenType != tktBracketedString)
        RaiseAtToken(11478, kTableMessage);
    key.ReferencedTableName = Token.Text;
    // NextToken rather than RequireToken lets the element end after the referenced table;
    // ParseElements then raises 30161 if the statement ends there.
    NextToken();
    if (AtKeyword("MATCH")) {
        RequireToken();
        // FULL stores 1 and PARTIAL stores 2; without MATCH the key keeps its default.
        if (AtKeyword("FULL"))
            key.MatchOption = 1;
        else if (AtKeyword("PARTIAL"))
            key.MatchOption = 2;
        else
            RaiseTokenExpected(11471, "FULL or PARTIAL");
        NextToken();
    }
    if (AtKeyword("ON")) {
        RequireToken();
        // Either ON UPDATE or ON DELETE may come first. A second ON must name the other one, so
        // each action is set at most once.
        const bool onUpdate = AtKeyword("UPDATE");
        if (!onUpdate && !AtKeyword("DELETE"))
            RaiseTokenExpected(11472, "UPDATE or DELETE");
        (onUpdate ? key.OnUpdateAction : key.OnDeleteAction) = ParseReferentialAction();
        NextToken();
        if (AtKeyword("ON")) {
            const char* other = onUpdate ? "DELETE" : "UPDATE";
            RequireToken();
            if (!AtKeyword(other))
                RaiseTokenExpected(11473, other);
            (onUpdate ? key.OnDeleteAction : key.OnUpdateAction) = ParseReferentialAction();
            NextToken();
        }
    }
    // A key reaches the list only once it is fully parsed; a raise above leaves it out.
    ForeignKeys().Add()->Assign(key);
}

// ---------------------------------------------------------------- columns

void TQLMDDLTableManipulation::ParseColumn() {
    // The column is added before its type is checked, so its entry already exists when parsing
    // later raises.
    TSQLFieldDef& field = FieldDefs.Add();
    field.Name = Token.Text;
    RequireToken();
    if (!IsPlainName(Token))
        RaiseAtToken(30228, "Field type expected, but '%s' found at line %d, column %d");
    ParseColumnType(field);
    ParseColumnOptions(field);
}

// A '-' arrives as its own string token and is joined to the digits, so "- 42" yields -42. A value
// outside int64 fails ParseInt64 and raises 30291. The integer stays the current token.
int64_t TQLMDDLTableManipulation::ReadInteger(int32_t code, int32_t endCode) {
    bool negative = false;
    if (Token.TokenType == tktString && Token.Text == "-") {
        negative = true;
        if (!NextToken())
            RaiseEndOfCommand(endCode);
    }
    if (Token.TokenType != tktInt)
        RaiseAtToken(code, "Integer expected, but '%s' found at line %d, column %d");
    int64_t value = 0;
    if (!ParseInt64((negative ? "-" : "") + Token.Text, value))
        RaiseAtToken(30291, "Integer expected, but '%s' found at line %d, column %d");
    return value;
}

void TQLMDDLTableManipulation::ParseColumnType(TSQLFieldDef& field) {
    // An unknown type name gives 0 and raises 30232.
    const uint8_t type = AdvancedTypeOfName(Token.Text);
    if (type == 0)
        RaiseAtToken(30232, "Unknown field type '%s' at line %d, column %d");
    field.TypeGiven = true;
    field.AdvancedType = type;
    if (IsSizedType(type)) {
        RequireToken();
        if (Token.TokenType != tktLeftParenthesis)
            RaiseAtToken(30233, kParenthesisMessage);
        RequireToken();
        int64_t size = 0;
        // The size must be a non-negative decimal that fits int32: a size of (40) gives Size 40,
        // while (3000000000) raises 30235.
        if (Token.TokenType != tktInt || !ParseInt64(Token.Text, size) || size < 0 ||
            size > std::numeric_limits<int32_t>::max())
            RaiseAtToken(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
        field.SizeGiven = true;
        field.Size = static_cast<int32_t>(size);
        RequireToken();
        if (Token.TokenType != tktRightParenthesis)
            RaiseAtToken(30236, kListMessage);
        NextToken();
        return;
    }
    NextToken();
    // Only AUTOINC types take an option list in parentheses; sized types have already returned
    // above.
    if (IsAutoincAdvancedFieldType(type) && Token.TokenType == tktLeftParenthesis)
        ParseAutoincOptions(field);
}

void TQLMDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& field) {
    // next raises 30290 if the statement ends inside the options.
    const auto next = [this] {
        if (!NextToken())
            RaiseEndOfCommand(30290);
    };
    const auto number = [&] {
        next();
        return ReadInteger(30292, 30290);
    };
    for (;;) {
        next();
        // Commas between options are optional and may repeat, so (INCREMENT 2 MINVALUE 1) and
        // (INCREMENT 2, MINVALUE 1) read the same.
        if (Token.TokenType == tktRightParenthesis)
            break;
        if (Token.TokenType == tktComma)
            continue;
        if (AtKeyword("INCREMENT")) {
            field.IncrementGiven = true;
            field.Increment = number();
        } else if (AtKeyword("INITIALVALUE")) {
            field.InitialValueGiven = true;
            field.InitialValue = number();
        } else if (AtKeyword("MINVALUE")) {
            field.MinimumGiven = true;
            field.Minimum = number();
        } else if (AtKeyword("NOMINVALUE")) {
            field.MinimumGiven = true;
            // NOMINVALUE records 0 as the bound, and NOMAXVALUE records the largest int64.
            field.Minimum = 0;
        } else if (AtKeyword("MAXVALUE")) {
            field.MaximumGiven = true;
            field.Maximum = number();
        } else if (AtKeyword("NOMAXVALUE")) {
            field.MaximumGiven = true;
            field.Maximum = std::numeric_limits<int64_t>::max();
        } else if (AtKeyword("CYCLED") || AtKeyword("NOCYCLED")) {
            field.CycleGiven = true;
            field.Cycled = AtKeyword("CYCLED");
        } else if (field.AdvancedType == aftAutoInc) {
            const uint8_t width = AutoincWidth(Token.Text);
            if (width == 0)
                RaiseAtToken(30295,
                             "Unsupported Autoinc DataType (%s) found at line %d, column %d");
            field.AdvancedType = width;
        } else {
            RaiseAtToken(30294, kUnexpectedMessage);
        }
    }
    // Steps past ')' to the column's options.
    NextToken();
}

void TQLMDDLTableManipulation::ParseDefault(TSQLFieldDef& field) {
    // A second DEFAULT on the same column raises 30299.
    if (field.DefaultGiven)
        throw EQLMException::CreateFmt(30299, "default value for column '%s' declared twice",
                                       {field.Name});
    RequireToken();
    field.DefaultGiven = true;
    // DEFAULT NULL stores an empty value of the column's base type.
    if (AtKeyword("NULL")) {
        field.DefaultValue.Clear(AdvancedToBaseFieldType(field.AdvancedType));
        NextToken();
        return;
    }
    TQLMExpression expression;
    expression.InMemory = InMemory;
    // The expression parser reads from the shared lexer itself. The value is evaluated once here
    // and cast to the column's base type.
    expression.ParseValueExpression(*Lexer);
    if (expression.IsEmpty())
        RaiseAtToken(30229, kListMessage);
    expression.Root()->Prepare();
    const TQLMVariant* value = expression.GetValue(true);
    field.DefaultValue.Assign(*value, true);
    field.DefaultValue.CastTo(AdvancedToBaseFieldType(field.AdvancedType));
    ReadToken();
}

void TQLMDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& field) {
    for (;;) {
        // Options run until ',' or ')' ends the column; running out of tokens first raises 30161.
        if (AtEnd())
            RaiseEndOfCommand(30161);
        if (Token.TokenType == tktComma || Token.TokenType == tktRightParenthesis)
            return;
        // NULL and NOT NULL both mark nullability as given, and the last one written wins.
        if (AtKeyword("NULL")) {
            field.NullabilityGiven = true;
            field.NotNull = false;
            NextToken();
        } else if (AtKeyword("NOT")) {
            RequireToken();
            if (!AtKeyword("NULL"))
                RaiseAtToken(
                    2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
            field.NullabilityGiven = true;
            field.NotNull = true;
            NextToken();
        } else if (AtKeyword("DEFAULT")) {
            ParseDefault(field);
        } else if (AtKeyword("MINVALUE") || AtKeyword("MAXVALUE")) {
            const bool minimum = AtKeyword("MINVALUE");
            RequireToken();
            // MINVALUE -5 stores -5 as a large-int bound. The NO forms mark the bound as given but
            // clear its value.
            const int64_t value = ReadInteger(30292, 30161);
            (minimum ? field.MinValueGiven : field.MaxValueGiven) = true;
            (minimum ? field.MinValue : field.MaxValue).SetAsLargeInt(value);
            NextToken();
        } else if (AtKeyword("NOMINVALUE") || AtKeyword("NOMAXVALUE")) {
            const bool minimum = AtKeyword("NOMINVALUE");
            (minimum ? field.MinValueGiven : field.MaxValueGiven) = true;
            (minimum ? field.MinValue : field.MaxValue).Clear(0);
            NextToken();
        } else if (AtKeyword("PRIMARY")) {
            // A column-level PRIMARY KEY adds this column to the same list a table-level clause
            // fills, so both forms build one composite key.
            NextToken();
            if (AtKeyword("KEY"))
                NextToken();
            TQLMIndexField key;
            key.Name = field.Name;
            ParseKeyModifiers(key);
            field.PrimaryKey = true;
            PrimaryKeyFields.push_back(key);
        } else if (AtKeyword("UNIQUE")) {
            // Each UNIQUE column is recorded by name, and AddKeyIndexes later makes its index.
            field.Unique = true;
            UniqueFields.push_back(field.Name);
            NextToken();
        } else if (AtKeyword("BLOBBLOCKSIZE")) {
            RequireToken();
            const int64_t size = ReadInteger(30292, 30161);
            // The block size must be from 1 to the int32 maximum, and the compression mode below
            // must be from 0 to 255.
            if (size <= 0 || size > std::numeric_limits<int32_t>::max())
                RaiseAtToken(30291, "Integer expected, but '%s' found at line %d, column %d");
            field.BlockSizeGiven = true;
            field.BLOBBlockSize = static_cast<int32_t>(size);
            NextToken();
        } else if (AtKeyword("BLOBCOMPRESSIONMODE")) {
            RequireToken();
            const int64_t mode = ReadInteger(30292, 30161);
            if (mode < 0 || mode > 255)
                RaiseAtToken(30291, "Integer expected, but '%s' found at line %d, column %d");
            field.ModeGiven = true;
            field.CompressionMode = static_cast<uint8_t>(mode);
            NextToken();
        } else if (AtKeyword("BLOBCOMPRESSIONALGORITHM")) {
            RequireToken();
            field.AlgorithmGiven = true;
            field.CompressionAlgorithm = StrToCompressionAlgorithm(Token.Text);
            NextToken();
        } else if (Token.TokenType == tktString || Token.TokenType == tktReservedWord) {
            // Words this engine does not know (another dialect's options)
            // are passed over while the list still reads as a list.
            TToken after;
            // An unknown word is skipped only when the next token is a name, ',' or ')'. Otherwise
            // the token after it is reported with 30229, or 30161 if the statement ends there.
            if (!LookAhead(after) ||
                !(IsNameOrReservedWord(after) || after.TokenType == tktRightParenthesis ||
                  after.TokenType == tktComma)) {
                NextToken();
                if (AtEnd())
                    RaiseEndOfCommand(30161);
                RaiseAtToken(30229, kListMessage);
            }
            NextToken();
        } else {
            RaiseAtToken(30229, kListMessage);
        }
    }
}
