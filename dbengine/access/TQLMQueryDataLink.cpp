/*
 * Passes the master's open, row-change and browse-mode events on to the query, each only while the
 * query itself is open; a closed query ignores them.
 */
#include "dbengine/access/TQLMQueryDataLink.h"

#include "dbengine/access/TQLMQuery.h"

TDataSet* TQLMQueryDataLink::DetailDataSet() const noexcept {
    return &query_;
}

void TQLMQueryDataLink::ActiveChanged() {
    if (query_.Active())
        query_.RefreshParams();
}

void TQLMQueryDataLink::RecordChanged(TField* field) {
    if (field == nullptr && query_.Active())
        query_.RefreshParams();
}

void TQLMQueryDataLink::CheckBrowseMode() {
    if (query_.Active())
        query_.CheckBrowseMode();
}
