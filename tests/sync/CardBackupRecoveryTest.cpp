// The recovery of a backup copy that never reached its end: from a journal row
// left behind, and from real crashes of a copy cut off after each journal write.
#include "core/FileUtils.h"
#include "tests/sync/CardBackupCut.h"
#include "tests/sync/CardBackupTables.h"
#include "tests/sync/TFileFaults.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace cardtest;

namespace {

const char* const kCust = "d:\\kestrix\\cust";
const char* const kBackupFile = "d:\\KestCardBackup.adb";
constexpr int kLogo = 2; // the BLOB field's position
// With the file test: a copy cut off must not leave the card file counted as
// backed up, or the next run would skip the rows the copy never wrote.
constexpr TCopyOptions kOptions = coChangedRecords | coSkipUnchangedFile;

Strings CardRows() {
    auto card = CardTable(kCust, "Custs");
    return Rows(*card);
}

std::unique_ptr<TQLMTable> Journal() {
    return BackupTable("BackupTableEdits", TDataModuleCardSync::IntegrityDatabaseName);
}

// Leaves the journal row a copy cut off at that write would have left.
void LeaveJournalRow(const std::string& source, int recordNumber, int fieldNo) {
    auto journal = Journal();
    journal->FieldDefs().Add("Source", ftString, 255);
    journal->FieldDefs().Add("TableName", ftString, 100);
    journal->FieldDefs().Add("RecordNumber", ftInteger);
    journal->FieldDefs().Add("FieldNo", ftInteger);
    journal->CreateTable();
    AppendRows(*journal, {{source, "Custs", recordNumber, fieldNo}});
}

const std::vector<Row> kCard = {{1, "Alder", "a"}, {2, "Birch", "b"}, {3, "Cedar", "c"}};
// Long enough for a block run of its own in the card's .MB file, which
// DamageLongBlob can spoil without touching the short values.
const std::string kLongLogo(3000, 'L');

// Spoils the block run of the one long value in the card table's .MB file:
// its block no longer says what it holds, so the value cannot be read.
void DamageLongBlob(const TSandboxMachine& machine, const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(machine.Native(folder))) {
        std::string extension = entry.path().extension().string();
        if (extension != ".MB" && extension != ".mb")
            continue;
        std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
        constexpr std::streamoff kBlock = 4096;
        for (std::streamoff offset = kBlock;; offset += kBlock) {
            file.seekg(offset);
            const int type = file.get();
            if (type == EOF)
                break;
            if (type == 2) {
                file.seekp(offset);
                file.put('\x7F');
            }
        }
    }
}

class CardBackupRecoveryTest : public ::testing::Test {
protected:
    CardBackupRecoveryTest() {
        StartEngine();
        machine_.MakeFolder("D/kestrix/cust");
        machine_.MakeFolder("C/TEMP"); // the engine's temporary files
    }

    TSandboxMachine machine_{"CDEF"};
};

} // namespace

TEST_F(CardBackupRecoveryTest, AJournalRowLeftBehindIsRecoveredOnce) {
    struct TCase {
        const char* what;
        const char* source;
        int recordNumber;
        int fieldNo;
        bool damaged; // the card's value of row 2 cannot be read
        bool result;
        Strings card;
        const char* note; // how RecoveryNote begins
    };
    const char* const custs = "d:\\kestrix\\cust\\Custs.db";
    const Strings untouched = {"1|Alder|a", "2|Birch|b", "3|Cedar|c"};
    const TCase cases[] = {
        {"the row's other fields", custs, 2, -1, false, false, untouched, ""},
        // A value that reads whole stays: the cut was not its fault.
        {"a BLOB field", custs, 2, kLogo, false, true, untouched, "card value kept"},
        {"a BLOB field that cannot be read",
         custs,
         2,
         kLogo,
         true,
         true,
         {"1|Alder|a", "2|Birch|", "3|Cedar|c"},
         "card value cleared"},
        {"a card file that is gone", "d:\\kestrix\\cust\\Gone.db", 2, kLogo, false, true, untouched,
         ""},
        {"a record past the end", custs, 9, kLogo, false, false, untouched, ""},
    };
    for (const TCase& c : cases) {
        TSandboxMachine machine("CDEF");
        machine.MakeFolder("D/kestrix/cust");
        machine.MakeFolder("C/TEMP"); // the engine's temporary files
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        std::vector<Row> card = kCard;
        if (c.damaged)
            card[1][2] = kLongLogo;
        // Stored out of key order: the journal counts records in key order.
        MakeCustomers(kCust, card, {kCard[2], kCard[0], kCard[1]});
        if (c.damaged)
            DamageLongBlob(machine, "D/kestrix/cust");
        LeaveJournalRow(c.source, c.recordNumber, c.fieldNo);

        EXPECT_EQ(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup), c.result) << c.what;

        EXPECT_EQ(CardRows(), c.card) << c.what;
        EXPECT_EQ(sync.RecoveryNote.rfind(c.note, 0), 0u) << c.what << ": " << sync.RecoveryNote;
        EXPECT_EQ(sync.RecoveryNote.empty(), *c.note == '\0') << c.what;
        EXPECT_EQ(BackupRows("Custs"), untouched) << c.what;
        EXPECT_TRUE(Rows(*Journal()).empty()) << c.what;
        // Done once: a second start finds nothing to do.
        EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup)) << c.what;
    }
}

