#pragma once

#include "dbengine/sql/TQLMExprNode.h"

#include <memory>
#include <string>

class TQLMExpression;
class TQLMQuery;

// A scalar subquery "(SELECT ...)": its own statement, run apart from the
// outer one (it sees none of its columns) through a query of its own in the
// statement's database, with the statement's parameters of the same names.
// It runs once, at the first evaluation; its first column of its only row
// is the value. No row raises 10848, several rows 10849.
class TQLMExprNodeSubQuery : public TQLMExprNode {
public:
    // `text` is the subquery's statement; `statement` gives the database,
    // session, memory flag and parameters.
    TQLMExprNodeSubQuery(const std::string& text, const TQLMExpression& statement,
                         bool negated = false, std::unique_ptr<TQLMExprNode> operand = nullptr);
    ~TQLMExprNodeSubQuery() override;

    TQLMVariant& GetValue() override;
    // The first column's type; the subquery runs to learn it.
    int GetDataType() override;
    int32_t GetDataSize() override;

    const std::string& Text() const noexcept { return text_; }
    bool Negated() const noexcept { return negated_; }

protected:
    // Opens the query; on failure the query is freed and the error passes on.
    void OpenQuery();
    void FreeQuery() noexcept;
    TQLMQuery& Query() const { return *query_; }

    bool done_ = false;

private:
    std::string text_;
    std::unique_ptr<TQLMQuery> query_;
    bool negated_;
    int advancedType_ = 0;
    int32_t size_ = 0;
};
