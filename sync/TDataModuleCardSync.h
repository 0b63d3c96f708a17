#pragma once

#include "dbengine/access/QLMTableProgress.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TQLMDatabase;
class TQLMTable;
class TField;
class TTable;

class ECardSyncError : public Exception {
    using Exception::Exception;
};

// What a table copy may do, a set of bits.
using TCopyOptions = uint8_t;
// Import the whole table again when the card and backup row counts differ.
constexpr TCopyOptions coReimportOnCountChange = 1;
// Copy the changed and new rows, found by primary key.
constexpr TCopyOptions coChangedRecords = 2;
// Leave the table alone while its file's CRC-32 and length are as last copied.
constexpr TCopyOptions coSkipUnchangedFile = 4;

// The card backup: copies the card's Paradox tables into one database file
// of the engine (the backup database), one backup table per card table, and
// decides per table from its structure, row counts, file CRC-32 and the copy
// options whether to copy nothing, the changed and new rows, or the whole
// table. Beside the backup lies the integrity database ("i_" + the backup's
// file name) with the file CRCs of the last copies (CRCofFiles) and the
// journal (BackupTableEdits) that announces each write into the backup
// before it is made, so that a copy cut off by a crash is repaired at the
// next start. Main thread only; lives for the whole run.
class TDataModuleCardSync : public TComponent {
public:
    explicit TDataModuleCardSync(TComponent* owner);
    ~TDataModuleCardSync() override;

    // Designed components, owned by the module.
    TQLMDatabase* QLMDatabaseBackup = nullptr;
    TQLMDatabase* QLMDatabaseIntegrity = nullptr;
    TQLMTable* QLMTableTemp = nullptr;
    TQLMTable* QLMTableFiles = nullptr; // CRCofFiles
    TQLMTable* QLMTableEdits = nullptr; // BackupTableEdits

    std::string BackupFileName;
    std::string PilotName;
    TQLMTableProgress OnCopyProgress;
    // Why the last table copy failed ("" after one that succeeded).
    std::string LastCopyError;
    // What the last recovery did with the card value named by the journal
    // ("" when it named none): kept because it reads whole, or cleared.
    std::string RecoveryNote;

    // What the last OpenOrCreateBackup found unusable and set aside ("" when
    // nothing).
    std::string BackupFileNote;

    // Points the module at the backup database `fileName` and the integrity
    // database beside it, creating each file that does not exist whole or
    // not at all, and first setting aside one that holds no database
    // (TBackupDatabaseFile).
    void OpenOrCreateBackup(const std::string& fileName);
    // Backs the card table `folder`\`paradoxName`.db up into the backup
    // table `backupName`. False when the card table does not exist or the
    // copy failed; the journal is emptied and the backup closed either way.
    bool CopyTable(const std::string& folder, const std::string& paradoxName,
                   const std::string& backupName, TCopyOptions options);
    // The "Pilot" field of the first row of the backup table Pilot, else
    // "Default". Raises when the backup has no table Pilot.
    std::string GetPilotName();
    // The first backup table "CurrentRawData" + k (k from 0 up to `highest`)
    // becomes "RawData" + k, replacing a table of that name.
    void RetireCurrentRawTable(int highest);
    // The backup table "RawData" + n becomes "CurrentRawData" + n.
    void MarkCurrentRawTable(int n);
    // Deletes the backup tables of the pilot settings that exist.
    void DropPilotSettingsTables();

    // At the start of a run: puts a backup table whose whole-table import
    // was cut off back whole under its name and checks that every backup
    // table reads whole (TBackupTableCheck). After a copy that never reached
    // its end (a journal row), or over a table that does not read whole, it
    // repairs the backup database; a damaged table that the repair could not
    // mend is dropped and its CRC forgotten, so that the backup takes it
    // again from the card. When the interrupted write was a BLOB field whose
    // value in the card's row cannot be read whole, it clears it there so
    // that the next backup does not stumble over it again. RecoveryNote says
    // what was done.
    // False when `database` is not the backup, the integrity database does
    // not exist, the repair failed (the journal stays for the next start), a
    // damaged table could be neither mended nor dropped or the card row
    // could not be restored; true when there was nothing to do.
    bool RecoverInterruptedCopy(TQLMDatabase* database);

    // The announcement made before each write into a backup table: the
    // field's position (-1 for the row's non-BLOB fields) and the backup
    // table's current record number.
    void LogBackupEdit(int fieldNo);

    static const char* const BackupDatabaseName;
    static const char* const IntegrityDatabaseName;
    static const char* const PrimaryKeyName;

private:
    struct TCopy;

    bool RunCopy();
    bool ImportWholeTable();
    bool ImportInto(const std::string& tableName, std::string& log);
    void RecreateBackupIndexes(const std::string& tableName);
    bool CheckFileChanged();
    void RecordFileCrc();
    bool CopyChangedRecords();
    void WriteBackupRecord(bool append);
    void CopyBlobFields();
    void FinishCopy() noexcept;
    std::unique_ptr<TQLMTable> NewBackupTable(const std::string& tableName);
    bool BackupTableExists(const std::string& tableName);
    using TDamagedTables = std::map<std::string, std::string>;

    void FinishInterruptedImports();
    bool OpenJournalRow();
    TDamagedTables FindDamagedTables();
    bool MendDamagedTables(const TDamagedTables& damaged);
    void ForgetFileCrc(const std::string& backupName);
    bool RepairBackup();
    bool RestoreInterruptedRecord();
    static std::string BlobDamage(const TField& field);
    static void AddNote(std::string& notes, const std::string& note);

    std::unique_ptr<TCopy> copy_;
};

// The one data module of the run, reachable from every step's work.
extern TDataModuleCardSync* DataModuleCardSync;
