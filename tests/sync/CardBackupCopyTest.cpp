// The table copy into the backup database: which rows are written, in what
// order with the journal, and when a table is left alone.
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "sync/InTransaction.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/sync/CardBackupTables.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

using namespace cardtest;

namespace {

const char* const kCust = "d:\\kestrix\\cust";

class CardBackupCopyTest : public ::testing::Test {
protected:
    CardBackupCopyTest() {
        StartEngine();
        machine_.MakeFolder("D/kestrix/cust");
        sync_.OpenOrCreateBackup("d:\\KestCardBackup.adb");
    }

    TSandboxMachine machine_{"CDEF"};
    TDataModuleCardSync sync_{nullptr};
};

} // namespace

TEST_F(CardBackupCopyTest, ChangedAndNewRowsAreWrittenEachAnnouncedFirst) {
    MakeCustomers(kCust, {{1, "Alder", "a"}, {2, "Birch", "b"}, {3, "Cedar", "c"}, {5, "Elm", "e"}},
                  {{1, "Alder", "a"}, {2, "Beech", "b"}, {4, "Dogwood", "d"}, {5, "Elm", "old"}});
    TWriteLog log(sync_);

    ASSERT_TRUE(sync_.CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << sync_.LastCopyError;

    // Row 5 differs only in its BLOB and is written too; row 4, gone from the
    // card, stays in the backup.
    EXPECT_EQ(BackupRows("Custs"),
              (Strings{"1|Alder|a", "2|Birch|b", "3|Cedar|c", "4|Dogwood|d", "5|Elm|e"}));
    // Row 2 is updated in place (record 2); row 3 is appended while record 2
    // is current and lands at position 3 of the key order.
    EXPECT_EQ(log.lines,
              (Strings{"journal -1 @2", "update Custs", "journal 2 @2", "update Custs",
                       "journal -1 @2", "insert Custs", "journal 2 @3", "update Custs",
                       "journal -1 @5", "update Custs", "journal 2 @5", "update Custs"}));
    // The journal is empty once the copy has ended.
    EXPECT_TRUE(BackupRows("BackupTableEdits", TDataModuleCardSync::IntegrityDatabaseName).empty());
}

TEST_F(CardBackupCopyTest, ACardTableEmptiedEmptiesItsBackup) {
    MakeCustomers(kCust, {}, {{1, "Alder", "a"}});

    ASSERT_TRUE(sync_.CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << sync_.LastCopyError;

    EXPECT_TRUE(BackupRows("Custs").empty());
}

TEST_F(CardBackupCopyTest, AnUnchangedFileIsSkippedUntilItChanges) {
    MakeCustomers(kCust, {{1, "Alder", "a"}}, {{1, "Alder", "a"}});
    const TCopyOptions options = coChangedRecords | coSkipUnchangedFile;
    ASSERT_TRUE(sync_.CopyTable(kCust, "Custs", "Custs", options)) << sync_.LastCopyError;
    auto crcRows = [] {
        return BackupRows("CRCofFiles", TDataModuleCardSync::IntegrityDatabaseName);
    };
    const Strings first = crcRows();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].rfind("d:\\kestrix\\cust|Custs|", 0), 0u) << first[0];

    // The backup row changes behind the copy's back: an unchanged card file
    // means no row is read, so it stays.
    auto backup = BackupTable("Custs");
    backup->Open();
    backup->Edit();
    backup->FieldByName("Name").SetAsString("Changed in the backup");
    backup->Post();
    backup->Close();
    TWriteLog log(sync_);
    ASSERT_TRUE(sync_.CopyTable(kCust, "Custs", "Custs", options)) << sync_.LastCopyError;
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(crcRows(), first);

    AppendRows(*CardTable(kCust, "Custs"), {{2, "Birch", "b"}});
    ASSERT_TRUE(sync_.CopyTable(kCust, "Custs", "Custs", options)) << sync_.LastCopyError;
    EXPECT_EQ(BackupRows("Custs"), (Strings{"1|Alder|a", "2|Birch|b"}));
    ASSERT_EQ(crcRows().size(), 1u);
    EXPECT_NE(crcRows(), first);
}

