#include "dbengine/sql/TQLMStatementTransaction.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCursor.h"

void TQLMStatementTransaction::Run(TQLMDataSet& rows, bool recordEvents,
                                   const std::function<void()>& work) {
    const TQLMCursor* cursor = rows.Handle();
    TQLMBaseSession* session = cursor != nullptr ? cursor->Session : nullptr;
    // Only disk databases have transactions.
    if (recordEvents || session == nullptr || cursor->InMemory || cursor->Temporary ||
        session->InTransaction() || !session->DatabaseFileExists()) {
        work();
        return;
    }
    session->StartTransaction();
    try {
        work();
    } catch (...) {
        try {
            session->Commit(true);
        } catch (...) {
            // The statement's own error is the one reported.
        }
        throw;
    }
    session->Commit(true);
}
