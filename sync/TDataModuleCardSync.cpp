#include "sync/TDataModuleCardSync.h"

#include "core/Diagnostics.h"
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/app/TApplication.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"
#include "sync/CopyDatabase.h"
#include "sync/ErrorText.h"
#include "sync/TBackupDatabaseFile.h"
#include "sync/TBackupGeneration.h"
#include "sync/TBackupRestore.h"
#include "sync/TBackupTableCheck.h"
#include "sync/TBackupTableSwap.h"
#include "sync/TDataModuleCardSyncCopy.h"
#include "sync/TPendingRestores.h"

#include <cerrno>
#include <iterator>
#include <string>
#include <thread>

TDataModuleCardSync* DataModuleCardSync = nullptr;

const char* const TDataModuleCardSync::BackupDatabaseName = "QuillmereDB_1218989971";
const char* const TDataModuleCardSync::IntegrityDatabaseName = "QuillmereDB_1378717538";
const char* const TDataModuleCardSync::PrimaryKeyName = "Primary_Key";

namespace {

// The settings both databases are made and opened with.
void SetUpDatabase(TQLMDatabase& database, const char* name) {
    database.SetDatabaseName(name);
    database.SetSessionName("Default");
    database.SetExclusive(true);
    database.LockParams().SetRetryCount(10);
    database.LockParams().SetDelay(500);
    database.Options().SetMaxSessionCount(1);
    database.Options().SetPageSize(4096);
    database.Options().SetExtentPageCount(8);
    database.Options().SetRandomSearchRetryCount(10);
}

TQLMTable* NewIntegrityTable(TComponent* owner, const char* tableName) {
    auto* table = TComponent::CreateOwned<TQLMTable>(owner);
    table->SetDatabaseName(TDataModuleCardSync::IntegrityDatabaseName);
    table->SetTableName(tableName);
    return table;
}

} // namespace

void TDataModuleCardSync::AddNote(std::string& notes, const std::string& note) {
    if (!note.empty())
        notes += (notes.empty() ? "" : "; ") + note;
}

void TDataModuleCardSync::NoteRecovery(const std::string& line) {
    if (!line.empty())
        RecoveryNote += (RecoveryNote.empty() ? "" : "\n") + line;
}

TDataModuleCardSync::TDataModuleCardSync(TComponent* owner) : TComponent(owner) {
    QLMDatabaseBackup = CreateOwned<TQLMDatabase>(this);
    SetUpDatabase(*QLMDatabaseBackup, BackupDatabaseName);
    QLMDatabaseIntegrity = CreateOwned<TQLMDatabase>(this);
    SetUpDatabase(*QLMDatabaseIntegrity, IntegrityDatabaseName);

    QLMTableTemp = CreateOwned<TQLMTable>(this);
    QLMTableTemp->SetDatabaseName(BackupDatabaseName);
    QLMTableTemp->SetExclusive(true);

    QLMTableFiles = NewIntegrityTable(this, "CRCofFiles");
    TFieldDefs& files = QLMTableFiles->FieldDefs();
    files.Add("FilePath", ftFixedChar, 255);
    files.Add("FileName", ftFixedChar, 100, true);
    files.Add("CRC", ftFixedChar, 8, true);
    files.Add("StreamLength", ftLargeint);
    files.Add("CompressedFile", ftBlob);
    QLMTableFiles->IndexDefs().Add(PrimaryKeyName, "FilePath;FileName", ixPrimary | ixUnique);

    QLMTableEdits = NewIntegrityTable(this, "BackupTableEdits");
    TFieldDefs& edits = QLMTableEdits->FieldDefs();
    edits.Add("Source", ftString, 255);
    edits.Add("TableName", ftString, 100);
    edits.Add("RecordNumber", ftInteger);
    edits.Add("FieldNo", ftInteger);

    if (DataModuleCardSync == nullptr)
        DataModuleCardSync = this;
}

TDataModuleCardSync::~TDataModuleCardSync() {
    if (DataModuleCardSync == this)
        DataModuleCardSync = nullptr;
    copy_.reset();
}

