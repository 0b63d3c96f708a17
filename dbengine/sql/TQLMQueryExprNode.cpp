/*
 * Defined where TQLMSQLSelect is complete, so unique_ptr can destroy it.
 */
#include "dbengine/sql/TQLMQueryExprNode.h"

#include "dbengine/sql/TQLMSQLSelect.h"

TQLMQueryExprNode::TQLMQueryExprNode() = default;
TQLMQueryExprNode::~TQLMQueryExprNode() = default;
