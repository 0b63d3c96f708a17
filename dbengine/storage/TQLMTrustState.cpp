/*
 * Implements the trust state's events outside the class body: each sets or clears the flags and
 * noted epochs that say what the header image and the journal's emptiness may be taken for, then
 * checks the rules when invariant checks are on. CheckRules ties them together by testing the
 * seven rules against the lock's epoch, writer hold and level.
 */
#include "dbengine/storage/TQLMTrustState.h"

#include <stdexcept>
#include <string>

void TQLMTrustState::HeaderForgotten() {
    headerKnown_ = false;
    Checked();
}

// A transfer made without the lock held takes it for itself only: what it
// saw may be old by the time it returns.
TQLMTrustState::THeaderStamp TQLMTrustState::HeaderTransferBegins() {
    headerKnown_ = false;
    Checked();
    // The stamp counts as held when no lock is attached, as HeaderCurrent does. HeaderTransferred
    // takes headerKnown_ only from stamp.Held, so a transfer begun without the lock leaves the
    // image unknown even if the lock is taken meanwhile.
    return {lock_.Epoch(), !lock_.Attached() || lock_.Level() != TQLMFileLock::lkNone};
}

void TQLMTrustState::HeaderTransferred(const THeaderStamp& stamp) {
    headerAhead_ = false;
    headerKnown_ = stamp.Held;
    headerEpoch_ = stamp.Epoch;
    // quietHold_ is set even when quiet is not noted; rule 4 allows this, since a false
    // quietKnown_ needs no writer hold.
    quietKnown_ = stamp.Held && lock_.HoldsWriter();
    quietHold_ = lock_.WriterHold();
    Checked();
}

void TQLMTrustState::HeaderChangedAhead() {
    headerKnown_ = false;
    headerAhead_ = true;
    Checked();
}

void TQLMTrustState::HeaderPlacedNow() {
    headerPlaced_ = true;
    Checked();
}

void TQLMTrustState::FileChangedBehind() {
    headerKnown_ = false;
    quietKnown_ = false;
    journalClear_ = false;
    journalSeenEmpty_ = false;
    Checked();
}

void TQLMTrustState::FileUnplaced() {
    headerPlaced_ = false;
    FileChangedBehind();
}

void TQLMTrustState::JournalSeenEmpty(bool headerKnown, int32_t counter) {
    journalClear_ = headerKnown;
    journalClearAt_ = counter;
    journalSeenEmpty_ = true;
    journalSeenEpoch_ = lock_.Epoch();
    Checked();
}

// Taking the lock found nothing to repair: a quiet header stands, and counts
// as read in this hold (pages read now are kept at its counter).
bool TQLMTrustState::SettledQuietly(int32_t counter) {
    // A hold skips its header read only when the header is quiet at the counter the trusted hold
    // began with. Moving headerEpoch_ to the current epoch keeps rule 2 now that the lock is held.
    if (!HeaderQuiet() || counter != trustedCounter_)
        return false;
    headerEpoch_ = lock_.Epoch();
    Checked();
    return true;
}

void TQLMTrustState::SettledAt(int32_t counter) {
    // A counter other than the one the hold began with means reads on trust may have seen old
    // pages; TrustedReadStale reports this to the thread.
    if (counter != trustedCounter_)
        staleRead_ = true;
    Checked();
}

void TQLMTrustState::SettleFailed() {
    staleRead_ = true;
    Checked();
}

namespace {

void Require(bool holds, int rule, const char* what) {
    if (!holds)
        throw std::logic_error("trust state: rule " + std::to_string(rule) + ": " + what);
}

} // namespace

void TQLMTrustState::CheckRules(TQLMFileLock::TLevel level) const {
    // With no lock attached, held counts as true, matching HeaderCurrent.
    const bool held = !lock_.Attached() || level != TQLMFileLock::lkNone;
    Require(!(headerAhead_ && headerKnown_), 1, "a header image ahead of the file is known");
    Require(headerEpoch_ <= lock_.Epoch() &&
                (!headerKnown_ || headerEpoch_ != lock_.Epoch() || held),
            2, "the header image is known for an epoch whose lock is not held");
    Require(journalSeenEpoch_ <= lock_.Epoch() &&
                (!journalSeenEmpty_ || journalSeenEpoch_ != lock_.Epoch() || held),
            3, "the journal is seen empty in an epoch whose lock is not held");
    Require(quietHold_ <= lock_.WriterHold() &&
                (!quietKnown_ || quietHold_ != lock_.WriterHold() || lock_.HoldsWriter()),
            4, "quiet is known for a writer hold that this open does not hold");
    Require(!journalClear_ || headerPlaced_, 5,
            "the journal is seen empty at a counter of a header not placed");
    Require(trustedReads_ >= 0 &&
                (trustedReads_ == 0 || (trustedThread_ != std::thread::id() && held)),
            6, "a read on trust runs without its thread or the lock");
    Require(settledRun_ >= 0 && settledRun_ <= kLongestTrustPause && trustPause_ >= 0 &&
                trustPause_ < (1 << kLongestTrustPause),
            7, "the pause of reads on trust is out of its bounds");
}
