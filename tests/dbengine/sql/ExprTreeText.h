/*
 * Renders an expression tree for comparison in tests. TreeText recurses from the root: field nodes
 * and constant nodes are leaves, cast nodes are labelled by their target type, and every other
 * node is labelled by OperatorText. OperatorText names a few operators itself and leaves the rest
 * to ExprOperatorName.
 */
#pragma once

// Writes an expression tree as text, so that tests can state its shape:
// operator(children,...), column names as written, constants as values.

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMExprNodeCast.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExpression.h"

#include <string>

namespace sqltest {

inline std::string OperatorText(int op) {
    switch (op) {
    case eoIn:
        return "IN";
    case eoNotIn:
        return "NOT IN";
    case eoBetween:
        return "BETWEEN";
    case eoNotBetween:
        return "NOT BETWEEN";
    case eoLength:
        return "LENGTH";
    case eoPos:
        return "POS";
    case eoSubstring:
        return "SUBSTRING";
    default:
        return ExprOperatorName(op);
    }
}

// A null node, such as the root of an empty expression, prints as "<empty>". An IN over column A
// of T with constants 1 and 'x' prints as "IN(T.A,1,'x')". A childless operator node prints as
// "NAME()".
inline std::string TreeText(TQLMExprNode* node) {
    if (node == nullptr)
        return "<empty>";
    if (auto* field = dynamic_cast<TQLMExprNodeField*>(node))
        return field->TableName().empty() ? field->FieldName()
                                          : field->TableName() + "." + field->FieldName();
    if (auto* constant = dynamic_cast<TQLMExprNodeConst*>(node)) {
        const TQLMVariant& value = constant->Result();
        // The null test comes before the string test, so a null string constant prints as NULL,
        // not quoted.
        if (value.IsNull())
            return "NULL";
        return value.IsStringType() ? "'" + value.GetAsString() + "'" : value.GetAsString();
    }
    // Casts are tested before the operator, so a cast prints its target type name and never its
    // operator.
    std::string text = dynamic_cast<TQLMExprNodeCast*>(node) != nullptr
                           ? "CAST:" + AdvancedFieldTypeToName(node->GetDataType())
                           : OperatorText(node->Operator());
    text += "(";
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        text += (i > 0 ? "," : "") + TreeText(node->Child(i));
    return text + ")";
}

inline std::string TreeText(const TQLMExpression& expression) {
    return TreeText(expression.Root());
}

} // namespace sqltest
