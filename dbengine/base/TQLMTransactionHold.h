#pragma once

// Something a session's user keeps only while the session's transaction
// runs, such as the open table of a prepared statement run many times in
// one transaction. The session releases every hold before its transaction
// ends (commit, rollback or disconnect), so that from then on other sessions
// see the locks they would see had nothing been kept.
class TQLMTransactionHold {
public:
    // Gives up what is kept; the hold is no longer listed by its session.
    virtual void ReleaseTransactionHold() noexcept = 0;

protected:
    TQLMTransactionHold() = default;
    TQLMTransactionHold(const TQLMTransactionHold&) = default;
    TQLMTransactionHold& operator=(const TQLMTransactionHold&) = default;
    ~TQLMTransactionHold() = default;
};
