// The recovery of a backup copy that never reached its end: from a journal row
// left behind, and from real crashes of a copy cut off after each journal write.
#include "tests/sync/CardBackupCut.h"
#include "tests/sync/CardBackupTables.h"

#include <filesystem>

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
        bool result;
        Strings card;
    };
    const Strings untouched = {"1|Alder|a", "2|Birch|b", "3|Cedar|c"};
    const TCase cases[] = {
        {"the row's other fields", "d:\\kestrix\\cust\\Custs.db", 2, -1, false, untouched},
        {"a BLOB field",
         "d:\\kestrix\\cust\\Custs.db",
         2,
         kLogo,
         true,
         {"1|Alder|a", "2|Birch|", "3|Cedar|c"}},
        {"a card file that is gone", "d:\\kestrix\\cust\\Gone.db", 2, kLogo, true, untouched},
        {"a record past the end", "d:\\kestrix\\cust\\Custs.db", 9, kLogo, false, untouched},
    };
    for (const TCase& c : cases) {
        TSandboxMachine machine("CDEF");
        machine.MakeFolder("D/kestrix/cust");
        machine.MakeFolder("C/TEMP"); // the engine's temporary files
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        // Stored out of key order: the journal counts records in key order.
        MakeCustomers(kCust, kCard, {kCard[2], kCard[0], kCard[1]});
        LeaveJournalRow(c.source, c.recordNumber, c.fieldNo);

        EXPECT_EQ(sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup), c.result) << c.what;

        EXPECT_EQ(CardRows(), c.card) << c.what;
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
        Strings expected = {"1|Alder|a", "2|Birch|b", "3|Cedar|c", "4|Dogwood|d"};
        if (blob) {
            const size_t row = static_cast<size_t>(cutAt / 2);
            expected[row].pop_back();
        }
        EXPECT_EQ(CardRows(), expected) << cutAt;

        ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", kOptions))
            << cutAt << ": " << sync.LastCopyError;
        // Every row is there with the card's values, also the BLOB that the
        // recovery cleared on the card while the backup still held a value.
        EXPECT_EQ(BackupRows("Custs"), expected) << cutAt;
    }
    // Two writes for each of the three rows written: all six were cut.
    EXPECT_EQ(cutAt, 7);
}
