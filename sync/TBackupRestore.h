#pragma once

#include "sync/TCardHistory.h"
#include "sync/TRowsLeftOut.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TQLMDatabase;

// Rows of the backup taken back from the good copies of it kept elsewhere
// (the pilots' copies on drive E:, the stick's, the archives). A backup table
// that lost rows (a repair that could not read them all, a table dropped, a
// backup made anew) gets back each row whose primary key ("Primary_Key") it
// lacks from every copy in which that table reads whole, newest copy first,
// so that a row several copies hold comes as the newest holds it (a table
// without that key is the card's as a whole, which the card's copy takes
// again); a table the backup lacks comes back whole from the newest. A row
// the backup has stays: the backup is as new as its copies or newer, and
// the card's copy brings what the card changed since. Only copies of this
// card's backup are read (TCardHistory::Whose): a copy of another card's,
// under the same pilot name on the stick, say, or one that does not tell
// whose it is, gives no row. The copies are only read.
class TBackupRestore {
public:
    // `backup`: the backup database component, open. `copies`: the files of
    // the copies, newest first. `history`: the card's, by which its copies
    // are told.
    TBackupRestore(TQLMDatabase& backup, std::vector<std::string> copies, TCardHistory history);
    ~TBackupRestore();
    TBackupRestore(const TBackupRestore&) = delete;
    TBackupRestore& operator=(const TBackupRestore&) = delete;

    // Takes back the rows of each table named; with TPendingRestores::Every
    // among them, of every table of this card's copies that open. One line
    // per table that got rows back (how many, from which copies), or that
    // none of this card's copies holds whole. A table whose rows cannot be
    // written into the backup keeps the rows it had; Failure says why.
    std::vector<std::string> Restore(const std::set<std::string>& tables);
    // Why rows that a good copy holds were not taken back; "" when none.
    const std::string& Failure() const noexcept { return failure_; }
    // The tables whose rows taken back stand, but whose commit the medium
    // did not confirm durable, with what the synchroniser says of that; ""
    // when none.
    const std::string& Unconfirmed() const noexcept { return unconfirmed_; }
    // Tells the rows of a copy that lie where rows the repair left out lay
    // (LostTakenBack); set before Restore.
    void LookFor(const TRowsLeftOut& leftOut) { leftOut_ = &leftOut; }
    // By backup table, how many of the rows the repair left out (LookFor)
    // came back, each counted once.
    std::map<std::string, int> LostTakenBack() const;
    // The backup tables whose rows a good copy could give back, whatever it
    // added.
    const std::set<std::string>& Found() const noexcept { return found_; }
    // Each copy that opened but is not known as one of this card's backup,
    // with why; none of its rows was read.
    const std::vector<std::string>& NotThisCards() const noexcept { return notThisCards_; }

    // The rows of each table of the database `copy` (open) that reads whole
    // which the backup (open) lacks, by the copy's name of the table: rows
    // whose key the backup's table lacks (a table without the key: rows no
    // row of the backup's table equals), every row of a table the backup
    // lacks. Tables with none are left out.
    static std::map<std::string, int> RowsLacked(TQLMDatabase& backup, TQLMDatabase& copy);

    // Whether two backup names stand for one card table: a live raw store's
    // table is "CurrentRawData" + n until the navigation program retires the
    // store, then "RawData" + n.
    static bool SameCardTable(const std::string& a, const std::string& b);

private:
    struct TCopy;

    TQLMDatabase* Opened(TCopy& copy);
    bool IsThisCards(TCopy& copy);
    std::vector<std::string> TablesOfCopies();
    static bool TakenBack(const std::string& table);
    std::string RestoreTable(const std::string& table);
    static std::string NameIn(TQLMDatabase& database, const std::string& table);
    bool Holds(const std::string& table);
    int MergeRows(TQLMDatabase& copy, const std::string& from, const std::string& into);
    int ImportWhole(TQLMDatabase& copy, const std::string& from, const std::string& into);

    TQLMDatabase& backup_;
    std::vector<std::unique_ptr<TCopy>> copies_;
    TCardHistory history_;
    std::string failure_;
    std::set<std::string> found_;
    std::vector<std::string> notThisCards_;
    std::string unconfirmed_;
    const TRowsLeftOut* leftOut_ = nullptr;
    // The places, in their copies, of the rows the repair left out that
    // came back, by backup table.
    std::map<std::string, std::set<std::pair<int32_t, uint16_t>>> lostTaken_;
};
