// The card backup through the relaybox program, after runs that failed part
// way: a first backup on a card that is full (the backup files are made
// whole or not at all, each failure names the full card, and files that hold
// no database, as such a run used to leave them, are set aside and made
// anew), and a backup table that a failed write left unreadable. The next
// run makes the backup and ends well.
#include "sync/TBackupDatabaseFile.h"
#include "tests/sync/CardBackupTables.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/sync/TFileFaults.h"
#include "tests/sync/TRelayboxProgram.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace cardtest;

namespace {

const char* const kBackupFile = "d:\\KestCardBackup.adb";

class CardBackupProgramTest : public ::testing::Test {
protected:
    CardBackupProgramTest() {
        StartEngine();
        machine_.MakeFolder("C/TEMP"); // the engine's temporary files
        machine_.MakeFile("C/temp/Unmount.bat", "true\n");
        synctest::MakeScript(machine_, "D/prog/skyrow32.exe", "exit 0");
    }

    // Both streams of the last run.
    std::string Output() const { return relaybox_.Output() + relaybox_.Errors(); }

    TSandboxMachine machine_{"CDEF"};
    TRelayboxProgram relaybox_{machine_, "CDEF"};
};

} // namespace

TEST_F(CardBackupProgramTest, TheRunAfterAFirstBackupOnAFullCardMakesTheBackup) {
    MakeCardWithRows(machine_);
    // No room at all; room for the files' start; room for part of the copies.
    for (const int blocks : {0, 16, 160}) {
        const std::string what = "a card with room for " + std::to_string(blocks) + " blocks";
        for (const char* file : {"D/KestCardBackup.adb", "D/i_KestCardBackup.adb"}) {
            std::filesystem::remove(machine_.Native(file));
            std::filesystem::remove(machine_.Native(file) + "-journal");
        }
        EXPECT_NE(relaybox_.Run(blocks), 0) << what << "\n" << Output();
        // Each failure names the full card, none the working table that the
        // full card kept from being made.
        const std::vector<std::string> lines = synctest::Lines(Output());
        for (const char* prefix :
             {"relaybox: error: ", "relaybox: copy of ", "relaybox: step \""}) {
            for (const std::string& failure : synctest::RestsAfter(lines, prefix))
                EXPECT_NE(failure.find("File too large"), std::string::npos)
                    << what << ": " << failure;
        }
        for (const char* file : {"D/KestCardBackup.adb", "D/i_KestCardBackup.adb"}) {
            const std::string native = machine_.Native(file);
            EXPECT_TRUE(!std::filesystem::exists(native) || std::filesystem::file_size(native) > 0)
                << what << ": " << file;
        }

        ASSERT_EQ(relaybox_.Run(), 0) << what << "\n" << Output();
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        EXPECT_EQ(BackupTableNames(sync).size(), 14u) << what;
        EXPECT_EQ(BackupRows("Custs"), (Strings{"1|Alder Farms", "2|Birch Air", "3|Cedar"}))
            << what;
        EXPECT_EQ(BackupRows("RawData3"), (Strings{"1|50.5", "2|50.25"})) << what;
    }
}

