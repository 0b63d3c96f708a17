#include "dbengine/access/TQLMCopyTransaction.h"

#include "dbengine/base/TQLMBaseSession.h"

TQLMCopyTransaction::TQLMCopyTransaction(TQLMBaseSession* session) {
    if (session == nullptr || session->InTransaction())
        return;
    session->StartTransaction();
    session_ = session;
}

TQLMCopyTransaction::~TQLMCopyTransaction() {
    if (session_ == nullptr || !session_->InTransaction())
        return;
    try {
        session_->Rollback();
    } catch (...) {
        // The rows copied are what the caller gives up; the error on its
        // way is the one to report.
    }
}

void TQLMCopyTransaction::Commit() {
    if (session_ == nullptr)
        return;
    TQLMBaseSession* session = session_;
    session_ = nullptr;
    session->Commit(true);
}
