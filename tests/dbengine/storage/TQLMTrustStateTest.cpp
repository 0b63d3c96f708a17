#include "dbengine/storage/TQLMTrustState.h"

#include "dbengine/storage/TQLMFileIO.h"
#include "platform/rtl/InvariantChecks.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

// Reaches the state's fields, so that a test can put it where no sequence of
// events should ever lead.
struct TQLMTrustStateTestHook {
    TQLMTrustState& s;
    bool& HeaderKnown() { return s.headerKnown_; }
    bool& HeaderAhead() { return s.headerAhead_; }
    uint64_t& HeaderEpoch() { return s.headerEpoch_; }
    bool& QuietKnown() { return s.quietKnown_; }
    uint64_t& QuietHold() { return s.quietHold_; }
    bool& HeaderPlaced() { return s.headerPlaced_; }
    bool& JournalClear() { return s.journalClear_; }
    bool& JournalSeenEmpty() { return s.journalSeenEmpty_; }
    uint64_t& JournalSeenEpoch() { return s.journalSeenEpoch_; }
    int32_t& TrustedReads() { return s.trustedReads_; }
    int32_t& SettledRun() { return s.settledRun_; }
    int32_t& TrustPause() { return s.trustPause_; }
};

namespace {

// A file whose locks are all granted: the lock's counts and epochs are what
// the tests look at.
class TGrantingFile : public TQLMFileIO {
public:
    int64_t ReadAt(void*, int64_t, int64_t) override { return 0; }
    void WriteAt(const void*, int64_t, int64_t) override {}
    int64_t Size() override { return 0; }
    void SetSize(int64_t) override {}
    void Flush() override {}
    void Close() override {}
};

struct TAttachedLock {
    TAttachedLock() { lock.Attach(file, "trust.db", true); }
    TGrantingFile file;
    TQLMFileLock lock;
};

// Each rule broken on its own, with the lock let go and the writer byte not
// held, where a state reached by events keeps them all.
TEST(TQLMTrustState, TheCheckCatchesEachBrokenRule) {
    struct TBreak {
        int rule;
        std::function<void(TQLMTrustStateTestHook&, const TQLMFileLock&)> apply;
    };
    const TBreak breaks[] = {
        {1,
         [](TQLMTrustStateTestHook& h, const TQLMFileLock&) {
             h.HeaderAhead() = true;
             h.HeaderKnown() = true;
         }},
        {2,
         [](TQLMTrustStateTestHook& h, const TQLMFileLock& lock) {
             h.HeaderKnown() = true;
             h.HeaderEpoch() = lock.Epoch();
         }},
        {2, [](TQLMTrustStateTestHook& h,
               const TQLMFileLock& lock) { h.HeaderEpoch() = lock.Epoch() + 1; }},
        {3,
         [](TQLMTrustStateTestHook& h, const TQLMFileLock& lock) {
             h.JournalSeenEmpty() = true;
             h.JournalSeenEpoch() = lock.Epoch();
         }},
        {4,
         [](TQLMTrustStateTestHook& h, const TQLMFileLock& lock) {
             h.QuietKnown() = true;
             h.QuietHold() = lock.WriterHold();
         }},
        {4, [](TQLMTrustStateTestHook& h,
               const TQLMFileLock& lock) { h.QuietHold() = lock.WriterHold() + 1; }},
        {5,
         [](TQLMTrustStateTestHook& h, const TQLMFileLock&) {
             h.JournalClear() = true;
             h.HeaderPlaced() = false;
         }},
        {6, [](TQLMTrustStateTestHook& h, const TQLMFileLock&) { h.TrustedReads() = -1; }},
        {6, [](TQLMTrustStateTestHook& h, const TQLMFileLock&) { h.TrustedReads() = 1; }},
        {7, [](TQLMTrustStateTestHook& h, const TQLMFileLock&) { h.SettledRun() = 7; }},
        {7, [](TQLMTrustStateTestHook& h, const TQLMFileLock&) { h.TrustPause() = 64; }},
    };
    for (const TBreak& broken : breaks) {
        TAttachedLock attached;
        TQLMFileLock& lock = attached.lock;
        TQLMTrustState state(lock);
        // Events that leave something known, then the lock let go.
        lock.AcquireWriter();
        lock.Acquire(TQLMFileLock::lkShared);
        state.HeaderTransferred(state.HeaderTransferBegins());
        state.HeaderPlacedNow();
        state.JournalSeenEmpty(true, 1);
        lock.Release(TQLMFileLock::lkShared);
        lock.ReleaseWriter();
        state.CheckRules();

        TQLMTrustStateTestHook hook{state};
        broken.apply(hook, lock);
        const std::string rule = "rule " + std::to_string(broken.rule) + ":";
        try {
            state.CheckRules();
            ADD_FAILURE() << "not caught: " << rule;
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(rule), std::string::npos) << e.what();
        }
    }
}

