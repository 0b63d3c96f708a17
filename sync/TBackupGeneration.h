#pragma once

#include <cstdint>
#include <optional>
#include <set>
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
    // cannot be read is the same file, damaged: only its counter tells.
    std::string WhyOlder() const;
    // What a copy of this card's backup carries: this card's identity, or,
    // made by an earlier version that kept the backup's identity alone, one
    // of the identities this card's backup has or had.
    struct TCardMarks {
        std::string card;
        std::set<std::string> backups;
    };
    // Whose backup a database file is, as TCardMarks tell.
    enum class TWhose { ThisCards, AnotherCards, Untold };

    // This card's marks, settled at the first call: its identity is the one
    // the last run kept, else the backup's (the integrity database was made
    // anew), else a new one (a card without a backup here, or whose backup
    // and records were both lost: no copy found elsewhere is known as its);
    // the backup identities are the backup's and the one the last run kept.
    // Call it before the backup is made anew, with the backup open.
    const TCardMarks& CardMarks();
    // Keeps the backup file's identity and counter as they are now, and the
    // card's, when they changed since they were last kept; a backup without
    // an identity (or with one that cannot be read) gets a new one first,
    // and one without this card's identity gets it. Raises when either
    // cannot be read or written.
    void Record();

    // Whose backup `database` (open, a copy of a backup, say) is: one that
    // carries a card's identity is that card's; one of an earlier version,
    // with the backup's identity alone, is this card's when `marks` know
    // that identity, and tells no card otherwise, like one without any
    // identity or whose identity cannot be read.
    static TWhose Whose(TQLMDatabase& database, const TCardMarks& marks);

    static const char* const TableName;
    // The backup's table that holds its identity and its card's.
    static const char* const IdentityTableName;

private:
    struct TIdentities {
        std::string backup; // "" when there is none
        std::string card;   // "" when an earlier version kept the backup's alone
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
    std::optional<TCardMarks> marks_; // this card's, once settled
    std::optional<TKept> kept_;       // what this object last kept
};
