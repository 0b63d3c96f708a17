/*
 * The base run executes nothing and reports zero rows.
 */
#include "dbengine/base/TQLMSQLProcessor.h"

TQLMCursor* TQLMSQLProcessor::Execute() {
    RowsAffected = 0;
    return nullptr;
}
