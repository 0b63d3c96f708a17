#include "dbengine/storage/TQLMTrustState.h"

#include "dbengine/base/QLMShortcuts.h"
#include "platform/rtl/InvariantChecks.h"

#include <algorithm>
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
    return {lock_.Epoch(), !lock_.Attached() || lock_.Level() != TQLMFileLock::lkNone};
}

void TQLMTrustState::HeaderTransferred(const THeaderStamp& stamp) {
    headerAhead_ = false;
    headerKnown_ = stamp.Held;
    headerEpoch_ = stamp.Epoch;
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

// Within a write hold the check costs nothing (the quiet one): a hold that
// settles costs what a locked read does, so no pause there.
bool TQLMTrustState::ReadAsked(bool trust, bool nested) {
    const bool pausing = trustPause_ > 0 && !lock_.HoldsWriter();
    const bool tries = nested || (trust && trustedReads_ == 0 && !pausing &&
                                  QLMShortcuts::On(QLMShortcuts::TShortcut::TrustedReads));
    if (trust && !nested && pausing) {
        --trustPause_;
        Checked();
    }
    return tries;
}

void TQLMTrustState::TrustedReadBegins(bool nested) {
    if (!nested)
        trustedThread_ = std::this_thread::get_id();
    ++trustedReads_;
    Checked();
}

// A hold on trust that had to take the lock cost more than a locked read
// (outside a write hold): after a run of them (pages that are not kept, such
// as lookups all over a large file) reads take the lock for a while, twice
// as long each time.
void TQLMTrustState::TrustedReadEnds(bool onTrust) {
    if (trustedReads_ <= 0 || --trustedReads_ > 0) {
        Checked();
        return;
    }
    if (onTrust) {
        settledRun_ = 0;
    } else if (!lock_.HoldsWriter()) {
        settledRun_ = std::min(settledRun_ + 1, kLongestTrustPause);
        trustPause_ = (1 << settledRun_) - 1;
    }
    Checked();
}

// Asked while the lock is about to grant the hold: it counts as shared the
// moment the owner's check answers.
void TQLMTrustState::TrustedHoldBegins(int32_t counter) {
    headerKnown_ = true;
    headerEpoch_ = lock_.Epoch();
    trustedCounter_ = counter;
    staleRead_ = false;
    Checked(TQLMFileLock::lkShared);
}

// Taking the lock found nothing to repair: a quiet header stands, and counts
// as read in this hold (pages read now are kept at its counter).
bool TQLMTrustState::SettledQuietly(int32_t counter) {
    if (!HeaderQuiet() || counter != trustedCounter_)
        return false;
    headerEpoch_ = lock_.Epoch();
    Checked();
    return true;
}

void TQLMTrustState::SettledAt(int32_t counter) {
    if (counter != trustedCounter_)
        staleRead_ = true;
    Checked();
}

void TQLMTrustState::SettleFailed() {
    staleRead_ = true;
    Checked();
}

void TQLMTrustState::Checked(TQLMFileLock::TLevel level) const {
    if (InvariantChecks::Enabled())
        CheckRules(level);
}

namespace {

void Require(bool holds, int rule, const char* what) {
    if (!holds)
        throw std::logic_error("trust state: rule " + std::to_string(rule) + ": " + what);
}

} // namespace

void TQLMTrustState::CheckRules(TQLMFileLock::TLevel level) const {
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
