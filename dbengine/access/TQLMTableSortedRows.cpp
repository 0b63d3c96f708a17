// A result table's rows taken through a sort before they are stored
// (TQLMSortedRows).
#include "dbengine/access/QLMDefinitionConverters.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/TQLMIndexDef.h"
#include "dbengine/base/TQLMSortedRows.h"

namespace {

TQLMSortedRows* SortedRowsOf(TQLMCursor* cursor) {
    auto* local = dynamic_cast<TQLMLocalCursor*>(cursor);
    return local != nullptr ? local->SortedRows() : nullptr;
}

} // namespace

bool TQLMTable::BeginSortedRows(const std::string& fields, const std::string& descFields,
                                const std::string& caseInsFields, const TQLMSortRequest& request) {
    TQLMSortedRows* sorted = Active() ? SortedRowsOf(Handle()) : nullptr;
    if (sorted == nullptr || State() != dsBrowse)
        return false;
    TQLMIndexDef index;
    // The name is the index's, which AddIndex gives it later.
    BuildEngineIndexDef(index, "SORTED", fields, advFieldDefs_, FieldDefs(), caseInsFields,
                        descFields, 0);
    return sorted->BeginSortedRows(*Handle(), index, request);
}

void TQLMTable::EndSortedRows() {
    if (TQLMSortedRows* sorted = Active() ? SortedRowsOf(Handle()) : nullptr)
        sorted->EndSortedRows(*Handle());
}

void TQLMTable::DropSortedRows() noexcept {
    if (TQLMSortedRows* sorted = Active() ? SortedRowsOf(Handle()) : nullptr)
        sorted->DropSortedRows();
}
