/*
 * Per-thread nesting counters, zero on each new thread; RaiseTooDeep reports 30072 with the
 * kMaxNesting limit.
 */
#include "dbengine/sql/TQLMNestingLevel.h"

#include "dbengine/base/EQLMException.h"

thread_local int32_t TQLMNestingLevel::depth_ = 0;
thread_local int32_t TQLMNestingLevel::subqueryDepth_ = 0;

void TQLMNestingLevel::RaiseTooDeep(int32_t line, int32_t column) {
    throw EQLMException::CreateFmt(
        30072, "Expression nested too deeply at line %d, column %d - more than %d levels",
        {line, column, kMaxNesting});
}
