/*
 * Parses one SELECT statement token by token into its public clause fields, then turns those
 * fields into a tree of relational operators. Parse runs the clause parsers in a fixed order, and
 * each leaves the lexer on the first token after its clause. ParseTail ends by resolving
 * select-list aliases named in WHERE, HAVING and ON. BuildOperatorTree builds the FROM list into
 * joins, wraps grouping and TOP operators around it, sets projection and ordering, and pushes
 * WHERE conditions into the tree; any part of WHERE that no operator takes raises an error.
 * Bracketed references, comma lists and join chains each pass their depth to CheckNesting.
 */
#include "dbengine/sql/TQLMSQLSelect.h"

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/TQLMAOGroupBy.h"
#include "dbengine/sql/TQLMAOJoin.h"
#include "dbengine/sql/TQLMAOSQLTopRowCount.h"
#include "dbengine/sql/TQLMAOTable.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMNestingLevel.h"

#include <cctype>
#include <limits>

namespace {

const char* const kIntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
const char* const kIntegerTooLarge = "Integer too large, '%s' found at line %d, column %d";
const char* const kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
const char* const kFieldNameExpected = "Field name expected, but '%s' found at line %d, column %d";
const char* const kPseudonymExpected =
    "Field pseudonym expected, but '%s' found at line %d, column %d";
const char* const kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
const char* const kPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column "
    "%d";

// "*" arrives as a tktString token, so a star is matched by its type and text together.
bool IsStar(const TToken& token) {
    return token.TokenType == tktString && token.Text == "*";
}

// A plain word (not an operator made of symbols) or a bracketed name.
bool IsWordOrBracketed(const TToken& token) {
    if (token.TokenType == tktBracketedString)
        return true;
    if (token.TokenType != tktString || token.Text.empty())
        return false;
    const auto first = static_cast<unsigned char>(token.Text[0]);
    // The byte is cast to unsigned char so std::isalpha stays defined for bytes at or above 0x80,
    // which are taken as word starts.
    return std::isalpha(first) || first == '_' || first >= 0x80;
}

// The joins of a FROM list keep their lookups while the list is built:
// each step asks the joins so far for every name of the WHERE clause, and
// their columns keep their names until the list is done.
class TKeptLookups {
public:
    TKeptLookups() = default;
    TKeptLookups(const TKeptLookups&) = delete;
    TKeptLookups& operator=(const TKeptLookups&) = delete;
    // Each join handed to Add is told to forget its lookups when the guard leaves scope, including
    // when a later step throws, so every KeepLookups gets its ForgetLookups.
    ~TKeptLookups() {
        for (TQLMAO* join : joins_)
            join->ForgetLookups();
    }
    void Add(TQLMAO& join) {
        joins_.push_back(&join);
        join.KeepLookups();
    }

private:
    std::vector<TQLMAO*> joins_;
};

} // namespace

TQLMSQLSelect::TQLMSQLSelect(TQLMLexer& lexer, TQLMQuery* query)
    : TQLMSQLCursorCommand(lexer, query) {
    // With no query, RequestLive keeps the value it already had.
    if (query != nullptr)
        RequestLive = query->RequestLive();
}

TQLMSQLSelect::~TQLMSQLSelect() = default;

void TQLMSQLSelect::Parse() {
    // An empty token stream is reported as a blank command before any keyword is checked.
    if (AtEnd())
        throw EQLMException(30155, "Blank SQL command");
    if (!AtKeyword("SELECT"))
        RaiseAtToken(30156, "SQL token expected, but '%s' found at line %d, column %d");
    NextToken();
    // ALL is read and dropped; only DISTINCT sets a flag.
    if (AtKeyword("ALL")) {
        NextToken();
    } else if (AtKeyword("DISTINCT")) {
        Distinct = true;
        NextToken();
    }
    if (AtKeyword("TOP"))
        ParseTop();
    ParseSelectList();
    ParseTail(true);
}

