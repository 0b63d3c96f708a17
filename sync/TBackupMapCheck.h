#pragma once

#include <string>

class TQLMDatabase;

// Whether the free-space maps of a database file of the backup (the backup
// or its integrity database) read: a medium that loses a page of them behind
// the file system's back leaves a file whose every table reads whole, but
// whose every write that takes a new page fails, run after run. Told by
// taking pages and giving them back: a small table made and dropped (a work
// table of a swap, TBackupTableSwap, which the start-up recovery drops where
// a run cut off left it).
class TBackupMapCheck {
public:
    // On the open database component.
    explicit TBackupMapCheck(TQLMDatabase& database);

    // Why the file takes no new page, or gives none back: the engine's error;
    // "" when it does. Where the storage beneath failed (a full card, an I/O
    // error), which is no damage of the file, the check is whole once its
    // table is dropped again: raises ECardSyncError when it is not.
    std::string Damage();

private:
    TQLMDatabase& database_;
};
