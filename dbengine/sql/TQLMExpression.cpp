/*
 * Holds a parsed expression tree and the operations a scan runs on it. It parses search
 * conditions, value expressions and filters, evaluates the root, and treats a top-level AND as a
 * flat list of conjuncts. TakeOutConjunct moves a conjunct into takenOut_, which keeps it alive so
 * callers' pointers stay valid, and RestoreCondition puts it back. Binding to a cursor, record
 * buffer or relational operator goes to the root, which is then prepared again. Clear drops both
 * the root and the taken-out nodes.
 */
#include "dbengine/sql/TQLMExpression.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMExpressionRegistry.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMExprNodeBoolean.h"
#include "dbengine/sql/TQLMExprNodeComparison.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExprNodeSubQuery.h"
#include "dbengine/sql/TQLMExpressionParser.h"
#include "dbengine/sql/TQLMLexer.h"

#include <algorithm>

namespace {

// Flags the columns the subtree reads from a record buffer; false when it
// cannot tell.
bool MarkColumnsRead(const TQLMExprNode& node, std::vector<uint8_t>& read) {
    // A subquery reads through its own query, so the columns it needs cannot be told from here.
    if (dynamic_cast<const TQLMExprNodeSubQuery*>(&node) != nullptr)
        return false;
    if (const auto* field = dynamic_cast<const TQLMExprNodeField*>(&node)) {
        // A field bound to an operator, unbound from a cursor, or without a field number is not a
        // plain buffer column.
        if (field->Operator() != nullptr || field->Cursor() == nullptr || field->FieldNo() < 0)
            return false;
        const auto column = static_cast<size_t>(field->FieldNo());
        // The vector grows to cover the column: column 4 on a vector of size 2 gives size 5, with
        // the new entries 0.
        if (read.size() <= column)
            read.resize(column + 1, 0);
        read[column] = 1;
    }
    // One child that cannot tell makes the whole answer false; read may already be partly marked
    // by then.
    for (int32_t i = 0; i < node.ChildCount(); ++i)
        if (const TQLMExprNode* child = node.Child(i); child && !MarkColumnsRead(*child, read))
            return false;
    return true;
}

bool IsAndNode(const TQLMExprNode* node) {
    // Only a boolean node with the AND code counts, so another node class carrying eoAnd is not
    // flattened.
    return node != nullptr && node->Operator() == eoAnd &&
           dynamic_cast<const TQLMExprNodeBoolean*>(node) != nullptr;
}

// "Unexpected end of SQL command" at the last token of the statement.
[[noreturn]] void RaiseUnexpectedEnd(TQLMLexer& lexer, int32_t code) {
    TToken last;
    // The lexer moves to the last token to learn its line and column, then returns to its old
    // position. With no tokens, the default TToken's line and column are reported.
    if (lexer.TokenCount() > 0) {
        const int position = lexer.GetPosition();
        lexer.SetPosition(lexer.TokenCount() - 1, last);
        TToken current;
        lexer.SetPosition(position, current);
    }
    throw EQLMException::CreateFmt(code,
                                   "Unexpected end of SQL command found at line %d, column %d",
                                   {last.Line, last.Column});
}

} // namespace

TQLMExpression::TQLMExpression() = default;

TQLMExpression::TQLMExpression(std::unique_ptr<TQLMExprNode> root) : root_(std::move(root)) {}

TQLMExpression::~TQLMExpression() = default;

void TQLMExpression::Clear() {
    root_.reset();
    takenOut_.clear();
}

void TQLMExpression::SetRoot(std::unique_ptr<TQLMExprNode> root) {
    root_ = std::move(root);
}

void TQLMExpression::PrepareIfBound() {
    if (root_ && Cursor != nullptr)
        root_->Prepare();
}

// ---------------------------------------------------------------- parsing

void TQLMExpression::ParseBooleanExpression(TQLMLexer& lexer) {
    Clear();
    TToken token;
    // A statement with no token here gives 30118 for a condition; a value expression gives 30136.
    if (!lexer.GetCurrentToken(token))
        RaiseUnexpectedEnd(lexer, 30118);
    TQLMExpressionParser parser(*this, lexer);
    root_ = parser.SearchCondition();
    // Flattened so that Conjuncts and TakeOutConjunct see every operand of nested ANDs at the top
    // level.
    FlattenAndLists();
    // Without a cursor, Prepare is left to BindExpressionToCursor.
    PrepareIfBound();
}

