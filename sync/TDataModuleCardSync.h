#pragma once

#include "dbengine/access/QLMTableProgress.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"
#include "sync/TRowsLeftOut.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TBackupGeneration;
struct TQLMRepairOutcome;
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
    // The last copy stopped at a commit that stands but that the medium did
    // not confirm durable (engine error 11641): what it wrote is in the
    // backup, and a power loss may still undo it.
    bool LastCopyUnconfirmed = false;
    // What the last recovery did, one line a backup table it mended or took
    // rows back for and one for the card value named by the journal (kept
    // because it reads whole, or cleared), the lines ended by "\n" but the
    // last; "" when it did nothing.
    std::string RecoveryNote;

    // Why the last recovery left the backup unfit to be passed on ("" when
    // it did not): a backup table that cannot be read, and could be neither
    // repaired nor dropped, nor the backup made anew; with the repair's and
    // each later attempt's reason; or rows its good copies hold that could
    // not be taken back (the storage failed them), or the list of tables
    // still to take them back for that could not be kept, with why.
    std::string RecoveryFailure;

    // What the last OpenOrCreateBackup found unusable and set aside, or
    // found older than the CRC rows describe ("" when nothing).
    std::string BackupFileNote;

    // Lines for the run's record while the module works: a wait for another
    // program that holds the backup file, the progress of a repair.
    std::function<void(const std::string& line)> OnLog;
    // Lines the pilot must see although the run goes on (a file set aside,
    // rows no copy holds): on the run's failure lines as well as its record.
    std::function<void(const std::string& line)> OnWarn;
    // The copies of the backup kept elsewhere, newest first, that a backup
    // which lost rows takes them back from (TBackupRestore); none when not
    // set.
    std::function<std::vector<std::string>()> OnFindCopies;
    // This machine's copy of the backup for the card's pilot (on its own
    // drive E:), whose history a card that lost both its backup and its
    // records takes for its own (TBackupGeneration::History); none when not
    // set.
    std::function<std::string()> OnFindMachineCopy;
    // How long, in all, a run waits for another program (a reader of the
    // backup) to close the backup file before its steps fail.
    std::chrono::milliseconds BusyWaitLimit{std::chrono::seconds(60)};
    // How often a repair of the backup prints how far it is.
    std::chrono::milliseconds RepairProgressInterval{std::chrono::seconds(5)};

    // Points the module at the backup database `fileName` and the integrity
    // database beside it, creating each file that does not exist whole or
    // not at all, and first setting aside one that holds no database
    // (TBackupDatabaseFile). The first time in a run, an integrity database
    // with a table that does not read whole is set aside and made anew, and
    // a backup file older than the one the CRC rows describe, or another
    // one (TBackupGeneration), has the rows forgotten, so that every card
    // table is taken again.
    void OpenOrCreateBackup(const std::string& fileName);
    // Backs the card table `folder`\`paradoxName`.db up into the backup
    // table `backupName`. False when the card table does not exist or the
    // copy failed; the journal is emptied and the backup closed either way.
    bool CopyTable(const std::string& folder, const std::string& paradoxName,
                   const std::string& backupName, TCopyOptions options);
    // The "Pilot" field of the first row of the backup table Pilot, else
    // "Default". Raises when the backup has no table Pilot.
    std::string GetPilotName();
    // Whether the backup database has the table.
    bool BackupTableExists(const std::string& tableName);
    // Why the backup must not be passed on over a good copy of it (the
    // pilot's on drive E:, the stick's, the archive's): a backup table that
    // the recovery could not mend, or whose copy in this run failed, does
    // not read whole; a work table of a table swap is left in it; a table
    // that the recovery dropped (or the repair left out, or kept without the
    // rows it could not read) was taken again neither from the card in this
    // run nor back from a good copy; rows its good copies hold could not be
    // taken back, or the list of tables still to take them back for could
    // not be kept; or the start-up check of every table did not run or end
    // in this run (it then runs here, and so does the taking back of rows
    // left to this run). "" when the backup reads whole as far as this run
    // wrote it.
    std::string WhyBackupIsNotWhole();
    // What the copy `file` of the backup holds that the backup lacks, rows
    // by table (TBackupRestore::RowsLacked), where the copy does not tell
    // that it is this card's backup (TCardHistory): to be kept before the
    // backup replaces it. None for a copy of this card's or another card's
    // backup, one that holds nothing more, or one that does not open.
    std::map<std::string, int> RowsOnlyInAnUntoldCopy(const std::string& file);
    // The first backup table "CurrentRawData" + k (k from 0 up to `highest`)
    // becomes "RawData" + k, replacing a table of that name.
    void RetireCurrentRawTable(int highest);
    // The backup table "RawData" + n becomes "CurrentRawData" + n.
    void MarkCurrentRawTable(int n);
    // Deletes the backup tables of the pilot settings that exist.
    void DropPilotSettingsTables();

    // At the start of a run: puts a backup table whose whole-table import
    // was cut off back whole under its name, and checks that every backup
    // table reads whole (TBackupTableCheck): a medium can lose pages behind
    // the file system's back after any run. After a copy that never reached
    // its end (a journal row), over a table that does not read whole, or
    // over a work table of a swap that cannot be settled, it repairs the
    // backup database, which keeps every row it can read; a damaged table
    // that the repair did not mend, or that stays unreadable because the
    // repair failed, is dropped, and each damaged table has its CRC
    // forgotten, so that the backup takes it again from the card, and a work
    // table left is dropped; one that cannot be dropped either has the
    // backup set aside and made anew, to be taken whole from the card.
    // Before the card's copies, a damaged table takes back the rows it lost
    // from every good copy of this card's backup (OnFindCopies), and a
    // backup made anew, or older than its file records describe, every table
    // of them (TBackupRestore); rows the repair could not read that no copy
    // holds are told through OnWarn. When the interrupted write was a BLOB field whose
    // value in the card's row cannot be read whole, it clears it there so
    // that the next backup does not stumble over it again. RecoveryNote says
    // what was done, RecoveryFailure why the backup stays unfit.
    // False when `database` is not the backup, the integrity database does
    // not exist, the repair failed (the journal stays for the next start), a
    // damaged table could not be mended by any of these means, the card
    // row could not be restored or the rows of the good copies could not be
    // taken back (they are taken back at the next start, or before the
    // backup is passed on); true when there was nothing to do.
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
    bool ImportInto(const std::string& tableName, std::string& log,
                    std::exception_ptr& unconfirmed);
    void RecreateBackupIndexes(const std::string& tableName);
    bool CheckFileChanged();
    void RecordFileCrc();
    bool CopyChangedRecords();
    void WriteBackupRecord(bool append);
    void CopyBlobFields();
    void FinishCopy() noexcept;
    std::unique_ptr<TQLMTable> NewBackupTable(const std::string& tableName);
    using TDamagedTables = std::map<std::string, std::string>;

    void OpenBackup();
    bool HeldByAnotherProgram() const;
    void WaitForAnotherProgram();
    void Log(const std::string& line) const;
    // Runs `work` with the backup database open (opened, and closed again,
    // when it was not).
    template <typename TWork>
    auto WithBackupOpen(TWork work);
    void CheckGeneration();
    std::string RecordGeneration() noexcept;
    void RemoveStaleCleanMark(const std::string& fileName) const noexcept;
    void ForgetDropped(const std::string& backupName);

    bool Recover();
    bool MendBackup(const TDamagedTables& damaged, bool journaled);
    void TakePendingRestores();
    void KeepPendingRestores();
    void RestoreFromCopies();
    TDamagedTables SettleInterruptedImports();
    bool OpenJournalRow();
    TDamagedTables FindDamagedTables();
    std::vector<std::string> BackupTables();
    bool MendDamagedTables(const TDamagedTables& damaged, const std::vector<std::string>& before,
                           const std::string& repairFailure, bool& madeAnew);
    bool MakeBackupAnew(const TDamagedTables& unreadable, const std::vector<std::string>& before,
                        const std::string& repairFailure);
    void ForgetFileCrc(const std::string& backupName);
    void ForgetAllFileCrcs();
    bool RepairBackup(std::string& failure);
    void NoteRowsNotKept(const TQLMRepairOutcome& outcome);
    void WarnOfRowsInNoCopy(const std::map<std::string, int>& lostTaken);
    void LogRepairProgress(double percent, const std::string& table, double tablePercent);
    bool RestoreInterruptedRecord();
    static std::string BlobDamage(const TField& field);
    static void AddNote(std::string& notes, const std::string& note);
    // A line of RecoveryNote.
    void NoteRecovery(const std::string& line);

    std::unique_ptr<TCopy> copy_;

    // The run's state of the backup file: its generation, checked at the
    // first open of the run, and whether the run made the file (anew).
    std::string checkedFile_;
    std::unique_ptr<TBackupGeneration> generation_;
    bool generationChecked_ = false;
    bool backupMade_ = false;
    // The integrity database was read whole at the run's first open.
    bool integrityChecked_ = false;
    // Every backup table was read at the start of this run.
    bool tablesChecked_ = false;
    // Tables that may not read whole: left unreadable by the recovery, or
    // whose copy failed in this run.
    std::set<std::string> suspect_;
    // Tables the recovery dropped, or the repair left out or kept without
    // the rows it could not read, that neither a copy of this run has taken
    // again from the card nor a good copy given back yet: each with what
    // became of it.
    std::map<std::string, std::string> dropped_;
    // Tables whose lost rows are to be taken back from the good copies
    // (TPendingRestores::Every: every table), once read from what an earlier
    // run left; why the last attempt did not take them all back ("" when it
    // did).
    std::set<std::string> toRestore_;
    bool pendingRead_ = false;
    std::string restoreFailure_;
    // Rows the repair could not read, by table, with where they lay, not
    // yet looked for in the good copies.
    TRowsLeftOut repairLost_;
    // The copies named in this run as not this card's.
    std::set<std::string> namedCopies_;
    std::chrono::milliseconds busyWaited_{0};
    // The repair's progress lines: when the last was printed.
    std::chrono::steady_clock::time_point repairLogged_;
};

// The one data module of the run, reachable from every step's work.
extern TDataModuleCardSync* DataModuleCardSync;
