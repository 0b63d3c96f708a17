#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TQLMDatabase;

// Which backup file the CRC rows of the integrity database describe. Every
// commit into the backup file moves its change counter on; the counter as
// the last write of a run left it is kept beside the rows (the one row of
// the integrity database's table BackupGeneration). A backup file found with
// a lower counter is an earlier copy put back over the backup (the pilot's
// copy, or an archive): the rows say that card files are in it which it may
// hold only as they were before, so they no longer count. A backup made
// anew starts its counter again, and its rows are forgotten with it.
class TBackupGeneration {
public:
    // On the backup and integrity database components (open or closed).
    TBackupGeneration(TQLMDatabase& backup, TQLMDatabase& integrity);

    // Why the backup file is older than the one the rows describe; "" when
    // it is not, or when no counter was kept yet (an integrity database of
    // an earlier version, or a new one).
    std::string WhyOlder() const;
    // Keeps the backup file's counter as it is now, when it moved since it
    // was last kept. Raises when it cannot be read or written.
    void Record();

    static const char* const TableName;

private:
    std::optional<uint32_t> Recorded() const;

    TQLMDatabase& backup_;
    TQLMDatabase& integrity_;
    std::optional<uint32_t> kept_; // the counter this object last kept
};
