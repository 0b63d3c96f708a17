/*
 * Runs a storage workload on a fresh fault-injecting file layer for each trial, each trial writing
 * its own database file in one temporary folder, and hands the file left behind to the check.
 * CountWrites gives the change total that bounds the cut and fail loops.
 */
#include "tests/dbengine/storage/support/TQLMCutDrill.h"

#include "dbengine/base/EQLMException.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <gtest/gtest.h>
#include <utility>

TQLMCutDrill::TQLMCutDrill(TWorkload workload, TCheck check)
    : workload_(std::move(workload)), check_(std::move(check)) {}

int64_t TQLMCutDrill::CountWrites() {
    // No failure is set, so this layer only counts changes (each WriteAt and SetSize).
    TQLMFaultyFileSystem counting;
    workload_(&counting, folder_.File("count.adb"));
    check_(folder_.File("count.adb"), "undisturbed run");
    return counting.Writes();
}

void TQLMCutDrill::CutAtEveryWrite(int64_t writes) {
    // Step 1 from k = 0: with writes 5 the trials cut after 0 to 4 changes, so each change in turn
    // is the one cut.
    ForEachCutPoint(writes, 1, true, [&](TQLMFaultyFileSystem& faulty, int64_t k) {
        std::string name = folder_.File("cut" + std::to_string(k) + ".adb");
        try {
            workload_(&faulty, name);
        } catch (const EQLMException&) {
        }
        EXPECT_TRUE(faulty.Tripped()) << k;
        check_(name, "cut after write " + std::to_string(k));
        return true;
    });
}

void TQLMCutDrill::FailFromEveryThirdWrite(int64_t writes, bool mayFinish) {
    ForEachCutPoint(writes, 3, false, [&](TQLMFaultyFileSystem& faulty, int64_t k) {
        std::string name = folder_.File("fail" + std::to_string(k) + ".adb");
        try {
            workload_(&faulty, name);
            // Reaching here means no change came after the k-th, since FailAfter makes every later
            // change raise.
            if (!mayFinish)
                ADD_FAILURE() << "no failure after write " << k;
        } catch (const EQLMException&) {
        }
        check_(name, "failing after write " + std::to_string(k));
        return true;
    });
}

void TQLMCutDrill::ForEachCutPoint(int64_t writes, int64_t step, bool cut, const TRun& run) {
    for (int64_t k = 0; k < writes; k += step) {
        TQLMFaultyFileSystem faulty;
        if (cut)
            faulty.CutAfter(k);
        else
            faulty.FailAfter(k);
        if (!run(faulty, k))
            return;
    }
}