TEST_F(CardBackupProgramTest, ABackupFileThatHoldsNoDatabaseIsSetAsideAndMadeAnew) {
    struct TCase {
        const char* what;
        const char* file;    // under D:
        const char* bytes;   // the file's, no file when null
        const char* journal; // its journal's, none when null
        const char* asideAs; // the name it is set aside under
    };
    const TCase cases[] = {
        {"an empty backup", "KestCardBackup.adb", "", "", "KestCardBackup.adb.unusable"},
        {"an empty integrity database", "i_KestCardBackup.adb", "", nullptr,
         "i_KestCardBackup.adb.unusable"},
        // Only the last one set aside is kept, whole with its journal.
        {"a backup without a signature, set aside before", "KestCardBackup.adb", "not a database",
         "journal", "KestCardBackup.adb.unusable"},
        {"a journal that holds something, without its backup", "KestCardBackup.adb", nullptr,
         "journal", "KestCardBackup.adb.unusable"},
    };
    for (const TCase& c : cases) {
        const std::string file = std::string("D/") + c.file;
        if (c.bytes != nullptr)
            machine_.MakeFile(file, c.bytes);
        else
            std::filesystem::remove(machine_.Native(file));
        if (c.journal != nullptr)
            machine_.MakeFile(file + "-journal", c.journal);
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);

        const std::string aside = std::string("D/") + c.asideAs;
        EXPECT_EQ(synctest::Exists(machine_, aside), c.bytes != nullptr) << c.what;
        if (c.bytes != nullptr) {
            EXPECT_EQ(machine_.ReadFile(aside), c.bytes) << c.what;
        }
        EXPECT_EQ(synctest::Exists(machine_, aside + "-journal"), c.journal != nullptr) << c.what;
        EXPECT_NE(sync.BackupFileNote.find(std::string("set aside as d:\\") + c.asideAs),
                  std::string::npos)
            << c.what << ": " << sync.BackupFileNote;
        for (TQLMDatabase* database : {sync.QLMDatabaseBackup, sync.QLMDatabaseIntegrity}) {
            database->Open();
            EXPECT_TRUE(database->Connected()) << c.what;
            database->Close();
        }
        sync.OpenOrCreateBackup(kBackupFile);
        EXPECT_EQ(sync.BackupFileNote, "") << c.what;
    }
    // What an earlier run on a full card left: the next run makes the backup.
    MakeCardWithRows(machine_);
    for (const char* file : {"D/KestCardBackup.adb", "D/i_KestCardBackup.adb"})
        machine_.MakeFile(file, "");
    // What earlier versions kept of every file they set aside.
    for (const char* older : {"D/KestCardBackup.adb.unusable-2", "D/KestCardBackup.adb.unusable-3",
                              "D/KestCardBackup.adb.unusable-3-journal"})
        machine_.MakeFile(older, "older");
    ASSERT_EQ(relaybox_.Run(), 0) << Output();
    EXPECT_NE(Output().find("set aside as d:\\KestCardBackup.adb.unusable and"), std::string::npos)
        << Output();
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(machine_.Native("D"))) {
        std::string name = entry.path().filename().string();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0)
            name.resize(name.size() - 8);
        if (name.find(".unusable") != std::string::npos &&
            std::find(aside.begin(), aside.end(), name) == aside.end())
            aside.push_back(name);
    }
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(aside, (std::vector<std::string>{"KestCardBackup.adb.unusable",
                                               "i_KestCardBackup.adb.unusable"}));
}

// A file set aside that no new one can replace (the card refuses the new
// file) leaves only the aside copy: the error says where it went.
TEST_F(CardBackupProgramTest, ABackupThatCannotBeMadeAnewSaysWhereTheOldOneWent) {
    const std::string aside = "set aside as d:\\KestCardBackup.adb.unusable, but no new one can "
                              "be made in its place";
    for (const bool holdsDatabase : {false, true}) {
        const std::string what = holdsDatabase ? "a backup made anew" : "a backup of no database";
        for (const char* file : {"D/KestCardBackup.adb", "D/KestCardBackup.adb.unusable"})
            std::filesystem::remove(machine_.Native(file));
        TDataModuleCardSync sync(nullptr);
        if (holdsDatabase)
            sync.OpenOrCreateBackup(kBackupFile);
        else
            machine_.MakeFile("D/KestCardBackup.adb", "not a database");
        const std::uintmax_t bytes =
            std::filesystem::file_size(machine_.Native("D/KestCardBackup.adb"));
        TFileFaults faults;
        faults.Arm(machine_.Native("D/KestCardBackup.adb.new"), TFileFaults::TKind::WriteProtected);
        try {
            if (holdsDatabase) {
                sync.QLMDatabaseBackup->Close();
                TBackupDatabaseFile(*sync.QLMDatabaseBackup)
                    .MakeAnew("has a table that cannot be read");
            } else {
                sync.OpenOrCreateBackup(kBackupFile);
            }
            ADD_FAILURE() << what << ": made anew";
        } catch (const ECardSyncError& e) {
            EXPECT_NE(std::string(e.what()).find(aside), std::string::npos)
                << what << ": " << e.what();
        }
        EXPECT_EQ(std::filesystem::file_size(machine_.Native("D/KestCardBackup.adb.unusable")),
                  bytes)
            << what;
    }
}

TEST_F(CardBackupProgramTest, TheRunAfterATableStoppedReadingWholeMakesTheBackup) {
    MakeCardWithRows(machine_);
    ASSERT_EQ(relaybox_.Run(), 0) << Output();
    DamageRowPage(machine_, "Birch Air", false);
    DamageRowPage(machine_, "Gate", false);

    ASSERT_EQ(relaybox_.Run(), 0) << Output();
    EXPECT_NE(Output().find("recovery: backup table Custs could not be read"), std::string::npos)
        << Output();
    EXPECT_NE(Output().find("recovery: backup table FldNavPt could not be read"), std::string::npos)
        << Output();
    // A line a table.
    for (const std::string& line : synctest::Lines(Output())) {
        const size_t first = line.find("backup table ");
        EXPECT_EQ(line.find("backup table ", first + 1), std::string::npos) << line;
    }
    TDataModuleCardSync sync(nullptr);
    sync.OpenOrCreateBackup(kBackupFile);
    EXPECT_EQ(BackupTableNames(sync).size(), 14u);
    EXPECT_EQ(BackupRows("Custs"), (Strings{"1|Alder Farms", "2|Birch Air", "3|Cedar"}));
}
