#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TQLMDatabase;

// Which backup file the CRC rows of the integrity database describe, and
// which card the backup is of. Every backup file gets an identity of its
// own, a random text in its one-row table BackupIdentity, made the first
// time it is recorded (a backup made anew has none until then), and every
// commit into it moves its change counter on. Beside it the table holds the
// identity of the card, made with the card's first backup and given to
// every backup made anew for it, so that each copy of the backup (on drive
// E:, on the stick, in the archive) tells whose it is. All three, as the
// last write of a run left them, are kept beside the rows (the one row of
// the integrity database's table BackupGeneration). A backup file found with
// another identity (a copy from before the backup was made anew, put back
// over it) or with a lower counter (an earlier copy of the same backup) is
// not the file the rows describe: they say that card files are in it which
// it may hold only as they were before, so they no longer count.
class TBackupGeneration {
public:
    // On the backup and integrity database components (open or closed).
    TBackupGeneration(TQLMDatabase& backup, TQLMDatabase& integrity);

    // Why the backup file is not the one the rows describe, or older than
    // it; "" when it is neither, or when nothing was kept yet (an integrity
    // database of an earlier version, or a new one). A file whose identity
    // cannot be read counts as another one.
    std::string WhyOlder() const;
    // The identity of this card, settled at the first call: the one the
    // last run kept, else the backup's (the integrity database was made
    // anew), else a new one (a card without a backup here, or whose backup
    // and records were both lost: no copy found elsewhere is known as its).
    // Call it before the backup is made anew, with the backup open.
    const std::string& CardIdentity();
    // Keeps the backup file's identity and counter as they are now, and the
    // card's, when they changed since they were last kept; a backup without
    // an identity (or with one that cannot be read) gets a new one first,
    // and one without this card's identity gets it. Raises when either
    // cannot be read or written.
    void Record();

    // The identity of the card whose backup `database` (open, a copy of a
    // backup, say) is; "" when it has none or it cannot be read. A backup
    // of an earlier version that kept only its own identity is of the card
    // that identity was made for.
    static std::string CardIdentityOf(TQLMDatabase& database);

    static const char* const TableName;
    // The backup's table that holds its identity and its card's.
    static const char* const IdentityTableName;

private:
    struct TIdentities {
        std::string backup; // "" when there is none
        std::string card;   // the backup's own when only that is there
    };
    struct TKept {
        uint32_t counter = 0;
        TIdentities identities; // "" when an earlier version kept the counter alone
    };

    std::optional<TKept> Recorded() const;
    // The backup file's identities; "" for what it has not or cannot be read.
    static TIdentities IdentitiesOf(TQLMDatabase& database);
    // Gives the backup file these identities.
    void WriteIdentities(const TIdentities& identities);
    void Keep(const TKept& kept);

    TQLMDatabase& backup_;
    TQLMDatabase& integrity_;
    std::string card_;          // this card's, once settled
    std::optional<TKept> kept_; // what this object last kept
};
