/*
 * Runs a scalar subquery through a query object of its own and keeps the single value it gives.
 * The constructor prepares the query against the outer statement's database, session and memory
 * flag, and copies parameter values across by name. GetValue opens the query and copies out the
 * first column of its one row, together with that column's type and size. It then frees the query
 * and sets done_, so later calls return the stored result without running anything. GetDataType
 * and GetDataSize call GetValue first, so asking for the type runs the subquery.
 */
#include "dbengine/sql/TQLMExprNodeSubQuery.h"

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMSQLParams.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMNestingLevel.h"

TQLMExprNodeSubQuery::TQLMExprNodeSubQuery(const std::string& text, const TQLMExpression& statement,
                                           bool negated, std::unique_ptr<TQLMExprNode> operand)
    : TQLMExprNode(0, false, false, std::move(operand)), text_(text),
      query_(std::make_unique<TQLMQuery>(nullptr)), negated_(negated) {
    query_->SetDatabaseName(statement.DatabaseName);
    query_->SetSessionName(statement.SessionName);
    query_->SetInMemory(statement.InMemory);
    query_->SetSQLText(text_);
    query_->Prepare();
    // Without statement parameters, the subquery's parameters are not assigned here.
    if (statement.Params == nullptr)
        return;
    TQLMQueryParams& params = query_->Params();
    // Parameters are matched by name; a subquery parameter the statement lacks is left as Prepare
    // left it.
    for (int i = 0; i < params.Count(); ++i)
        if (const TQLMSQLParam* value = statement.Params->FindParam(params.Items(i).Name()))
            params.Items(i).SetEngineValue(*value);
}

TQLMExprNodeSubQuery::~TQLMExprNodeSubQuery() = default;

// The subquery's statement is parsed and run here, within the statement
// that evaluates it: it nests as deep as its subqueries go, and its parsers
// refuse it past the limit.
void TQLMExprNodeSubQuery::OpenQuery() {
    // The level object stays in scope until Open returns or throws, so subqueries opened inside
    // this one count one level deeper.
    const TQLMNestingLevel level = TQLMNestingLevel::Subquery();
    try {
        query_->Open();
    } catch (...) {
        // A failed open frees the query before rethrowing, which leaves query_ null.
        FreeQuery();
        throw;
    }
}

void TQLMExprNodeSubQuery::FreeQuery() noexcept {
    // Close may throw; the reset below runs either way, which lets the catch blocks in GetValue
    // and OpenQuery call this.
    try {
        if (query_)
            query_->Close();
    } catch (...) {
        // Closing is best effort; the query goes anyway.
    }
    query_.reset();
}

TQLMVariant& TQLMExprNodeSubQuery::GetValue() {
    if (done_)
        return result_;
    OpenQuery();
    try {
        if (query_->IsEmpty())
            throw EQLMException(10848, "Subquery returns no rows");
        query_->First();
        // The type and size are taken from the column definition here, while the query is still
        // open, because FreeQuery destroys it.
        const TQLMFieldDef* field = query_->Handle()->VisibleFieldDefs->GetFieldDef(0);
        advancedType_ = field->AdvancedType;
        size_ = field->Size;
        query_->GetFieldValue(result_, 0, false, true);
        // A second row is an error even though the first was already read: rows 5 and 7 give
        // 10849, not 5.
        query_->Next();
        if (!query_->Eof())
            throw EQLMException(10849, "Subquery returns multiple rows");
    } catch (...) {
        FreeQuery();
        throw;
    }
    // On success the query is released at once, so a scalar subquery holds no cursor after its
    // first evaluation.
    FreeQuery();
    done_ = true;
    return result_;
}

int TQLMExprNodeSubQuery::GetDataType() {
    // Called only to fill advancedType_; its value is not used.
    GetValue();
    return advancedType_;
}

int32_t TQLMExprNodeSubQuery::GetDataSize() {
    GetValue();
    return size_;
}
