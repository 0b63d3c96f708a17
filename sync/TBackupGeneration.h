#pragma once

#include "sync/TCardHistory.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TQLMDatabase;

// Which backup file the CRC rows of the integrity database describe, and
// whose backup it is. Every backup file gets an identity of its own, a random
// text in its one-row table BackupIdentity, made the first time it is
// recorded (a backup made anew has none until then), and every commit into
// it moves its change counter on. Beside it the row holds the card's history
// (TCardHistory): the identity of the card, made with its first backup and
// given to every backup made anew for it, the mark of the backup as the last
// run that changed it left it, and the card's marks up to then, so that each
// copy of the backup (on drive E:, on the stick, in the archive) tells whose
// it is, and a card that lost both its files can take its history from one.
// All of it, as the last write of a run left it, is kept beside the rows (the
// one row of the integrity database's table BackupGeneration), which hold
// every mark before the backup carries it. A backup file found with another
// identity (a copy from before the backup was made anew, put back over it)
// or with a lower counter (an earlier copy of the same backup) is not the
// file the rows describe: they say that card files are in it which it may
// hold only as they were before, so they no longer count.
class TBackupGeneration {
public:
    // On the backup and integrity database components (open or closed).
    TBackupGeneration(TQLMDatabase& backup, TQLMDatabase& integrity);

    // Why the backup file is not the one the rows describe, or older than
    // it; "" when it is neither, or when nothing was kept yet (an integrity
    // database of an earlier version, or a new one). A file whose identity
    // cannot be read is the same file, damaged: only its counter tells.
    std::string WhyOlder() const;

    // This card's history, settled at the first call (call it before the
    // backup is made anew, with the backup open): the identity and marks the
    // last run kept, else the backup's (the integrity database was made
    // anew); where they are of an earlier version, the identities they kept
    // lead the marks. A card that knows none (its backup and records both
    // lost, or never backed up) takes those of the copy `machineCopy` gives
    // (this machine's copy of the pilot's, on its own drive E:), and
    // without one is known by nothing for the rest of the run: Record gives
    // it a new identity, and no copy tells whose it is. Marks Record makes
    // count as this card's, but copies are told apart by the marks as
    // settled.
    const TCardHistory& History(const std::function<std::string()>& machineCopy = {});
    // Keeps the backup file's identity and counter, the card's identity
    // and marks, with a new mark where the backup changed since its mark was
    // made: first in the integrity database, then in the backup, then its
    // counter, so that a run cut off in between leaves no copy with a mark
    // the card does not know. A backup without an identity (or with one that
    // cannot be read) gets a new one. Raises when either cannot be read or
    // written.
    void Record();

    // What `database` (open: a backup, or a copy of one) carries of its
    // card's history; empty for what it lacks or that cannot be read.
    static TCardHistory::TCarried CarriedBy(TQLMDatabase& database);
    // The same of the database file `file`, opened read-only on its own.
    static TCardHistory::TCarried CarriedByFile(const std::string& file);

    static const char* const TableName;
    // The backup's table that holds its identity and its card's history.
    static const char* const IdentityTableName;

private:
    struct TKept {
        uint32_t counter = 0;
        TCardHistory::TCarried carried; // empty where an earlier version kept less
    };

    std::optional<TKept> Recorded() const;
    void Settle(const std::function<std::string()>& machineCopy);
    // Gives the backup file what it carries.
    void WriteCarried(const TCardHistory::TCarried& carried);
    void Keep(const TKept& kept);

    TQLMDatabase& backup_;
    TQLMDatabase& integrity_;
    bool settled_ = false;
    TCardHistory judged_;       // what copies are told apart by
    TCardHistory own_;          // what the backup and the records are given
    std::optional<TKept> kept_; // what this object last kept
};