void TDataModuleCardSync::OpenOrCreateBackup(const std::string& fileName) {
    BackupFileName = fileName;
    BackupFileNote.clear();
    QLMDatabaseBackup->Close();
    QLMDatabaseBackup->SetDatabaseFileName(fileName);
    if (!generation_ || checkedFile_ != fileName) {
        generation_ =
            std::make_unique<TBackupGeneration>(*QLMDatabaseBackup, *QLMDatabaseIntegrity);
        generationChecked_ = false;
        backupMade_ = false;
        integrityChecked_ = false;
        toRestore_.clear();
        pendingRead_ = false;
        checkedFile_ = fileName;
        RemoveStaleCleanMark(fileName);
    }
    const bool existed = FileExists(fileName);
    const std::string note = TBackupDatabaseFile(*QLMDatabaseBackup).Prepare();
    backupMade_ = backupMade_ || !existed || !note.empty();
    AddNote(BackupFileNote, note);
    QLMDatabaseIntegrity->Close();
    QLMDatabaseIntegrity->SetDatabaseFileName(ExtractFilePath(fileName) + "i_" +
                                              ExtractFileName(fileName));
    // Its tables are read whole once a run, before any of them is: a damaged
    // page there would otherwise fail every later run's copies. Its rows
    // are all made again, the CRC rows by comparing every card table with
    // the backup once more, which loses no row of the backup.
    TBackupDatabaseFile integrity(*QLMDatabaseIntegrity);
    const std::string integrityNote =
        integrityChecked_ ? integrity.Prepare() : integrity.PrepareReadable();
    integrityChecked_ = true;
    if (!integrityNote.empty())
        AddNote(BackupFileNote, integrityNote + ": its records of the card files are gone, every "
                                                "card table is compared with the backup again");
}

// At the run's first open of the backup, before anything writes it: a
// backup file older than the CRC rows say, another one, or one made anew,
// has them forgotten, so that no card table is skipped as already in it,
// and takes back every table its good copies hold. Raises when the rows
// cannot be forgotten.
void TDataModuleCardSync::CheckGeneration() {
    if (generationChecked_ || !generation_)
        return;
    const std::string older = backupMade_ ? std::string() : generation_->WhyOlder();
    if (backupMade_ || !older.empty()) {
        ForgetAllFileCrcs();
        toRestore_.insert(TPendingRestores::Every);
    }
    if (!older.empty())
        Log(older + ": every card table is taken again");
    // Whose copies may give rows back is settled before anything can make
    // the backup anew.
    generation_->History(OnFindMachineCopy);
    generationChecked_ = true;
}

// The backup file's identity and counter are kept as the recovery leaves
// them (a repair starts the counter anew) and as the backup is passed on;
// each is one durable commit of the integrity database, so not after every
// piece of work. A counter kept late, or not at all, is lower than the
// file's: the next start takes nothing for older than it is. Still, a
// medium that failed the record fails the step that made it; why ("" when it
// did not).
std::string TDataModuleCardSync::RecordGeneration() noexcept {
    if (!generationChecked_)
        return std::string();
    try {
        WithBackupOpen([&] {
            generation_->Record();
            // Made anew by the record, never taken from the card: one the
            // recovery dropped is back.
            ForgetDropped(TBackupGeneration::IdentityTableName);
        });
    } catch (const std::exception& e) {
        return std::string("the backup's identity and change counter could not be kept durably: ") +
               ErrorText(e);
    }
    return std::string();
}

// Earlier versions marked a backup whose last run ended well with a file
// beside it, "<backup>.clean"; every start now reads every table instead.
void TDataModuleCardSync::RemoveStaleCleanMark(const std::string& fileName) const noexcept {
    try {
        const std::string mark = fileName + ".clean";
        if (FileExists(mark))
            DeleteFile(mark);
    } catch (const std::exception&) {
        // It only takes room.
    }
}

void TDataModuleCardSync::Log(const std::string& line) const {
    if (OnLog)
        OnLog(line);
}

// Whether the backup file is there but held by another program, so that
// this one cannot have it to itself.
bool TDataModuleCardSync::HeldByAnotherProgram() const {
    try {
        TFileStream probe(QLMDatabaseBackup->DatabaseFileName(), fmOpenRead | fmShareExclusive);
        return false;
    } catch (const EOSError& e) {
        return e.ErrorCode() == EBUSY;
    } catch (const std::exception&) {
        return false;
    }
}

// A reader of the backup (a query tool looking into it) keeps the run from
// having the file to itself: the run waits for it, up to its limit in all,
// and then its steps fail saying why.
void TDataModuleCardSync::WaitForAnotherProgram() {
    using namespace std::chrono;
    const std::string file = QLMDatabaseBackup->DatabaseFileName();
    if (busyWaited_ >= BusyWaitLimit)
        throw ECardSyncError("the backup file is open in another program: " + file + " (waited " +
                             std::to_string(duration_cast<seconds>(busyWaited_).count()) +
                             " s for it to be closed)");
    const milliseconds left = BusyWaitLimit - busyWaited_;
    Log("the backup file " + file + " is open in another program: waiting up to " +
        std::to_string((left.count() + 999) / 1000) + " s for it to be closed");
    const auto start = steady_clock::now();
    while (steady_clock::now() - start < left && HeldByAnotherProgram()) {
        if (Application != nullptr)
            Application->ProcessMessages();
        std::this_thread::sleep_for(milliseconds(50));
    }
    busyWaited_ += duration_cast<milliseconds>(steady_clock::now() - start);
    if (busyWaited_ < BusyWaitLimit)
        Log("the backup file " + file + " is closed: the run goes on");
}

