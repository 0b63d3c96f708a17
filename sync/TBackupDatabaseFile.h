#pragma once

#include <string>

class TQLMDatabase;

// A database file of the card backup (the backup or its integrity database),
// made whole or not at all. A file that does not exist is made aside, as
// "<file>.new" beside it, and renamed into place once it is complete and on
// the medium: a card that fills, or a run killed, while it is made leaves no
// file that later runs cannot open, only the aside file, which the next run
// removes. A file found without a database in it (no bytes, or no database
// signature, or a system area or table list that does not read) is set
// aside, kept for whoever wants to look at it, as "<file>.unusable" with its
// rollback journal, and made anew; so is a journal
// that holds something but has no file, which would otherwise be played back
// into the new file. Only the last file set aside is kept: it replaces the
// one set aside before (a file that goes bad before every run would
// otherwise leave a full-size copy each time).
class TBackupDatabaseFile {
public:
    // For the closed component `database`, whose file name is set.
    explicit TBackupDatabaseFile(TQLMDatabase& database);

    // Makes sure the file holds a database, as above. What was set aside,
    // as a note for the run's log ("" when nothing). Raises ECardSyncError
    // when an unusable file cannot be set aside, or when the file cannot be
    // made after it was (naming where it went), and the engine's error when
    // a missing file cannot be made.
    std::string Prepare();
    // As Prepare, and besides sets aside and makes anew a file one of whose
    // tables does not read whole (TBackupTableCheck), or that takes no new
    // page (TBackupMapCheck): damage a medium can leave behind the file
    // system's back. For the integrity database,
    // whose rows later runs make again; not for the backup, whose tables
    // the start-up recovery mends one by one. A file that does not open
    // (another program holds it, the card is write-protected) is left
    // alone.
    std::string PrepareReadable();
    // Sets the file aside, saying `what` is wrong with it, and makes it
    // anew; the note for the run's log. Raises as Prepare.
    std::string MakeAnew(const std::string& what);

    // The name a file is set aside under.
    static std::string AsideName(const std::string& file);
    // Whether a name from a table list can be a table's: not empty, no
    // control characters (a damaged list entry gives such names).
    static bool ReadableTableName(const std::string& name);

private:
    // Whether the file holds a database; true when that cannot be told
    // (a file some other process holds), which leaves it alone.
    bool HoldsDatabase() const;
    // Why the database in the file does not open: its system area or its
    // table list does not read, or the list names a table without a
    // readable name (which table that was cannot be told). "" when it opens,
    // or when that cannot be told (another program holds it, the medium
    // fails), which leaves it alone.
    std::string UnreadableStructure();
    void CloseQuietly() noexcept;
    // Why the database does not read whole; "" when it does or that cannot
    // be told (it does not open).
    std::string Damage();
    std::string SetAside(const std::string& what);
    void RemoveOlderAsides() const noexcept;
    void MakeWhole();
    void MakeWholeAfter(const std::string& setAside);

    TQLMDatabase& database_;
    std::string file_;
    std::string new_;
    std::string named_; // "backup file <file>", or "integrity file <file>"
};