void TQLMExpression::ParseValueExpression(TQLMLexer& lexer) {
    Clear();
    TToken token;
    if (!lexer.GetCurrentToken(token))
        RaiseUnexpectedEnd(lexer, 30136);
    TQLMExpressionParser parser(*this, lexer);
    root_ = parser.ValueExpression();
    PrepareIfBound();
}

void TQLMExpression::ParseFilter(TQLMCursor* cursor, const std::string& filterText,
                                 bool caseInsensitive, bool partialCompare) {
    Clear();
    // The cursor and flags are set before parsing, so the parser, which is given *this, and
    // PrepareIfBound see them.
    Cursor = cursor;
    CaseInsensitive = caseInsensitive;
    PartialCompare = partialCompare;
    TQLMLexer lexer(filterText, nullptr);
    if (!lexer.NextCommand())
        throw EQLMException(30119, "Blank SQL command");
    ParseBooleanExpression(lexer);
    // A filter is one condition: anything after it is a mistake, not
    // something to leave out silently.
    TToken extra;
    // This catches a token left in the current command, and also any token in a following command.
    if (lexer.GetCurrentToken(extra) || (lexer.NextCommand() && lexer.GetCurrentToken(extra))) {
        // Cleared so that a refused filter leaves no tree behind.
        Clear();
        throw EQLMException::CreateFmt(30395, "Unexpected token '%s' found at line %d, column %d",
                                       {extra.Text, extra.Line, extra.Column});
    }
}

// ---------------------------------------------------------------- evaluation

TQLMVariant* TQLMExpression::GetValue(bool keepNull) {
    if (!root_)
        return nullptr;
    TQLMVariant& value = root_->GetValue();
    // A null becomes false unless keepNull is set. This writes into the root's own result variant,
    // and the returned pointer refers to that storage.
    if (value.IsNull() && !keepNull) {
        value.Clear(bftLogical);
        value.SetAsBoolean(false);
    }
    return &value;
}

bool TQLMExpression::EvaluateAsBoolean() {
    TQLMVariant* value = GetValue(false);
    // Null here only means there is no tree, since a null value was already turned into false.
    if (value == nullptr)
        throw EQLMException(30110, "Value is Null");
    return value->GetAsBoolean();
}

bool TQLMExpression::IsAggregated() {
    return root_ && root_->IsAggregated();
}

void TQLMExpression::ResetAggregates() {
    if (root_)
        root_->ResetAggregate();
}

void TQLMExpression::AccumulateAggregates() {
    if (root_)
        root_->AccumulateAggregate();
}

int TQLMExpression::GetDataType() {
    return root_ ? root_->GetDataType() : 0;
}

int32_t TQLMExpression::GetDataSize() {
    return root_ ? root_->GetDataSize() : 0;
}

int32_t TQLMExpression::GetResultExtra() {
    return root_ ? root_->GetResultExtra() : 0;
}

void TQLMExpression::ResolveSelectListNames(const std::vector<TQLMSelectListItem>& items) {
    if (root_)
        root_->ResolveSelectListNames(items);
}

bool TQLMExpression::IsFieldReference() const {
    // Only the root is tested: "A + 1" is not a field reference.
    return dynamic_cast<TQLMExprNodeField*>(root_.get()) != nullptr;
}

bool TQLMExpression::IsConstant() const {
    return dynamic_cast<TQLMExprNodeConst*>(root_.get()) != nullptr;
}

void TQLMExpression::GetFieldNames(std::string& fieldName, std::string& tableName) const {
    const auto* field = dynamic_cast<const TQLMExprNodeField*>(root_.get());
    if (field == nullptr)
        throw EQLMException(30198, "Node is not field");
    fieldName = field->FieldName();
    tableName = field->TableName();
}

// ---------------------------------------------------------------- the tree's conjuncts

std::vector<TQLMExprNode*> TQLMExpression::Conjuncts() const {
    std::vector<TQLMExprNode*> conjuncts;
    // A root that is not an AND is one conjunct; an empty tree gives none.
    if (IsAndNode(root_.get())) {
        for (auto& child : root_->Children())
            conjuncts.push_back(child.get());
    } else if (root_) {
        conjuncts.push_back(root_.get());
    }
    return conjuncts;
}

void TQLMExpression::AddCondition(std::unique_ptr<TQLMExprNode> condition) {
    if (!condition)
        return;
    if (!root_) {
        root_ = std::move(condition);
        return;
    }
    // The old root becomes the first child of a new AND. The flattening then spreads out an AND
    // condition, so a AND b plus c AND d gives AND(a, b, c, d).
    if (!IsAndNode(root_.get()))
        root_ = std::make_unique<TQLMExprNodeBoolean>(eoAnd, false, false, std::move(root_));
    root_->AddChild(std::move(condition));
    FlattenAndLists();
}