TEST_F(CardBackupRecoveryTest, NothingIsDoneWithoutTheBackupOrTheIntegrityDatabase) {
    TDataModuleCardSync sync(nullptr);
    sync.OpenOrCreateBackup(kBackupFile);
    EXPECT_FALSE(sync.RecoverInterruptedCopy(sync.QLMDatabaseIntegrity));
    // No journal table yet: nothing to recover.
    EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup));
    std::filesystem::remove(machine_.Native("D/i_KestCardBackup.adb"));
    EXPECT_FALSE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup));
}

TEST_F(CardBackupRecoveryTest, ACopyCutOffAfterAnyJournalWriteIsRecoveredAndCompletedNextTime) {
    const std::vector<Row> card = {
        {1, "Alder", "a"}, {2, "Birch", "b"}, {3, "Cedar", "c"}, {4, "Dogwood", "d"}};
    const std::vector<Row> backup = {{1, "Alder", "a"}, {2, "Beech", "old"}};
    int cutAt = 1;
    for (;; ++cutAt) {
        TSandboxMachine machine("CDEF");
        machine.MakeFolder("D/kestrix/cust");
        machine.MakeFolder("C/TEMP"); // the engine's temporary files
        {
            TDataModuleCardSync sync(nullptr);
            sync.OpenOrCreateBackup(kBackupFile);
            MakeCustomers(kCust, card, backup);
        }
        if (!RunCutChild(machine, "custs", {"journal", cutAt}))
            break; // the copy makes fewer writes than that
        // Writes 2, 4, ... announce the BLOB field of rows 2, 3, 4.
        const bool blob = cutAt % 2 == 0;

        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        EXPECT_EQ(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup), blob) << cutAt;
        EXPECT_TRUE(Rows(*Journal()).empty()) << cutAt;
        // The values read whole: the card keeps every one of them.
        const Strings expected = {"1|Alder|a", "2|Birch|b", "3|Cedar|c", "4|Dogwood|d"};
        EXPECT_EQ(CardRows(), expected) << cutAt;

        ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", kOptions))
            << cutAt << ": " << sync.LastCopyError;
        // Every row is there with the card's values, also the BLOB whose
        // write was cut off.
        EXPECT_EQ(BackupRows("Custs"), expected) << cutAt;
    }
    // Two writes for each of the three rows written: all six were cut.
    EXPECT_EQ(cutAt, 7);
}

TEST_F(CardBackupRecoveryTest, AnUnreadableCardValueWhoseCopyWasCutOffIsCleared) {
    // Row 3 holds the damaged value; journal write 4 announces its BLOB.
    std::vector<Row> card = {
        {1, "Alder", "a"}, {2, "Birch", "b"}, {3, "Cedar", kLongLogo}, {4, "Dogwood", "d"}};
    {
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        MakeCustomers(kCust, card, {{1, "Alder", "a"}, {2, "Beech", "old"}});
    }
    DamageLongBlob(machine_, "D/kestrix/cust");
    ASSERT_TRUE(RunCutChild(machine_, "custs", {"journal", 4}));

    TDataModuleCardSync sync(nullptr);
    sync.OpenOrCreateBackup(kBackupFile);
    EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup));
    EXPECT_EQ(sync.RecoveryNote.rfind("card value cleared", 0), 0u) << sync.RecoveryNote;
    const Strings expected = {"1|Alder|a", "2|Birch|b", "3|Cedar|", "4|Dogwood|d"};
    EXPECT_EQ(CardRows(), expected);
    ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", kOptions)) << sync.LastCopyError;
    EXPECT_EQ(BackupRows("Custs"), expected);
}

