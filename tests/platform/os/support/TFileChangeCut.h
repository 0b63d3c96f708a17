#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Kills a child process just before one of its changes to files: the drill
// of work that must leave its files usable whenever the process dies, run
// with the kill at each change in turn. The child runs traced (ptrace); once
// it calls MarkStart, each system call it enters that changes a file or a
// folder (creating or truncating on open, writing, resizing, syncing,
// renaming, linking, deleting, making or removing a folder) counts, and the
// child is killed as it enters change number `at`, before the change is made.
// Writes to its standard streams do not count; threads it starts are not
// followed.
class TFileChangeCut {
public:
    struct TOutcome {
        bool killed = false; // killed at the change
        int64_t changes = 0; // changes counted, the one it was killed at included
        int exitStatus = -1; // when it ended by itself: its exit status
        // The changes that named, renamed or deleted a file or folder (a
        // rename, link, unlink, mkdir or rmdir), by number.
        std::vector<int64_t> namings;
    };

    // Whether this machine lets a process trace its child; tests that need
    // it skip without.
    static bool Available();

    // Forks a child that runs `child` and ends with its result (or execs a
    // program that calls MarkStart with EnvironmentSetting() in its
    // environment); kills it at change `at` (1 = the first; 0 = never, to
    // count them). `child` runs in the child after the fork: in a process
    // with threads, only what is safe there (an exec of what was prepared).
    static TOutcome Run(int64_t at, const std::function<int()>& child);

    // The changes a sweep kills at, of those of a whole run: every one with
    // SKYROW_FULL_DRILL=1 (TPowerLossPlan::Full), else about `spread` spread
    // evenly over them, and each change that names, renames or deletes a
    // file with the one after it: where work puts its result in place.
    static std::vector<int64_t> Sample(const TOutcome& whole, int64_t spread);

    // In the child: the changes to count start here. Nothing when the
    // process is not such a child.
    static void MarkStart();
    // "NAME=1": tells an exec'd child that it is traced.
    static const char* EnvironmentSetting();
};