void TQLMExpression::FlattenAndLists() {
    if (!IsAndNode(root_.get()))
        return;
    auto& children = root_->Children();
    // Children handed over are appended and examined in their turn.
    for (size_t i = 0; i < children.size();) {
        if (!IsAndNode(children[i].get())) {
            ++i;
            continue;
        }
        std::unique_ptr<TQLMExprNode> nested = std::move(children[i]);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& grandchild : nested->Children())
            children.push_back(std::move(grandchild));
    }
}

void TQLMExpression::TakeOutConjunct(TQLMExprNode* conjunct) {
    // Taking out the whole root leaves the tree empty.
    if (root_.get() == conjunct) {
        takenOut_.push_back(std::move(root_));
        return;
    }
    if (IsAndNode(root_.get())) {
        auto& children = root_->Children();
        const auto found = std::find_if(children.begin(), children.end(),
                                        [&](const auto& child) { return child.get() == conjunct; });
        if (found != children.end()) {
            takenOut_.push_back(std::move(*found));
            children.erase(found);
            // Removing the last conjunct also empties the tree.
            if (children.empty())
                root_.reset();
            return;
        }
    }
    // Raised when the pointer is neither the root nor one of its AND children.
    throw EQLMException(20059, "Invalid index No (IndexOf)");
}

void TQLMExpression::RestoreCondition(TQLMExprNode* comparison) {
    const auto found = std::find_if(takenOut_.begin(), takenOut_.end(),
                                    [&](const auto& node) { return node.get() == comparison; });
    // A pointer that was not taken out is ignored.
    if (found == takenOut_.end())
        return;
    std::unique_ptr<TQLMExprNode> node = std::move(*found);
    takenOut_.erase(found);
    // The condition goes back at the end of the AND list, not at its old place.
    AddCondition(std::move(node));
}

// ---------------------------------------------------------------- binding

void TQLMExpression::BindToCursor(TQLMCursor* cursor) {
    BindExpressionToCursor(*this, cursor);
}

void TQLMExpression::BindToRecordBuffer(void* recordBuffer) {
    BindExpressionToRecordBuffer(*this, recordBuffer);
}

bool TQLMExpression::ColumnsRead(std::vector<uint8_t>& read) const {
    // An empty tree reads no columns, so the answer is true.
    return !root_ || MarkColumnsRead(*root_, read);
}

bool TQLMExpression::ColumnTests(std::vector<TQLMColumnTest>& tests) const {
    // A comparison is never null: an AND of them passes when each passes.
    for (const TQLMExprNode* conjunct : Conjuncts()) {
        const auto* comparison = dynamic_cast<const TQLMExprNodeComparison*>(conjunct);
        TQLMColumnTest test;
        // Any conjunct that is not a comparison offering a column test gives false; tests may
        // already hold the earlier conjuncts' tests.
        if (comparison == nullptr || !comparison->ColumnTest(test))
            return false;
        tests.push_back(test);
    }
    return true;
}

bool TQLMExpression::RecordPasses() {
    if (IsEmpty())
        return true;
    bool passes = false;
    // PassesStored answers straight from stored values when it can; otherwise the tree is
    // evaluated in full, with null counting as false.
    return root_->PassesStored(passes) ? passes : EvaluateAsBoolean();
}

void BindExpressionToCursor(TQLMExpression& expression, TQLMCursor* cursor) {
    expression.Cursor = cursor;
    if (TQLMExprNode* root = expression.Root()) {
        root->BindToCursor(cursor);
        // Prepared after binding, so the nodes prepare against the new cursor.
        root->Prepare();
    }
}

void BindExpressionToRecordBuffer(TQLMExpression& expression, void* recordBuffer) {
    if (TQLMExprNode* root = expression.Root()) {
        root->SetRecordBuffer(recordBuffer);
        // Prepared again after the buffer changes.
        root->Prepare();
    }
}

void BindExpressionToAO(TQLMExpression& expression, TQLMRelationalOperator* op) {
    if (TQLMExprNode* root = expression.Root()) {
        root->BindToAO(op);
        root->Prepare();
    }
}

// ---------------------------------------------------------------- registration

void RegisterSQLExpressions() {
    // The creator returns an empty expression that is parsed or bound afterwards.
    RegisterExpressionCreator(
        []() -> std::unique_ptr<TQLMScanExpression> { return std::make_unique<TQLMExpression>(); });
}