// A write that failed part way without a crash leaves no journal row, only a
// table that no longer reads whole: the next start finds it, mends the
// backup, and the copy after it takes the table again from the card.
TEST_F(CardBackupRecoveryTest, ATableThatNoLongerReadsWholeIsTakenAgainFromTheCard) {
    struct TCase {
        const char* what;
        TCopyOptions options;
        bool zeros;
    };
    const TCase cases[] = {
        {"a page of rows never written, changed rows copied", coChangedRecords, true},
        {"a page of rows holding another page, with the file test", kOptions, false},
    };
    std::vector<Row> card;
    for (int id = 1; id <= 400; ++id)
        card.push_back({id, "Customer " + std::to_string(id), "logo " + std::to_string(id)});
    for (const TCase& c : cases) {
        TSandboxMachine machine("CDEF");
        machine.MakeFolder("D/kestrix/cust");
        machine.MakeFolder("C/TEMP"); // the engine's temporary files
        MakeCardTable(kCust, "Custs", {{"ID", ftInteger}, {"Name", ftString, 60}, {"Logo", ftBlob}},
                      "ID");
        AppendRows(*CardTable(kCust, "Custs"), card);
        {
            TDataModuleCardSync sync(nullptr);
            sync.OpenOrCreateBackup(kBackupFile);
            ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", c.options)) << sync.LastCopyError;
        }
        DamageRowPage(machine, "Customer 200", c.zeros);
        EXPECT_THROW(BackupRows("Custs"), std::exception) << c.what;

        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup)) << c.what;
        EXPECT_EQ(sync.RecoveryNote.rfind("backup table Custs could not be read", 0), 0u)
            << c.what << ": " << sync.RecoveryNote;
        ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", c.options))
            << c.what << ": " << sync.LastCopyError;
        EXPECT_EQ(BackupRows("Custs"), CardRows()) << c.what;
        // Mended once: the next start finds nothing to do.
        EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup)) << c.what;
        EXPECT_EQ(sync.RecoveryNote, "") << c.what;
    }
}

// The repair of a large backup takes long: the run's record shows that it
// goes on and how far it is.
TEST_F(CardBackupRecoveryTest, ARepairOfTheBackupSaysHowFarItIs) {
    MakeCardTable(kCust, "Custs", {{"ID", ftInteger}, {"Name", ftString, 60}, {"Logo", ftBlob}},
                  "ID");
    std::vector<Row> card;
    for (int id = 1; id <= 400; ++id)
        card.push_back({id, "Customer " + std::to_string(id), "logo"});
    AppendRows(*CardTable(kCust, "Custs"), card);
    {
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", kOptions)) << sync.LastCopyError;
    }
    DamageRowPage(machine_, "Customer 200", true);

    TDataModuleCardSync sync(nullptr);
    Strings lines;
    sync.OnLog = [&lines](const std::string& line) { lines.push_back(line); };
    sync.RepairProgressInterval = std::chrono::milliseconds(0);
    sync.OpenOrCreateBackup(kBackupFile);
    EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup)) << sync.RecoveryNote;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "repairing the backup d:\\KestCardBackup.adb");
    EXPECT_EQ(lines.back(), "the backup is repaired");
    int progress = 0;
    std::string last;
    for (const std::string& line : lines) {
        if (line.rfind("repairing the backup: ", 0) == 0 && line.find(" %") != line.npos) {
            ++progress;
            last = line;
        }
    }
    EXPECT_GT(progress, 0) << ::testing::PrintToString(lines);
    // Once every table is done, the line names none.
    EXPECT_EQ(last, "repairing the backup: 100 %") << ::testing::PrintToString(lines);
}