// A commit whose durability the medium does not confirm (its emptied
// journal's sync and the sync that makes the journal unplayable both fail)
// stands: the copy stops there and fails, and says that its rows are in.
TEST_F(CardBackupCopyTest, ACopyStoppedByACommitNotConfirmedSaysSo) {
    MakeCustomers(kCust, {{1, "Alder", "a"}, {2, "Beech", "b"}}, {{1, "Alder", "a"}});
    // The backup's next open goes through the fault layer.
    sync_.QLMDatabaseBackup->Close();
    TQLMFaultyFileSystem files;
    files.SkipFlushes();
    OpenDatabaseList().Add(
        std::make_unique<TQLMDiskDatabaseData>("d:\\KestCardBackup.adb", TQLMCryptoInfo(), &files));
    // The first commit's syncs: its journal's, the file's, the emptied
    // journal's; then the zeroed head's.
    files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 3, EIO, false, 2);

    EXPECT_FALSE(sync_.CopyTable(kCust, "Custs", "Custs", coChangedRecords));
    ASSERT_TRUE(files.Tripped());
    EXPECT_TRUE(sync_.LastCopyUnconfirmed) << sync_.LastCopyError;
    EXPECT_NE(sync_.LastCopyError.find("durability is not confirmed"), std::string::npos)
        << sync_.LastCopyError;
    // In the synchroniser's words, not with the engine's advice for any work.
    EXPECT_NE(sync_.LastCopyError.find("The step fails all the same, and the next run does its "
                                       "work again"),
              std::string::npos)
        << sync_.LastCopyError;
    EXPECT_EQ(sync_.LastCopyError.find("need not be made again"), std::string::npos)
        << sync_.LastCopyError;
    files.Heal();
    EXPECT_EQ(BackupRows("Custs").size(), 2u);
    // A copy that fails otherwise is not taken for one.
    EXPECT_FALSE(sync_.CopyTable(kCust, "Nothing", "Nothing", coChangedRecords));
    EXPECT_FALSE(sync_.LastCopyUnconfirmed);
}

