/*
 * Create and open alike copy the definition and its NotStored flag; the cursor goes unused here.
 */
#include "dbengine/storage/TQLMIndex.h"

void TQLMIndex::CreateIndex(TQLMCursor&, const TQLMIndexDef& indexDef) {
    indexDef_.Assign(indexDef);
    notStored_ = indexDef.NotStored;
}

void TQLMIndex::OpenIndex(const TQLMIndexDef& indexDef) {
    indexDef_.Assign(indexDef);
    notStored_ = indexDef.NotStored;
}