namespace {

const char* const kJob = "d:\\kestrix\\job";
const char* const kPilotCopy = "e:\\Default\\KestCardBackup.adb";

std::string Picture(int id) {
    return std::string(100 * 1000, static_cast<char>('a' + id % 26)) + std::to_string(id);
}

std::vector<Row> Tasks(int first, int last) {
    std::vector<Row> rows;
    for (int id = first; id <= last; ++id)
        rows.push_back({id, "Task " + std::to_string(id), Picture(id)});
    return rows;
}

// The backup's tasks, each "ID|name|picture as it was made" or "…|picture
// changed".
Strings BackupTasks() {
    auto table = BackupTable("Tasks");
    table->Open();
    table->SetIndexName(TDataModuleCardSync::PrimaryKeyName);
    Strings rows;
    for (table->First(); !table->Eof(); table->Next()) {
        const int id = table->FieldByName("ID").AsInteger();
        rows.push_back(
            std::to_string(id) + "|" + table->FieldByName("Name").AsString() + "|" +
            (table->FieldByName("Picture").AsString() == Picture(id) ? "as made" : "changed"));
    }
    return rows;
}

Strings ExpectedTasks(int first, int last) {
    Strings rows;
    for (int id = first; id <= last; ++id)
        rows.push_back(std::to_string(id) + "|Task " + std::to_string(id) + "|as made");
    return rows;
}

// The card's job with tasks `first` to `last`, backed up once, and the backup
// copied to the pilot's folder on E: as a run passes it on.
void BackUpTasksAndCopy(TSandboxMachine& machine, int first, int last) {
    machine.MakeFolder("D/kestrix/job");
    machine.MakeFolder("E/Default");
    machine.MakeFolder("C/TEMP"); // the engine's temporary files
    MakeCardTable(kJob, "tasks", {{"ID", ftInteger}, {"Name", ftString, 60}, {"Picture", ftBlob}},
                  "ID");
    AppendRows(*CardTable(kJob, "tasks"), Tasks(first, last));
    {
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        ASSERT_TRUE(sync.CopyTable(kJob, "tasks", "Tasks", coChangedRecords)) << sync.LastCopyError;
        // With the identities the copy is known by.
        ASSERT_EQ(sync.WhyBackupIsNotWhole(), "");
    }
    std::string reason;
    ASSERT_TRUE(CopyFileWhole(kBackupFile, kPilotCopy, reason)) << reason;
}

} // namespace

// The backup holds tasks that the card no longer has (their job data was
// replaced from a stick). A backup that lost some of them, or all, takes them
// back from the newest good copy of it before the card's copy adds the
// card's new tasks: none is lost.
TEST_F(CardBackupRecoveryTest, RowsOnlyTheBackupHoldsComeBackFromItsGoodCopy) {
    struct TCase {
        const char* what;
        std::function<void(const TSandboxMachine&)> damage;
        const char* says; // in RecoveryNote
    };
    const TCase cases[] = {
        {"a page of a task picture lost",
         [](const TSandboxMachine& m) { LoseBlobPage(m, "Task 20"); },
         "backup table Tasks: 1 row taken back from e:\\Default\\KestCardBackup.adb"},
        {"the backup's head overwritten",
         [](const TSandboxMachine& m) {
             std::fstream out(m.Native("D/KestCardBackup.adb"),
                              std::ios::in | std::ios::out | std::ios::binary);
             out.write(std::string(4096, 'x').data(), 4096);
         },
         "backup table Tasks: 40 rows taken back as a whole table from "
         "e:\\Default\\KestCardBackup.adb"},
    };
    for (const TCase& c : cases) {
        TSandboxMachine machine("CDEF");
        ASSERT_NO_FATAL_FAILURE(BackUpTasksAndCopy(machine, 1, 40));
        // New job data: five other tasks.
        std::filesystem::remove_all(machine.Native("D/kestrix/job"));
        machine.MakeFolder("D/kestrix/job");
        MakeCardTable(kJob, "tasks",
                      {{"ID", ftInteger}, {"Name", ftString, 60}, {"Picture", ftBlob}}, "ID");
        AppendRows(*CardTable(kJob, "tasks"), Tasks(41, 45));
        c.damage(machine);

        TDataModuleCardSync sync(nullptr);
        sync.OnFindCopies = [] { return Strings{kPilotCopy}; };
        sync.OpenOrCreateBackup(kBackupFile);
        EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup)) << c.what;
        EXPECT_NE(sync.RecoveryNote.find(c.says), std::string::npos)
            << c.what << ": " << sync.RecoveryNote;
        EXPECT_EQ(sync.RecoveryFailure, "") << c.what;
        ASSERT_TRUE(sync.CopyTable(kJob, "tasks", "Tasks", coChangedRecords))
            << c.what << ": " << sync.LastCopyError;
        EXPECT_EQ(BackupTasks(), ExpectedTasks(1, 45)) << c.what;
        EXPECT_EQ(sync.WhyBackupIsNotWhole(), "") << c.what;
    }
}

