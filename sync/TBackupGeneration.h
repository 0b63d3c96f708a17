#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TQLMDatabase;

// Which backup file the CRC rows of the integrity database describe. Every
// backup file gets an identity of its own, a random text in its one-row
// table BackupIdentity, made the first time it is recorded (a backup made
// anew has none until then), and every commit into it moves its change
// counter on. Both, as the last write of a run left them, are kept beside
// the rows (the one row of the integrity database's table BackupGeneration).
// A backup file found with another identity (a copy from before the backup
// was made anew, put back over it) or with a lower counter (an earlier copy
// of the same backup) is not the file the rows describe: they say that card
// files are in it which it may hold only as they were before, so they no
// longer count.
class TBackupGeneration {
public:
    // On the backup and integrity database components (open or closed).
    TBackupGeneration(TQLMDatabase& backup, TQLMDatabase& integrity);

    // Why the backup file is not the one the rows describe, or older than
    // it; "" when it is neither, or when nothing was kept yet (an integrity
    // database of an earlier version, or a new one). A file whose identity
    // cannot be read counts as another one.
    std::string WhyOlder() const;
    // Keeps the backup file's identity and counter as they are now, when
    // they changed since they were last kept; a backup without an identity
    // (or with one that cannot be read) gets a new one first. Raises when
    // either cannot be read or written.
    void Record();

    static const char* const TableName;
    // The backup's table that holds its identity.
    static const char* const IdentityTableName;

private:
    struct TKept {
        uint32_t counter = 0;
        std::string identity; // "" when an earlier version kept the counter alone
    };

    std::optional<TKept> Recorded() const;
    // The backup file's identity; "" when it has none or it cannot be read.
    std::string Identity() const;
    // Gives the backup file a new identity; the identity.
    std::string MakeIdentity();

    TQLMDatabase& backup_;
    TQLMDatabase& integrity_;
    std::optional<TKept> kept_; // what this object last kept
};
