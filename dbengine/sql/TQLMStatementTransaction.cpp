/*
 * Runs a statement's row changes under one session transaction, committed on success and on
 * failure alike.
 */
#include "dbengine/sql/TQLMStatementTransaction.h"

#include "dbengine/access/QLMWriteCommits.h"
#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/TQLMBaseSession.h"

void TQLMStatementTransaction::Run(TQLMDataSet& rows, bool recordEvents,
                                   const std::function<void()>& work) {
    TQLMBaseSession* session = SessionCommittingEachWrite(rows.Handle());
    // With record events, or with no session that commits each write, the work runs unwrapped and
    // keeps per-row commits.
    if (recordEvents || session == nullptr) {
        work();
        return;
    }
    session->StartTransaction();
    try {
        work();
    } catch (...) {
        // Committing on failure keeps the rows changed before the error.
        try {
            session->Commit(true);
        } catch (...) {
            // The statement's own error is the one reported.
        }
        throw;
    }
    session->Commit(true);
}