// Taking the rows back meets a medium that fails its writes: the recovery
// fails, saying so, and the next start takes them back.
TEST_F(CardBackupRecoveryTest, RowsNotTakenBackFailTheRecoveryAndComeBackAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(BackUpTasksAndCopy(machine_, 1, 3));
    std::fstream(machine_.Native("D/KestCardBackup.adb"),
                 std::ios::in | std::ios::out | std::ios::binary)
        .write(std::string(4096, 'x').data(), 4096);
    {
        TFileFaults faults;
        TDataModuleCardSync sync(nullptr);
        // The medium turns read-only as the copies are found.
        sync.OnFindCopies = [&] {
            faults.Arm(machine_.Native("D/KestCardBackup.adb"), TFileFaults::TKind::WriteProtected);
            return Strings{kPilotCopy};
        };
        sync.OpenOrCreateBackup(kBackupFile);
        EXPECT_FALSE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup));
        EXPECT_EQ(sync.RecoveryFailure.rfind("rows of its good copies not taken back: ", 0), 0u)
            << sync.RecoveryFailure;
    }
    TDataModuleCardSync sync(nullptr);
    sync.OnFindCopies = [] { return Strings{kPilotCopy}; };
    sync.OpenOrCreateBackup(kBackupFile);
    EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup)) << sync.RecoveryFailure;
    EXPECT_EQ(BackupTasks(), ExpectedTasks(1, 3));
}