void TQLMSQLSelect::ParseTop() {
    // "TOP 10, 5" gives TopRowCount 10 and TopFirstRow 5; without the comma TopFirstRow stays -1,
    // which BuildOperatorTree reads as unset.
    NextTokenOfKinds({tktInt}, 30158, kIntegerExpected);
    TopRowCount = TokenCount(30401);
    NextToken();
    if (Token.TokenType != tktComma)
        return;
    NextTokenOfKinds({tktInt}, 30159, kIntegerExpected);
    TopFirstRow = TokenCount(30402);
    NextToken();
}

// An integer token is digits: one past the counts' range raises `code`.
int32_t TQLMSQLSelect::TokenCount(int32_t code) const {
    // Needs a token of digits only. The 64-bit sum is checked after each digit, so it never
    // exceeds ten times the 32-bit maximum plus nine; "2147483648" passes the limit at its last
    // digit and raises `code`.
    int64_t value = 0;
    for (const char digit : Token.Text) {
        value = value * 10 + (digit - '0');
        if (value > std::numeric_limits<int32_t>::max())
            RaiseAtToken(code, kIntegerTooLarge);
    }
    return static_cast<int32_t>(value);
}

void TQLMSQLSelect::ParseSelectList() {
    // A lone "*" is the whole list; it sets AllColumns and no items are stored.
    if (IsStar(Token)) {
        AllColumns = true;
        NextToken();
        return;
    }
    for (;;) {
        TQLMSelectListItem item;
        // Each item is tried as table.*, then as a lone column, then as a full expression; only
        // the last two may take an alias.
        if (!ParseTableStar(item)) {
            if (!ParseLoneColumn(item))
                ParseExpressionItem(item);
            ParseAlias(item.Alias, 30162, true);
        }
        SelectList.push_back(std::move(item));
        if (Token.TokenType != tktComma)
            return;
        NextToken();
    }
}

bool TQLMSQLSelect::ParseLoneColumn(TQLMSelectListItem& item) {
    if (!IsWordOrBracketed(Token))
        return false;
    // Peeks without consuming: in "SELECT a, b FROM t" both names are taken here, while "a + 1" or
    // "a AS x" has another token next and goes to the expression parser.
    const TToken* next = Lexer->PeekNextToken();
    if (next != nullptr && next->TokenType != tktComma && !IsKeyword(*next, "FROM"))
        return false;
    item.ColumnName = Token.Text;
    NextToken();
    return true;
}

void TQLMSQLSelect::ParseExpressionItem(TQLMSelectListItem& item) {
    if (AtEnd())
        RaiseAtToken(30160, "Expression expected, but '%s' found at line %d, column %d");
    std::unique_ptr<TQLMExpression> expression = NewExpression();
    expression->ParseValueExpression(*Lexer);
    // The expression parser reads from the lexer itself, so Token has to be read again afterwards.
    ReadToken();
    if (expression->IsEmpty())
        RaiseAtToken(30160, "Expression expected, but '%s' found at line %d, column %d");
    // A plain field reference keeps only its column and table names; anything else is stored as a
    // computed expression.
    if (expression->IsFieldReference()) {
        expression->GetFieldNames(item.ColumnName, item.TableName);
    } else {
        item.Computed = true;
        item.Expression = std::move(expression);
    }
}

// table "." "*"
bool TQLMSQLSelect::ParseTableStar(TQLMSelectListItem& item) {
    TToken next;
    if (!IsNameOrReservedWord(Token) || !LookAhead(next) || next.TokenType != tktDot)
        return false;
    // The position is saved before the name and dot are consumed; for "t.col" no "*" follows, so
    // the lexer goes back and the item is parsed again as a column or expression.
    const int start = Lexer->GetPosition();
    const std::string table = Token.Text;
    NextToken();
    NextToken();
    if (!IsStar(Token)) {
        Lexer->SetPosition(start, Token);
        return false;
    }
    item.TableName = table;
    item.ColumnName = Token.Text; // the "*"
    item.AllColumnsOfTable = true;
    NextToken();
    return true;
}