void TDataModuleCardSync::OpenBackup() {
    for (;;) {
        try {
            QLMDatabaseBackup->Open();
            break;
        } catch (const std::exception&) {
            if (!HeldByAnotherProgram())
                throw;
        }
        WaitForAnotherProgram();
    }
    try {
        CheckGeneration();
    } catch (...) {
        QLMDatabaseBackup->Close();
        throw;
    }
}

bool TDataModuleCardSync::BackupTableExists(const std::string& tableName) {
    return WithBackupOpen([&] { return QLMDatabaseBackup->TableExists(tableName); });
}

std::string TDataModuleCardSync::GetPilotName() {
    return WithBackupOpen([&] {
        std::unique_ptr<TQLMTable> pilot = NewBackupTable("Pilot");
        pilot->Open();
        PilotName = pilot->IsEmpty() ? "Default" : pilot->FieldByName("Pilot").AsString();
        pilot->Close();
        return PilotName;
    });
}

void TDataModuleCardSync::RetireCurrentRawTable(int highest) {
    WithBackupOpen([&] {
        for (int k = 0; k <= highest; ++k) {
            const std::string current = "CurrentRawData" + std::to_string(k);
            if (!BackupTableExists(current))
                continue;
            const std::string finished = "RawData" + std::to_string(k);
            if (BackupTableExists(finished))
                NewBackupTable(finished)->DeleteTable();
            NewBackupTable(current)->RenameTable(finished);
            return;
        }
    });
}

void TDataModuleCardSync::MarkCurrentRawTable(int n) {
    WithBackupOpen([&] {
        const std::string finished = "RawData" + std::to_string(n);
        if (BackupTableExists(finished))
            NewBackupTable(finished)->RenameTable("CurrentRawData" + std::to_string(n));
    });
}

void TDataModuleCardSync::DropPilotSettingsTables() {
    WithBackupOpen([&] {
        for (const char* name : {"Applic", "NumData", "LongData", "TimeData"}) {
            if (BackupTableExists(name))
                NewBackupTable(name)->DeleteTable();
            // Never taken from the card: one the recovery dropped is gone as meant.
            ForgetDropped(name);
        }
    });
}

// The table no longer counts as one the recovery dropped: a copy took it
// from the card, a good copy gave it back, or it is one never taken from
// the card. A live raw store's table goes by two names, either of which
// settles it.
void TDataModuleCardSync::ForgetDropped(const std::string& backupName) {
    for (auto it = dropped_.begin(); it != dropped_.end();)
        it = TBackupRestore::SameCardTable(it->first, backupName) ? dropped_.erase(it)
                                                                  : std::next(it);
}

std::string TDataModuleCardSync::WhyBackupIsNotWhole() {
    std::string why;
    try {
        WithBackupOpen([&] {
            // A run whose recovery did not run or end has not read its tables yet.
            if (!tablesChecked_) {
                for (const auto& [table, damage] : FindDamagedTables())
                    suspect_.insert(table);
                tablesChecked_ = true;
            }
            TBackupTableCheck check(*QLMDatabaseBackup);
            for (const std::string& table : suspect_) {
                if (!QLMDatabaseBackup->TableExists(table))
                    continue;
                const std::string damage = check.Damage(table);
                if (!damage.empty())
                    AddNote(why, "its table " + table + " cannot be read (" + damage + ")");
            }
            for (const std::string& table : BackupTables())
                if (TBackupTableSwap::IsWorkTable(table))
                    AddNote(why,
                            "it holds the table " + table + " of a table swap that did not end");
            // Rows left to this run to take back, when its recovery did not.
            TakePendingRestores();
            RestoreFromCopies();
            AddNote(why, RecordGeneration());
        });
    } catch (const std::exception& e) {
        return std::string("whether it reads whole cannot be told: ") + ErrorText(e);
    }
    AddNote(why, restoreFailure_);
    for (const auto& [table, what] : dropped_)
        AddNote(why, "its table " + table + " could not be read and " + what +
                         ", and this run did not take it again from the card");
    return why;
}

std::map<std::string, int> TDataModuleCardSync::RowsOnlyInAnUntoldCopy(const std::string& file) {
    if (!generation_ || !FileExists(file))
        return {};
    return WithBackupOpen([&] {
        const std::unique_ptr<TQLMDatabase> copy = CopyDatabase(file, "PassedOverCopy");
        try {
            copy->Open();
        } catch (const std::exception&) {
            // Nothing of it can be read: nothing of it is lost.
            return std::map<std::string, int>();
        }
        if (generation_->History().Whose(TBackupGeneration::CarriedBy(*copy)) !=
            TCardHistory::TWhose::Untold)
            return std::map<std::string, int>();
        return TBackupRestore::RowsLacked(*QLMDatabaseBackup, *copy);
    });
}