// The repair keeps what it can read, and the record says how much; the rows
// it could not read come back from the good copies of this card's backup
// only, and those that no such copy holds are said with their table and
// count.
TEST_F(CardBackupRecoveryTest, RowsTheRepairCouldNotReadComeOnlyFromThisCardsCopies) {
    struct TCase {
        const char* what;
        const char* copy;    // the one copy there is; none when null
        const char* notUsed; // how the record names it when it is not used
        bool back;           // every row is back
        // The backup and the integrity file were made by the version before
        // this one (identities, no marks), as the copy.
        bool updated = false;
    };
    const char* const thisCards = "e:\\Default\\KestCardBackup.adb";
    const char* const noCards = "e:\\Old\\KestCardBackup.adb";
    const char* const otherCards = "d:\\Other\\KestCardBackup.adb";
    // Made by an earlier version, which kept the backup's identity alone.
    const char* const earlier = "e:\\Earlier\\KestCardBackup.adb";
    const char* const earlierOther = "e:\\Other\\KestCardBackup.adb";
    // Made by the version before this one: the backup's and the card's
    // identities, without marks.
    const char* const before = "e:\\Before\\KestCardBackup.adb";
    const char* const beforeOther = "e:\\BeforeOther\\KestCardBackup.adb";
    const char* const untold = ": it does not tell that it is this card's backup";
    const char* const another = ": it is another card's backup";
    const TCase cases[] = {
        {"a copy of this card's backup", thisCards, nullptr, true},
        {"no copy", nullptr, nullptr, false},
        {"a copy of another card's backup", otherCards, another, false},
        {"a copy made before the backup had an identity", noCards, untold, false},
        {"an earlier version's copy of this backup", earlier, nullptr, true},
        {"an earlier version's copy of another backup", earlierOther, untold, false},
        {"the last version's copy of this card's backup", before, nullptr, true},
        {"the last version's copy of another card's backup", beforeOther, another, false},
        {"the last version's backup, records and copy", before, nullptr, true, true},
    };
    std::vector<Row> card;
    for (int id = 1; id <= 400; ++id)
        card.push_back({id, "Customer " + std::to_string(id), "logo"});
    for (const TCase& c : cases) {
        TSandboxMachine machine("CDEF");
        machine.MakeFolder("D/kestrix/cust");
        machine.MakeFolder("C/TEMP"); // the engine's temporary files
        for (const char* folder :
             {"D/Other", "E/Default", "E/Old", "E/Earlier", "E/Other", "E/Before", "E/BeforeOther"})
            machine.MakeFolder(folder);
        MakeCardTable(kCust, "Custs", {{"ID", ftInteger}, {"Name", ftString, 60}, {"Logo", ftBlob}},
                      "ID");
        AppendRows(*CardTable(kCust, "Custs"), card);
        std::string reason;
        for (const char* backup : {otherCards, kBackupFile}) {
            TDataModuleCardSync sync(nullptr);
            sync.OpenOrCreateBackup(backup);
            ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", kOptions)) << sync.LastCopyError;
            if (std::string(backup) == kBackupFile) {
                ASSERT_TRUE(CopyFileWhole(kBackupFile, noCards, reason)) << reason;
            }
            ASSERT_EQ(sync.WhyBackupIsNotWhole(), "");
        }
        const std::vector<std::string> identities = {"Identity", "CardIdentity"};
        if (c.updated) {
            LeaveEarlierLayout(kBackupFile, "BackupIdentity", identities);
            LeaveEarlierLayout("d:\\i_KestCardBackup.adb", "BackupGeneration",
                               {"ChangeCounter", "Identity", "CardIdentity"});
        }
        for (const char* copy : {thisCards, earlier, earlierOther, before, beforeOther})
            ASSERT_TRUE(CopyFileWhole(kBackupFile, copy, reason)) << reason;
        LeaveEarlierLayout(earlier, "BackupIdentity", {"Identity"});
        LeaveEarlierLayout(earlierOther, "BackupIdentity", {"Identity"},
                           {{"Identity", std::string(32, 'A')}});
        LeaveEarlierLayout(before, "BackupIdentity", identities);
        LeaveEarlierLayout(beforeOther, "BackupIdentity", identities,
                           {{"CardIdentity", std::string(32, 'B')}});
        DamageRowPage(machine, "Customer 200", true);

        TDataModuleCardSync sync(nullptr);
        Strings lines;
        Strings warnings;
        sync.OnLog = [&lines](const std::string& line) { lines.push_back(line); };
        sync.OnWarn = [&warnings](const std::string& line) { warnings.push_back(line); };
        sync.OnFindCopies = [&c] { return c.copy ? Strings{c.copy} : Strings(); };
        sync.OpenOrCreateBackup(kBackupFile);
        EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup)) << c.what;
        // "the repair kept K of 400 rows of the backup table Custs, …"
        int kept = -1;
        for (const std::string& line : lines)
            if (line.rfind("the repair kept ", 0) == 0 &&
                line.find(" of 400 rows of the backup table Custs, the others cannot be read") !=
                    std::string::npos)
                kept = std::stoi(line.substr(std::strlen("the repair kept ")));
        ASSERT_GT(kept, 0) << c.what << ": " << ::testing::PrintToString(lines);
        ASSERT_LT(kept, 400) << c.what;
        EXPECT_EQ(BackupRows("Custs").size(), c.back ? 400u : static_cast<size_t>(kept)) << c.what;
        const Strings said =
            c.back ? Strings()
                   : Strings{"backup table Custs: " + std::to_string(400 - kept) +
                             " rows that the repair could not read are in no good copy of the "
                             "backup: only the card can give them back"};
        EXPECT_EQ(warnings, said) << c.what;
        if (c.notUsed) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(),
                                 "no row is taken back from " + std::string(c.copy) + c.notUsed),
                      1)
                << c.what << ": " << ::testing::PrintToString(lines);
        }
    }
}

