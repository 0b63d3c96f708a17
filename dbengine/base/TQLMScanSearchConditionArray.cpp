/*
 * Owns copies of the scan's conditions: expression conditions come from AddExpression, and index
 * conditions from Add. ExtractIndexConditions lets each expression move comparisons that an index
 * can serve into this array and record every removal in the list. RestoreExtractedConditions takes
 * that list, puts each comparison back into its expression and frees its key buffer.
 */
#include "dbengine/base/TQLMScanSearchConditionArray.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMMemoryManager.h"

void TQLMScanSearchConditionArray::Delete(int32_t index) {
    // The range is checked first, then the stored pointer, so a bad index or an empty slot raises
    // an error before anything is erased.
    if (index < 0 || index >= Count())
        throw EQLMException::CreateFmt(10413, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       {index, Count()});
    if (!items_[index])
        throw EQLMException(10414, "Nil pointer occured");
    items_.erase(items_.begin() + index);
}

void TQLMScanSearchConditionArray::AddExpression(TQLMScanExpression* expression) {
    auto condition = std::make_unique<TQLMScanSearchCondition>();
    condition->Expression = expression;
    items_.push_back(std::move(condition));
}

void TQLMScanSearchConditionArray::Add(const TQLMScanSearchCondition& condition) {
    // A condition must name an expression or an index, IndexID -1 meaning no index: one with
    // neither raises 10388.
    if (!condition.Expression && condition.IndexID == -1)
        throw EQLMException::CreateFmt(10388, "Invalid scan condition - indexID = %d, count = %d",
                                       {condition.IndexID, Count()});
    items_.push_back(std::make_unique<TQLMScanSearchCondition>(condition));
}

void TQLMScanSearchConditionArray::ExtractIndexConditions(const TQLMIndexDefs* indexDefs,
                                                          TQLMExtractedConditionList& list) {
    // The expressions append index conditions while we walk: look only at
    // the conditions that were there before.
    std::vector<TQLMScanExpression*> expressions;
    for (const auto& item : items_)
        if (item->Expression)
            expressions.push_back(item->Expression);
    // The pointers are copied first because the expressions append to items_, which may reallocate
    // it and break a loop that runs over items_ directly.
    for (TQLMScanExpression* expression : expressions)
        expression->ExtractIndexConditions(indexDefs, *this, list);
}

void TQLMScanSearchConditionArray::RestoreExtractedConditions(TQLMExtractedConditionList& list) {
    while (!list.empty()) {
        TQLMExtractedCondition& record = list.front();
        // All three pointers are checked before the restore, so a bad record raises with itself
        // and the records after it still in the list.
        if (!record.Expression)
            throw EQLMException(20060, "Pointer is nil");
        if (!record.Comparison)
            throw EQLMException(20061, "Pointer is nil");
        if (!record.KeyBuffer)
            throw EQLMException(20062, "Pointer is nil");
        record.Expression->RestoreCondition(record.Comparison);
        // The key buffer is a memory-manager block, so it is freed through the memory manager.
        MemoryManager().FreeAndNillMem(record.KeyBuffer);
        // Each record leaves the list only after its restore succeeds, so a throwing
        // RestoreCondition leaves that record at the front.
        list.erase(list.begin());
    }
}
