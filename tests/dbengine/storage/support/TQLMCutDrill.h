#pragma once

#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <cstdint>
#include <functional>
#include <string>

class TQLMFaultyFileSystem;
class TQLMFileSystem;

// The crash drill of a workload that writes one database file through a
// file layer: an undisturbed run counts the writes, then the workload runs
// again with the power cut after each write in turn, or with writes failing
// from every third one on. After every run `check` looks at the file left
// behind (`what` names the run); it reports its own failures.
class TQLMCutDrill {
public:
    using TWorkload = std::function<void(TQLMFileSystem* fileSystem, const std::string& fileName)>;
    using TCheck = std::function<void(const std::string& fileName, const std::string& what)>;
    // Gets a fresh faulty layer set for write k; false stops the loop.
    using TRun = std::function<bool(TQLMFaultyFileSystem& faulty, int64_t k)>;

    TQLMCutDrill(TWorkload workload, TCheck check);

    // The writes of an undisturbed, checked run.
    int64_t CountWrites();
    // Every cut run raises an engine error or nothing and trips the cut.
    void CutAtEveryWrite(int64_t writes);
    // Every failing run raises an engine error; with `mayFinish` a run may
    // also end without one (the failure struck after its last commit
    // counted, where the pages it freed go back to free space), which the
    // check must tell from what the file holds.
    void FailFromEveryThirdWrite(int64_t writes, bool mayFinish = false);

    // Calls `run` for k = 0, step, 2 step, ... below `writes` with a fresh
    // layer that cuts the power after write k (`cut`) or fails every write
    // after it.
    static void ForEachCutPoint(int64_t writes, int64_t step, bool cut, const TRun& run);

private:
    TWorkload workload_;
    TCheck check_;
    TQLMTestFolder folder_;
};