// A good copy may give back rows the backup lacks for other reasons than
// the repair: only rows from where the repair lost rows count as given back,
// so the rows it lost that the copy lacks are still said to be in no copy.
TEST_F(CardBackupRecoveryTest, OnlyRowsFromWhereTheRepairLostRowsCountAsTakenBack) {
    const char* const copy = "e:\\Default\\KestCardBackup.adb";
    machine_.MakeFolder("E/Default");
    std::vector<Row> card;
    for (int id = 1; id <= 400; ++id)
        card.push_back({id, "Customer " + std::to_string(id), "logo"});
    MakeCardTable(kCust, "Custs", {{"ID", ftInteger}, {"Name", ftString, 60}, {"Logo", ftBlob}},
                  "ID");
    AppendRows(*CardTable(kCust, "Custs"), card);
    {
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", kOptions)) << sync.LastCopyError;
        ASSERT_EQ(sync.WhyBackupIsNotWhole(), "");
    }
    std::string reason;
    ASSERT_TRUE(CopyFileWhole(kBackupFile, copy, reason)) << reason;
    const auto id = [](TDataSet& row) { return row.FieldByName("ID").AsInteger(); };
    // The copy lacks the rows around the page the backup loses; the backup
    // lacks ten rows that the copy still has, at its end.
    DeleteRowsOf(copy, "Custs", [&](TDataSet& row) { return id(row) >= 150 && id(row) <= 250; });
    DeleteRowsOf(kBackupFile, "Custs", [&](TDataSet& row) { return id(row) > 390; });
    DamageRowPage(machine_, "Customer 200", true);

    TDataModuleCardSync sync(nullptr);
    Strings lines;
    Strings warnings;
    sync.OnLog = [&lines](const std::string& line) { lines.push_back(line); };
    sync.OnWarn = [&warnings](const std::string& line) { warnings.push_back(line); };
    sync.OnFindCopies = [copy] { return Strings{copy}; };
    sync.OpenOrCreateBackup(kBackupFile);
    EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup)) << sync.RecoveryFailure;
    int kept = -1;
    for (const std::string& line : lines)
        if (line.rfind("the repair kept ", 0) == 0 &&
            line.find(" of 390 rows of the backup table Custs") != std::string::npos)
            kept = std::stoi(line.substr(std::strlen("the repair kept ")));
    ASSERT_GT(kept, 0) << ::testing::PrintToString(lines);
    // The ten rows came back all the same.
    EXPECT_EQ(BackupRows("Custs").size(), static_cast<size_t>(kept + 10));
    EXPECT_EQ(warnings, Strings{"backup table Custs: " + std::to_string(390 - kept) +
                                " rows that the repair could not read are in no good copy of "
                                "the backup: only the card can give them back"});
}

// A take-back whose commit the medium does not confirm leaves its rows in
// the backup: the recovery fails saying that they were taken back, never
// that they were not, and the next start finds them there. Every refused
// sync of the backup's emptied journal is tried, from the take-back's first.
TEST_F(CardBackupRecoveryTest, RowsTakenBackUnconfirmedAreSaidToBeTakenBack) {
    struct TCase {
        const char* what;
        std::function<void(const TSandboxMachine&)> damage;
    };
    const TCase cases[] = {
        {"rows merged", [](const TSandboxMachine& m) { LoseBlobPage(m, "Task 2"); }},
        {"a table taken whole",
         [](const TSandboxMachine& m) {
             std::fstream out(m.Native("D/KestCardBackup.adb"),
                              std::ios::in | std::ios::out | std::ios::binary);
             out.write(std::string(4096, 'x').data(), 4096);
         }},
    };
    for (const TCase& c : cases) {
        int unconfirmed = 0;
        for (int nth = 1;; ++nth) {
            const std::string what = std::string(c.what) + ", emptied sync " + std::to_string(nth);
            TSandboxMachine machine("CDEF");
            ASSERT_NO_FATAL_FAILURE(BackUpTasksAndCopy(machine, 1, 3));
            c.damage(machine);
            int syncs = 0;
            std::string failure;
            bool back = false;
            {
                TFileFaults faults;
                TDataModuleCardSync sync(nullptr);
                // The medium fails the syncs as the copies are found.
                sync.OnFindCopies = [&] {
                    faults.RefuseEmptiedSync(machine.Native("D/KestCardBackup.adb-journal"), nth,
                                             2);
                    return Strings{kPilotCopy};
                };
                sync.OpenOrCreateBackup(kBackupFile);
                sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup);
                syncs = TFileFaults::EmptiedSyncs();
                failure = sync.RecoveryFailure;
                faults.Disarm();
                try {
                    back = BackupTasks() == ExpectedTasks(1, 3);
                } catch (const std::exception&) {
                    // The table is not there.
                }
            }
            if (syncs < nth)
                break; // the take-back made fewer
            EXPECT_FALSE(back && failure.find("not taken back") != std::string::npos)
                << what << ": " << failure;
            if (failure.rfind("rows of its good copies taken back: ", 0) == 0) {
                ++unconfirmed;
                EXPECT_TRUE(back) << what << ": " << failure;
                EXPECT_NE(failure.find("The step fails all the same, and the next run does its "
                                       "work again"),
                          std::string::npos)
                    << what << ": " << failure;
            }
            TDataModuleCardSync sync(nullptr);
            sync.OnFindCopies = [] { return Strings{kPilotCopy}; };
            sync.OpenOrCreateBackup(kBackupFile);
            EXPECT_TRUE(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup))
                << what << ": " << sync.RecoveryFailure;
            EXPECT_EQ(BackupTasks(), ExpectedTasks(1, 3)) << what;
        }
        EXPECT_GT(unconfirmed, 0) << c.what;
    }
}
