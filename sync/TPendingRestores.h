#pragma once

#include <set>
#include <string>

class TQLMDatabase;

// The backup tables whose rows are still to be taken back from the good
// copies of the backup (TBackupRestore), kept in the integrity database (its
// table BackupRestores, one row a table) from before the recovery changes the
// backup until they are back: a run cut off in between leaves them to the
// next start, which would otherwise find the tables reading whole, without
// the rows the repair could not keep.
class TPendingRestores {
public:
    // The name that stands for every table of the backup (one made anew).
    static const char* const Every;
    static const char* const TableName;

    // On the integrity database component, open or closed.
    explicit TPendingRestores(TQLMDatabase& integrity);

    // The tables kept; none when the table is not there.
    std::set<std::string> Read() const;
    // Keeps `tables` in place of those kept before.
    void Write(const std::set<std::string>& tables);

private:
    TQLMDatabase& integrity_;
};