// A whole import whose commit fails tells the truth: a commit that stands
// unconfirmed leaves the table imported in place, and says so; an import
// that failed on its own keeps its reason when its commit fails after it.
// The next copy takes the whole table.
TEST_F(CardBackupCopyTest, AnImportMeetingAFailingCommitSaysWhatHolds) {
    struct TCase {
        const char* what;
        bool abort;  // the import fails on its own first
        int nth;     // the commit's sync that fails first
        int times;   // and how many in a row
        bool stands; // the import's rows stand, the copy unconfirmed
        Strings says;
    };
    const char* const again = "The step fails all the same, and the next run does its work again";
    const TCase cases[] = {
        // Its journal's, the file's, the emptied journal's, the zeroed head's.
        {"an import whose commit stands unconfirmed", false, 3, 2, true, {again}},
        {"an aborted import whose commit fails",
         true,
         1,
         1,
         false,
         {"Operation aborted", "The rows imported could not be committed either: "}},
        {"an aborted import whose commit stands unconfirmed",
         true,
         3,
         2,
         false,
         {"Operation aborted", again}},
    };
    TDataModuleCardSync& sync = sync_;
    for (const TCase& c : cases) {
        sync.QLMDatabaseBackup->Close();
        std::filesystem::remove(machine_.Native("D/KestCardBackup.adb"));
        sync.OpenOrCreateBackup("d:\\KestCardBackup.adb");
        sync.QLMDatabaseBackup->Close();
        MakeCardTable(kCust, "Custs", {{"ID", ftInteger}, {"Name", ftString, 20}}, "ID");
        AppendRows(*CardTable(kCust, "Custs"), {{1, "Alder"}, {2, "Birch"}});
        TQLMFaultyFileSystem files;
        files.SkipFlushes();
        OpenDatabaseList().Add(std::make_unique<TQLMDiskDatabaseData>("d:\\KestCardBackup.adb",
                                                                      TQLMCryptoInfo(), &files));
        bool armed = false;
        // The import's rows are in hand as its progress is told; its commit
        // comes next.
        sync.OnCopyProgress = [&](TObject*, double, TQLMTableOperation, bool& abort) {
            if (!armed)
                files.FailNth(TQLMFaultyFileSystem::TCall::Sync, c.nth, EIO, false, c.times);
            armed = true;
            abort = c.abort;
        };

        EXPECT_FALSE(sync.CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << c.what;
        ASSERT_TRUE(files.Tripped()) << c.what;
        files.Heal();
        EXPECT_EQ(sync.LastCopyUnconfirmed, c.stands) << c.what << ": " << sync.LastCopyError;
        for (const std::string& said : c.says)
            EXPECT_NE(sync.LastCopyError.find(said), std::string::npos)
                << c.what << ": " << sync.LastCopyError;
        if (c.stands) {
            EXPECT_EQ(BackupRows("Custs"), (Strings{"1|Alder", "2|Birch"})) << c.what;
        }
        sync.OnCopyProgress = nullptr;
        ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", coChangedRecords))
            << c.what << ": " << sync.LastCopyError;
        EXPECT_EQ(BackupRows("Custs"), (Strings{"1|Alder", "2|Birch"})) << c.what;
    }
}

TEST_F(CardBackupCopyTest, AMissingCardTableFailsTheCopy) {
    EXPECT_FALSE(sync_.CopyTable(kCust, "Custs", "Custs", coChangedRecords));
    EXPECT_NE(sync_.LastCopyError.find("does not exist"), std::string::npos);
}

TEST_F(CardBackupCopyTest, TheBackupTableFollowsTheCardTablesStructure) {
    MakeCardTable(kCust, "Custs", {{"ID", ftInteger}, {"Name", ftString, 30}}, "ID");
    AppendRows(*CardTable(kCust, "Custs"), {{2, "Birch"}, {1, "Alder"}});
    auto indexNames = [] {
        auto table = BackupTable("Custs");
        table->UpdateIndexDefs();
        Strings names;
        for (const TIndexDef& def : table->IndexDefs().List())
            names.push_back(def.Name);
        std::sort(names.begin(), names.end());
        return names;
    };

    // The first copy imports the table and gives it the card's primary index.
    ASSERT_TRUE(sync_.CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << sync_.LastCopyError;
    EXPECT_EQ(BackupRows("Custs"), (Strings{"1|Alder", "2|Birch"}));
    EXPECT_EQ(indexNames(), Strings{"Primary_Key"});

    // An index gained on the card is added to the backup table.
    CardTable(kCust, "Custs")->AddIndex("ByName", "Name", 0);
    ASSERT_TRUE(sync_.CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << sync_.LastCopyError;
    EXPECT_EQ(indexNames(), (Strings{"ByName", "Primary_Key"}));

    // A field gained on the card makes the whole table imported again.
    MakeCardTable(kCust, "Custs",
                  {{"ID", ftInteger}, {"Name", ftString, 30}, {"Town", ftString, 20}}, "ID");
    AppendRows(*CardTable(kCust, "Custs"), {{1, "Alder", "Banff"}});
    ASSERT_TRUE(sync_.CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << sync_.LastCopyError;
    EXPECT_EQ(BackupRows("Custs"), Strings{"1|Alder|Banff"});
    EXPECT_EQ(indexNames(), Strings{"Primary_Key"});
}

// The backup's transactions (an import, rows taken back from a copy): a work
// that raises leaves none of its rows, and its error is the one told, also
// when the rollback fails after it.
TEST_F(CardBackupCopyTest, ATransactionTellsTheErrorThatEndedItsWork) {
    TQLMDatabase& backup = *sync_.QLMDatabaseBackup;
    backup.Open();
    MakeBackupTable("Custs", {{"ID", ftInteger}}, {{1}});
    const auto errorOf = [&](const std::function<void()>& before) {
        try {
            InTransaction(backup, [&] {
                AppendRows(*BackupTable("Custs"), {{2}});
                before();
                throw ECardSyncError("the work's own error");
                return 0;
            });
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("nothing raised");
    };
    EXPECT_EQ(errorOf([] {}), "the work's own error");
    EXPECT_EQ(BackupRows("Custs"), Strings{"1"});
    // The transaction already ended: the rollback that follows fails.
    EXPECT_EQ(errorOf([&] { backup.Rollback(); }), "the work's own error");
    EXPECT_EQ(BackupRows("Custs"), Strings{"1"});
}
