// A result table's rows taken through a sort before they are stored
// (TQLMSortedRows).
#include "dbengine/access/QLMDefinitionConverters.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMIndexDef.h"

std::unique_ptr<TQLMSortedRows> TQLMTable::SortRows(const std::string& fields,
                                                    const std::string& descFields,
                                                    const std::string& caseInsFields,
                                                    const TQLMSortRequest& request,
                                                    const TQLMSortedRows::TKept& kept) {
    if (!Active() || Handle() == nullptr || State() != dsBrowse)
        return nullptr;
    TQLMIndexDef index;
    // The name is the index's, which AddIndex gives it later.
    BuildEngineIndexDef(index, "SORTED", fields, advFieldDefs_, FieldDefs(), caseInsFields,
                        descFields, 0);
    return Handle()->SortRows(index, request, kept);
}
