// A commit told done survives a power cut, whatever sync failed before it
// (TQLMSyncFailureSweep): one told its durability is not confirmed may be
// lost whole, and nothing a power cut leaves lets the next commit damage the
// file.
#include "tests/dbengine/storage/TQLMSyncFailureSweep.h"

#include <gtest/gtest.h>
#include <set>

using namespace powerloss;

namespace {

using TWork = TQLMPowerLossWork;

// Twelve transactions on one table, each committed with its syncs and its
// outcome taken as a caller takes it (a failed one changed nothing): rows
// with BLOBs inserted, changed and deleted, so that commits free pages.
void TwelveTransactions(TWork& work) {
    work.CreateTable("T");
    std::set<int64_t> rows;
    const auto transaction = [&](const std::function<void(std::set<int64_t>&)>& changes) {
        std::set<int64_t> after = rows;
        work.Begin();
        changes(after);
        if (work.CommitTold() != TWork::TTold::Failed)
            rows = after;
    };
    const auto insert = [&](std::set<int64_t>& keys, int64_t first, int64_t count, size_t blob) {
        for (int64_t key = first; key < first + count; ++key)
            if (keys.insert(key).second)
                work.Insert("T", key, Row(key, blob * static_cast<size_t>(key % 3)));
    };
    const auto remove = [&](std::set<int64_t>& keys, int64_t first, int64_t count) {
        for (int64_t key = first; key < first + count; ++key)
            if (keys.erase(key) > 0)
                work.Delete("T", key);
    };
    const auto update = [&](std::set<int64_t>& keys, int64_t first, int64_t count, size_t blob) {
        for (int64_t key = first; key < first + count; key += 2)
            if (keys.contains(key))
                work.Update("T", key, Row(key + 500, blob));
    };
    transaction([&](auto& keys) { insert(keys, 0, 60, 400); });
    transaction([&](auto& keys) {
        remove(keys, 0, 40);
        insert(keys, 1000, 1, 500);
    });
    transaction([&](auto& keys) { insert(keys, 60, 30, 300); });
    transaction([&](auto& keys) { update(keys, 40, 20, 1500); });
    transaction([&](auto& keys) { remove(keys, 60, 20); });
    transaction([&](auto& keys) { insert(keys, 100, 30, 700); });
    transaction([&](auto& keys) { update(keys, 80, 10, 0); });
    transaction([&](auto& keys) { remove(keys, 100, 20); });
    transaction([&](auto& keys) { insert(keys, 200, 20, 1200); });
    transaction([&](auto& keys) {
        remove(keys, 200, 20);
        remove(keys, 40, 10);
    });
    transaction([&](auto& keys) { insert(keys, 300, 40, 100); });
    transaction([&](auto& keys) {
        remove(keys, 300, 30);
        update(keys, 1000, 1, 2500);
    });
}

TEST(QLMSyncFailure, EveryCommitToldDoneSurvivesAPowerCutAfterAnyFailedSync) {
    TQLMSyncFailureSweep sweep(TwelveTransactions);
    sweep.Sweep("twelve transactions");
}

// A sync that failed may have dropped what it could not write and marked it
// written: a sync of the same file that succeeds afterwards proves nothing
// about those changes.
TEST(QLMSyncFailure, EveryCommitToldDoneSurvivesWhenAFailedSyncLosesItsChanges) {
    TQLMSyncFailureSweep sweep(TwelveTransactions,
                               TQLMSyncFailureSweep::TFailedSync::LosesItsChanges);
    sweep.Sweep("twelve transactions, failed syncs losing their changes");
}

} // namespace
