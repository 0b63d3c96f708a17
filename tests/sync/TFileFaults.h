#pragma once

#include <string>

// Breaks the C library's file calls of this test program on purpose, for
// tests of how the synchroniser copes with a card or drive that fails under
// it. The program defines open, openat, mkdir, rmdir, unlink, rename,
// renameat2, chmod, utimensat, fsync and fdatasync itself, so every such
// call of the code under test comes here first and, unless a fault applies,
// goes on to the C library. Nothing applies while no TFileFaults object has
// faults armed.
//
// A fault covers a folder (a Linux path) and everything below it:
//   Unreadable: opening any file or folder there fails with EIO, as on a
//     card whose reader fails;
//   WriteProtected: every change there (an open for writing, a new or
//     removed folder or file, a rename, a mode or date change) fails with
//     EROFS, as on a read-only mount; reading works;
//   RenameRefused: a rename from or to there fails with EIO, as on a card
//     that fails to update its folder; everything else works.
// Besides, the syncs of one file (fsync, fdatasync) can be refused: the n-th
// sync of it while it holds no bytes (an emptied rollback journal) fails with
// EIO, and so do the next syncs of it, `times` in all; then the medium
// recovers.
// One object at a time; its faults end with it. Arm and Disarm come from the
// main thread while no other thread of the test works on files.
class TFileFaults {
public:
    enum class TKind { Unreadable, WriteProtected, RenameRefused };

    TFileFaults() = default;
    ~TFileFaults();
    TFileFaults(const TFileFaults&) = delete;
    TFileFaults& operator=(const TFileFaults&) = delete;

    void Arm(const std::string& folder, TKind kind);
    // Refuses `times` syncs of `file` (a Linux path) from its `nth` sync
    // while it is empty on, counted from now.
    void RefuseEmptiedSync(const std::string& file, int nth, int times);
    // Ends every fault armed so far.
    void Disarm();
    // Calls refused so far.
    static int Refused();
    // The syncs of the file named to RefuseEmptiedSync made while it was
    // empty, since then.
    static int EmptiedSyncs();
};