void TQLMSQLSelect::ParseAlias(std::string& alias, int32_t code, bool quotedDirect) {
    // After AS a name is required and a quoted string always counts; without AS any token that is
    // not a word or bracketed name (or quoted string when `quotedDirect`) leaves `alias`
    // unchanged.
    if (AtKeyword("AS")) {
        NextTokenOfKinds({tktString, tktQuotedString, tktBracketedString}, code,
                         kPseudonymExpected);
        if (!IsWordOrBracketed(Token) && Token.TokenType != tktQuotedString)
            RaiseAtToken(code, kPseudonymExpected);
    } else if (!IsWordOrBracketed(Token) && !(quotedDirect && Token.TokenType == tktQuotedString)) {
        return;
    }
    alias = Token.Text;
    NextToken();
}

void TQLMSQLSelect::ParseInto() {
    NextTokenOfKinds({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30165,
                     kTableNameExpected);
    TToken next;
    // MEMORY is a modifier only when no dot follows, so "INTO MEMORY.t" names database MEMORY and
    // table t.
    if (AtKeyword("MEMORY") && LookAhead(next) && next.TokenType != tktDot) {
        InMemory = true;
        NextTokenOfKinds({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30165,
                         kTableNameExpected);
    }
    IntoTableName = Token.Text;
    NextToken();
    if (Token.TokenType != tktDot)
        return;
    NextTokenOfKinds({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30166,
                     kTableNameExpected);
    // For "db.t" the first name moves to IntoDatabaseName.
    IntoDatabaseName = IntoTableName;
    IntoTableName = Token.Text;
    NextToken();
}

void TQLMSQLSelect::ParseTail(bool readFrom) {
    if (AtKeyword("INTO"))
        ParseInto();
    if (readFrom)
        ParseFromList();
    // An INTO after the FROM list is rejected here rather than silently ignored.
    if (AtKeyword("INTO"))
        throw EQLMException::CreateFmt(11337,
                                       "INTO clause should be before FROM, line %d, column %d",
                                       {Token.Line, Token.Column});
    if (AtKeyword("WHERE"))
        Where = ParseCondition();
    if (AtKeyword("GROUP")) {
        NextToken();
        if (!AtKeyword("BY"))
            RaiseTokenExpected(30185, "BY");
        NextToken();
        ReadFieldReferenceList(GroupBy);
    }
    if (AtKeyword("HAVING"))
        Having = ParseCondition();
    if (AtKeyword("ORDER"))
        ParseOrderBy();
    // With "*" there are no select-list aliases to resolve.
    if (!AllColumns)
        ResolveAliases();
}

void TQLMSQLSelect::ParseFromList() {
    if (!AtKeyword("FROM"))
        RaiseTokenExpected(30184, "FROM");
    const std::initializer_list<TTokenType> starts = {
        tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktLeftParenthesis};
    NextTokenOfKinds(starts, 30180, kTableNameExpected);
    // The first reference is checked only at its own level inside ParseTableReference; this level
    // counts from the second reference on.
    From.push_back(ParseTableReference(30183));
    // Each table of the list joins the operator tree one level deeper.
    TQLMNestingLevel level(0);
    while (Token.TokenType == tktComma) {
        level.Deepen();
        CheckNesting(level);
        NextTokenOfKinds(starts, 30181, kTableNameExpected);
        From.push_back(ParseTableReference(30182));
    }
}

// A bracketed reference and the right input of a join nest here, and each
// join of a chain nests the operator tree one level deeper.
std::unique_ptr<TQLMTableReference> TQLMSQLSelect::ParseTableReference(int32_t notNameCode) {
    TQLMNestingLevel level;
    CheckNesting(level);
    std::unique_ptr<TQLMTableReference> reference = ParseTablePrimary(notNameCode);
    while (AtJoin()) {
        level.Deepen();
        CheckNesting(level);
        reference = ParseJoin(std::move(reference));
    }
    return reference;
}

std::unique_ptr<TQLMTableReference> TQLMSQLSelect::ParseTablePrimary(int32_t notNameCode) {
    if (Token.TokenType == tktLeftParenthesis) {
        NextToken();
        if (!IsNameOrReservedWord(Token) && Token.TokenType != tktLeftParenthesis)
            RaiseAtToken(30179, kFieldNameExpected);
        std::unique_ptr<TQLMTableReference> inner = ParseTableReference(30179);
        if (Token.TokenType == tktRightParenthesis)
            NextToken();
        return inner;
    }
    if (!IsNameOrReservedWord(Token))
        RaiseAtToken(notNameCode, kTableNameExpected);
    auto reference = std::make_unique<TQLMTableReference>();
    // Session, database and memory setting start from the query's values; a MEMORY prefix or a
    // database qualifier overrides them below.
    if (Query != nullptr) {
        reference->SessionName = Query->SessionName();
        reference->DatabaseName = Query->DatabaseName();
        reference->InMemory = Query->InMemory();
    }
    TToken next;
    // MEMORY counts as a prefix only when a name other than a dot follows, so "FROM MEMORY" and
    // "FROM MEMORY.t" still name a table or database called MEMORY.
    if (AtKeyword("MEMORY") && LookAhead(next) && next.TokenType != tktDot &&
        IsNameOrReservedWord(next)) {
        reference->InMemory = true;
        NextToken();
    }
    reference->TableName = Token.Text;
    NextToken();
    if (Token.TokenType == tktDot) {
        NextTokenOfKinds({tktString, tktQuotedString, tktBracketedString, tktReservedWord},
                         notNameCode, kTableNameExpected);
        // For "db.t" the first name becomes the database and the second the table.
        reference->DatabaseName = reference->TableName;
        reference->TableName = Token.Text;
        NextToken();
    }
    // Passing false means a table alias written without AS cannot be a quoted string.
    ParseAlias(reference->Alias, 30177, false);
    if (AtKeyword("PASSWORD")) {
        NextTokenOfKinds({tktQuotedString}, 30178, kPasswordExpected);
        reference->Password = Token.Text;
        NextToken();
    }
    return reference;
}

bool TQLMSQLSelect::AtJoin() const {
    // These are exactly the words ParseJoin accepts at the start of a join.
    return AtKeyword("JOIN") || AtKeyword("CROSS") || AtKeyword("NATURAL") || AtKeyword("INNER") ||
           AtKeyword("LEFT") || AtKeyword("RIGHT") || AtKeyword("FULL") || AtKeyword("OUTER");
}

void TQLMSQLSelect::NextReservedWord(int32_t code) {
    NextTokenOfKinds({tktReservedWord}, code, kUnexpectedToken);
}

// [CROSS] or [NATURAL] [INNER | LEFT | RIGHT | FULL] [OUTER] JOIN reference
// [ON condition | USING "(" names ")"]. The right input is a whole
// reference, so a JOIN right after it attaches to it.
std::unique_ptr<TQLMTableReference>
TQLMSQLSelect::ParseJoin(std::unique_ptr<TQLMTableReference> left) {
    auto join = std::make_unique<TQLMTableReference>();
    join->Kind = TQLMTableReference::trkJoin;
    // Inner is the default, so "JOIN" alone and "NATURAL JOIN" both give an inner join; CROSS
    // skips NATURAL and the side words.
    join->JoinKind = TQLMRelationalOperator::jkInner;
    if (AtKeyword("CROSS")) {
        join->JoinKind = TQLMRelationalOperator::jkCross;
        NextReservedWord(30168);
    } else {
        if (AtKeyword("NATURAL")) {
            join->Natural = true;
            NextReservedWord(30169);
        }
        const struct {
            const char* word;
            TQLMRelationalOperator::TJoinKind kind;
            int32_t code;
        } kinds[] = {{"INNER", TQLMRelationalOperator::jkInner, 30170},
                     {"LEFT", TQLMRelationalOperator::jkLeft, 30171},
                     {"RIGHT", TQLMRelationalOperator::jkRight, 30172},
                     {"FULL", TQLMRelationalOperator::jkFull, 30173}};
        for (const auto& kind : kinds)
            if (AtKeyword(kind.word)) {
                join->JoinKind = kind.kind;
                NextReservedWord(kind.code);
                break;
            }
        if (AtKeyword("OUTER"))
            NextReservedWord(30174);
    }
    if (!AtKeyword("JOIN"))
        RaiseTokenExpected(30175, "JOIN");
    NextToken();
    if (!IsNameOrReservedWord(Token) && Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(30176, kTableNameExpected);
    join->Left = std::move(left);
    // Because the right input is parsed as a whole reference, "a JOIN b JOIN c" gives a JOIN (b
    // JOIN c), while "a JOIN b ON x JOIN c" stops the right input at ON and gives (a JOIN b ON x)
    // JOIN c.
    join->Right = ParseTableReference(30176);
    // With neither ON nor USING, BuildJoin takes join columns from the inputs' ON conditions and
    // from WHERE.
    if (AtKeyword("ON")) {
        join->On = ParseCondition();
    } else if (AtKeyword("USING")) {
        NextToken();
        if (Token.TokenType != tktLeftParenthesis)
            RaiseTokenExpected(30167, "(");
        NextToken();
        ReadNameList(join->UsingColumns);
        if (Token.TokenType == tktRightParenthesis)
            NextToken();
    }
    return join;
}

// The keyword before the condition is the current token.
std::unique_ptr<TQLMExpression> TQLMSQLSelect::ParseCondition() {
    NextToken();
    std::unique_ptr<TQLMExpression> condition = NewExpression();
    condition->ParseBooleanExpression(*Lexer);
    ReadToken();
    return condition;
}

void TQLMSQLSelect::ParseOrderBy() {
    NextToken();
    if (!AtKeyword("BY"))
        RaiseTokenExpected(30188, "BY");
    TToken next;
    // BY is still the current token, so a peek tells ORDER BY INDEX name, which names an index
    // instead of columns, from a column list.
    if (LookAhead(next) && IsKeyword(next, "INDEX")) {
        NextToken();
        NextTokenOfKinds({tktString, tktQuotedString, tktBracketedString}, 11244, kUnexpectedToken);
        OrderByIndexName = Token.Text;
        NextToken();
        return;
    }
    NextToken();
    for (;;) {
        ParseSortSpecification();
        if (Token.TokenType != tktComma)
            return;
        // Each key after a comma must start with a name or an integer.
        NextTokenOfKinds({tktString, tktQuotedString, tktBracketedString, tktInt, tktReservedWord},
                         30189, kFieldNameExpected);
    }
}

void TQLMSQLSelect::ParseSortSpecification() {
    TQLMSortSpecification sortKey;
    if (Token.TokenType == tktInt) {
        // A number key keeps ColumnNumber and is turned into a name in ApplyOrderBy; a name key
        // may be qualified as table.column.
        sortKey.ColumnNumber = TokenCount(30403);
        NextToken();
    } else if (IsNameOrReservedWord(Token)) {
        sortKey.ColumnName = Token.Text;
        NextToken();
        if (Token.TokenType == tktDot) {
            NextTokenOfKinds({tktString, tktQuotedString, tktBracketedString, tktReservedWord},
                             30186, kFieldNameExpected);
            sortKey.TableName = sortKey.ColumnName;
            sortKey.ColumnName = Token.Text;
            NextToken();
        }
    } else {
        RaiseAtToken(30187, kFieldNameExpected);
    }
    if (AtKeyword("ASC")) {
        NextToken();
    } else if (AtKeyword("DESC")) {
        sortKey.Descending = true;
        NextToken();
    }
    if (AtKeyword("NOCASE")) {
        sortKey.CaseInsensitive = true;
        NextToken();
    }
    OrderBy.push_back(std::move(sortKey));
}

void TQLMSQLSelect::ResolveAliases() {
    // Covers WHERE, HAVING and the ON conditions of every join, nested ones included.
    if (Where)
        Where->ResolveSelectListNames(SelectList);
    if (Having)
        Having->ResolveSelectListNames(SelectList);
    for (auto& reference : From)
        ResolveAliases(*reference);
}

void TQLMSQLSelect::ResolveAliases(TQLMTableReference& reference) {
    if (reference.On)
        reference.On->ResolveSelectListNames(SelectList);
    if (reference.Left)
        ResolveAliases(*reference.Left);
    if (reference.Right)
        ResolveAliases(*reference.Right);
}

bool TQLMSQLSelect::Aggregates() const {
    // GROUP BY always groups; with "*" and no GROUP BY nothing does; otherwise only computed
    // items, the ones holding an Expression, are checked for aggregates.
    if (!GroupBy.empty())
        return true;
    if (AllColumns)
        return false;
    for (const TQLMSelectListItem& item : SelectList)
        if (item.Expression && item.Expression->IsAggregated())
            return true;
    return false;
}

void TQLMSQLSelect::ClearAuxiliaryObjects() {
    // A null entry raises 10681 before anything is cleared, so the list stays as it was.
    for (const auto& object : auxiliary_)
        if (!object)
            throw EQLMException(10681, "Nil pointer occured");
    auxiliary_.clear();
}

// ---------------------------------------------------------------- the operator tree

std::unique_ptr<TQLMAO> TQLMSQLSelect::BuildOperatorTree(TQLMQuery*) {
    // Order matters: WHERE is pushed down once before grouping so filters reach the source rows,
    // HAVING only after grouping and projection, and WHERE again after ORDER BY, when whatever is
    // still left raises 30144.
    std::unique_ptr<TQLMAO> tree = BuildFromList();
    const bool aggregates = Aggregates();
    if (Where)
        Where->PushDownConditions(tree.get(), false);
    if (aggregates)
        tree = std::make_unique<TQLMAOGroupBy>(std::move(tree), &GroupBy);
    if (TopRowCount >= 0 || TopFirstRow >= 0) {
        // TOP gets its own operator only over a bare table; any other top operator takes the
        // limits through SetTop itself.
        if (dynamic_cast<TQLMAOTable*>(tree.get()) != nullptr)
            tree = std::make_unique<TQLMAOSQLTopRowCount>(std::move(tree));
        tree->SetTop(TopFirstRow, TopRowCount);
    }
    const TQLMFields noItems;
    const TQLMFields& items = AllColumns ? noItems : SelectList;
    // The last index is size minus one: three items give 2, and "*" gives an empty list and -1.
    tree->SetProjection(items, static_cast<int32_t>(items.size()) - 1, Distinct);
    if (aggregates && Having)
        Having->PushDownConditions(tree.get(), true);
    ApplyOrderBy(*tree);
    if (Where && !Where->IsEmpty()) {
        Where->PushDownConditions(tree.get(), false);
        if (!Where->IsEmpty())
            throw EQLMException(30144, "Search condition is not applicable");
    }
    return tree;
}

// References are joined left to right; the WHERE equalities between the
// tree so far and the next reference make an inner join, else a cross join.
// The last join may find the rows of the list in another order of tables.
std::unique_ptr<TQLMAO> TQLMSQLSelect::BuildFromList() {
    std::unique_ptr<TQLMAO> tree;
    // After the tree: the joins forget before they go.
    TKeptLookups kept;
    for (auto& reference : From) {
        std::unique_ptr<TQLMAO> next = BuildReference(*reference);
        if (!tree) {
            tree = std::move(next);
            continue;
        }
        TQLMFields left;
        TQLMFields right;
        // "FROM a, b WHERE a.x = b.y" yields one pair and an inner join on it; "FROM a, b" with no
        // WHERE yields a cross join.
        const int32_t pairs =
            Where ? Where->ExtractJoinFields(tree.get(), next.get(), left, right) : 0;
        auto join = std::make_unique<TQLMAOJoin>(std::move(tree), std::move(next),
                                                 pairs > 0 ? TQLMRelationalOperator::jkInner
                                                           : TQLMRelationalOperator::jkCross,
                                                 false, &left, &right);
        join->MarkFromListStep();
        // Only the join that adds the last reference of the list is asked to plan the list.
        if (&reference == &From.back())
            join->PlanFromList();
        kept.Add(*join);
        tree = std::move(join);
    }
    return tree;
}

std::unique_ptr<TQLMAO> TQLMSQLSelect::BuildReference(TQLMTableReference& reference) {
    if (reference.Kind == TQLMTableReference::trkJoin)
        return BuildJoin(reference);
    return std::make_unique<TQLMAOTable>(reference.DatabaseName, reference.Password, RequestLive,
                                         reference.InMemory, reference.Alias, reference.TableName,
                                         reference.SessionName);
}

// Join columns come from USING, else from the equalities of the ON
// condition (of the inputs' ON conditions when the join has none) and, for
// inner joins, of WHERE. The rest of ON goes into the join.
std::unique_ptr<TQLMAO> TQLMSQLSelect::BuildJoin(TQLMTableReference& reference) {
    std::unique_ptr<TQLMAO> left = BuildReference(*reference.Left);
    std::unique_ptr<TQLMAO> right = BuildReference(*reference.Right);
    auto kind = reference.JoinKind;
    TQLMFields leftColumns;
    TQLMFields rightColumns;
    // Natural and cross joins are built with empty column lists.
    if (!reference.Natural && kind != TQLMRelationalOperator::jkCross) {
        if (!reference.UsingColumns.empty()) {
            for (const std::string& name : reference.UsingColumns) {
                // "a JOIN b USING (id)" gives the pair a.id = b.id, each side named by its
                // reference's QualifyingName.
                leftColumns.emplace_back().ColumnName = name;
                leftColumns.back().TableName = reference.Left->QualifyingName();
                rightColumns.emplace_back().ColumnName = name;
                rightColumns.back().TableName = reference.Right->QualifyingName();
            }
        } else {
            if (reference.On) {
                reference.On->ExtractJoinFields(left.get(), right.get(), leftColumns, rightColumns);
            } else {
                for (TQLMTableReference* input : {reference.Left.get(), reference.Right.get()})
                    if (input->On)
                        input->On->ExtractJoinFields(left.get(), right.get(), leftColumns,
                                                     rightColumns);
            }
            // WHERE equalities join only an inner join: on an outer join
            // they filter the joined rows instead.
            if (Where && kind == TQLMRelationalOperator::jkInner)
                Where->ExtractJoinFields(left.get(), right.get(), leftColumns, rightColumns);
        }
        // An inner join on no equality is a cross join filtered by its ON.
        if (leftColumns.empty() && kind == TQLMRelationalOperator::jkInner)
            kind = TQLMRelationalOperator::jkCross;
    }
    auto join = std::make_unique<TQLMAOJoin>(std::move(left), std::move(right), kind,
                                             reference.Natural, &leftColumns, &rightColumns);
    if (reference.On && !reference.On->IsEmpty())
        reference.On->PushDownConditions(join.get(), false);
    return join;
}

void TQLMSQLSelect::ApplyOrderBy(TQLMAO& top) {
    if (OrderBy.empty())
        return;
    // Each list joins column names with ";": "ORDER BY name DESC, id" gives sortColumns "name;id"
    // and descending "name", written with the names the tree itself uses.
    std::string sortColumns;
    std::string descending;
    std::string caseInsensitive;
    for (const TQLMSortSpecification& sortKey : OrderBy) {
        std::string name = sortKey.ColumnName;
        // A numbered key is turned into a column name by the tree before the lookup.
        if (sortKey.ColumnNumber >= 0)
            top.GetOrderByColumnName(sortKey.ColumnNumber, name);
        std::vector<int32_t> columns;
        // A key the tree cannot find, or that finds no column, raises 30195 with the name searched
        // for.
        if (top.FindField(name, sortKey.TableName, true, &columns, false) == 0 || columns.empty())
            throw EQLMException::CreateFmt(30195, "Column '%s' from ORDER BY clause not found",
                                           {name});
        std::string own;
        top.GetColumnName(columns.front(), true, own);
        auto append = [&own](std::string& list) { list += (list.empty() ? "" : ";") + own; };
        append(sortColumns);
        if (sortKey.Descending)
            append(descending);
        if (sortKey.CaseInsensitive)
            append(caseInsensitive);
    }
    top.SetOrderBy(sortColumns, descending, caseInsensitive, OrderByIndexName, true);
}
