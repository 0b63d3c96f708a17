#pragma once

// Cutting a card backup off: this test program started again as a child that
// runs a list of table copies and is killed at a chosen write or moment.
#include "platform/os/TSandboxMachine.h"
#include "sync/TDataModuleCardSync.h"
#include "tests/platform/os/support/TFileChangeCut.h"

#include <chrono>
#include <string>
#include <vector>

namespace cardtest {

// Where the stick carries new job data for the card.
inline const char* const kStickImage = "F:\\KestExchange\\kestrix";

struct TCardCopy {
    std::string folder;
    std::string paradoxName;
    std::string backupName;
    TCopyOptions options;
};

// The copies a child run makes, by job name: "custs" (the customers with
// their BLOBs, changed rows by key and the file test), "raw" (a raw store,
// imported whole when its file changed) and "all" (those and the navpoints).
const std::vector<TCardCopy>& CopiesOf(const std::string& job);
// Runs the job's copies in order; false at the first that fails.
bool RunCopies(TDataModuleCardSync& sync, const std::string& job, std::string& error);

// How a child run is cut off: right after write `at` of `kind` ("journal":
// the journal's entries; "write": every row written into the backup or the
// integrity database).
struct TCut {
    std::string kind;
    int at = 0;
};

// Runs the job in a child process on the machine's drives, cut as given.
// True when the child was cut; false when it ran to its end first.
bool RunCutChild(const TSandboxMachine& machine, const std::string& job, const TCut& cut);
// Runs the job in a child process and kills it after `delay` (or lets it end
// first). True when it was killed.
bool RunKilledChild(const TSandboxMachine& machine, const std::string& job,
                    std::chrono::microseconds delay);

// Runs `work` in a child process on the machine's drives, with no file
// allowed to grow past `roomBytes` (a card that fills; -1: no limit), killed
// as it enters its change to files number `at` (TFileChangeCut; 0: never,
// to count them). The work is "first run" (the job's copies as a first run
// makes them, start-up recovery included), "recovery" (the start-up
// recovery alone, over the backup on the machine) or "image" (the stick's
// image kStickImage taken over onto the card; no job) or "pass over" (the
// backup passed on to the pilot Default's copy on the stick, a copy there
// that does not tell whose it is kept aside first). The backup's copies on
// drive E: are those the recovery finds.
TFileChangeCut::TOutcome RunChangeCutChild(const TSandboxMachine& machine, const std::string& job,
                                           const std::string& work, int64_t roomBytes, int64_t at);

// The child's side, called by the child test: runs the job named in the
// environment, cut as the environment says. Never returns.
[[noreturn]] void RunChildFromEnvironment();
// Whether this process is such a child.
bool IsCutChild();

} // namespace cardtest