// With the checks on every event checks the rules; off, none does.
TEST(TQLMTrustState, EventsCheckTheRulesWhileTheChecksAreOn) {
    const std::function<void(TQLMTrustState&)> events[] = {
        [](TQLMTrustState& s) { s.HeaderForgotten(); },
        [](TQLMTrustState& s) { s.HeaderChangedAhead(); },
        [](TQLMTrustState& s) { s.FileChangedBehind(); },
        [](TQLMTrustState& s) { s.SettleFailed(); },
    };
    for (const bool on : {true, false}) {
        const InvariantChecks::TScope checks(on);
        for (size_t i = 0; i < std::size(events); ++i) {
            TAttachedLock attached;
            TQLMTrustState state(attached.lock);
            TQLMTrustStateTestHook{state}.TrustPause() = -1;
            if (on)
                EXPECT_THROW(events[i](state), std::logic_error) << "event " << i;
            else
                EXPECT_NO_THROW(events[i](state)) << "event " << i;
        }
    }
}

// What was read under the lock is taken for the file's until the lock is
// let go; within the writer hold it stays the file's (quiet) after that, and
// a hold may go on trust without a look at the file at the counter where the
// journal was seen empty. A header image changed ahead of the file is
// neither.
TEST(TQLMTrustState, WhatWasReadUnderTheLockHoldsWhileNoOtherCommitCan) {
    TAttachedLock attached;
    TQLMFileLock& lock = attached.lock;
    TQLMTrustState state(lock);
    state.HeaderPlacedNow();
    lock.AcquireWriter();
    lock.Acquire(TQLMFileLock::lkShared);
    state.HeaderTransferred(state.HeaderTransferBegins());
    state.JournalSeenEmpty(true, 5);
    EXPECT_TRUE(state.HeaderCurrent());
    EXPECT_TRUE(state.JournalSeenInHold());
    lock.Release(TQLMFileLock::lkShared);
    EXPECT_FALSE(state.HeaderCurrent());
    EXPECT_FALSE(state.JournalSeenInHold());
    EXPECT_TRUE(state.HeaderQuiet());
    EXPECT_TRUE(state.MayTrustQuietly(5));
    EXPECT_FALSE(state.MayTrustQuietly(6));

    state.HeaderChangedAhead();
    EXPECT_FALSE(state.HeaderQuiet());
    EXPECT_FALSE(state.MayCompareHeader(5));
    lock.Acquire(TQLMFileLock::lkShared);
    state.HeaderTransferred(state.HeaderTransferBegins());
    EXPECT_TRUE(state.HeaderCurrent());
    EXPECT_TRUE(state.MayCompareHeader(5));
    lock.Release(TQLMFileLock::lkShared);
    lock.ReleaseWriter();
    EXPECT_FALSE(state.HeaderQuiet());
    EXPECT_TRUE(state.MayCompareHeader(5));

    state.FileChangedBehind();
    EXPECT_FALSE(state.MayCompareHeader(5));
}

} // namespace
