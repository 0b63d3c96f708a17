#pragma once

#include <map>
#include <string>

class TQLMDatabase;

// A backup table made anew beside the one it replaces, so that a whole-table
// import cut off at any moment leaves the old table whole. The import fills
// the working table "Importing_" + name; the swap then renames the old table
// to "Replaced_" + name, the working table to the name, and drops the old
// one. Each rename and drop commits on its own, so a run cut off between them
// leaves one of these states, which FinishInterrupted settles:
//   working only, name present        -> the import was cut: drop the working table
//   replaced, working, name missing   -> the swap was cut: the working table is whole
//   replaced, name missing            -> put the old table back
//   replaced, name present            -> the swap ended: drop the old table
// A first import (no old table) cut before its swap starts over next time.
class TBackupTableSwap {
public:
    TBackupTableSwap(TQLMDatabase& database, std::string tableName);

    const std::string& WorkingName() const noexcept { return working_; }

    // Settles what an earlier swap of this table left (see above); the
    // database must be open.
    void FinishInterrupted();
    // Drops the working table when it exists.
    void DropWorking();
    // The working table takes the table's place; the old table goes. The
    // working table is whole: where a call fails on the way (a call that
    // failed once, a commit that stands unconfirmed), it still takes the
    // place if it can, and the error goes on.
    void SwapIn();
    // Whether SwapIn put the working table in the table's place.
    bool SwappedIn() const noexcept { return swappedIn_; }

    // FinishInterrupted for every table of the database that an import or a
    // swap left behind. A swap that cannot be settled (a work table that
    // cannot be read, renamed or dropped) does not stop the others: the work
    // tables it leaves come back, each with why.
    static std::map<std::string, std::string> FinishAllInterrupted(TQLMDatabase& database);
    // Whether `name` is the name of a work table of a swap.
    static bool IsWorkTable(const std::string& name);

private:
    bool Exists(const std::string& name);
    void Drop(const std::string& name);
    void Rename(const std::string& from, const std::string& to);

    TQLMDatabase& database_;
    std::string name_;
    std::string working_;
    std::string replaced_;
    bool swappedIn_ = false;
};
