// The whole synchroniser run on a card whose backup went bad or is held by
// another program: the run ends with a backup whose every table reads, on
// the card and in the pilot's copies (on drive E: and the stick), or with
// status 1, the reason on its failure lines, and the pilot's copies as they
// were.
#include "platform/os/TFileStream.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TDatabaseImage.h"
#include "sync/TFormMain.h"
#include "sync/TRelayboxRun.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"
#include "tests/platform/os/support/TPowerLossPlan.h"
#include "tests/sync/CardBackupTestSupport.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/sync/TFileFaults.h"
#include "tests/sync/TRunWatchdog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <tuple>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

const char* const kBackup = "d:\\KestCardBackup.adb";

// What is wrong before the run.
enum class TTrouble {
    // A page of the customers' backup table zeroed and every rename of the
    // backup file refused, so the repair cannot put its file in place.
    RowPageLostRepairRefused,
    // The same with every page of that table zeroed: it cannot be dropped
    // either, nor the backup set aside.
    TableLostRepairRefused,
    // A reader holds the backup file for the whole run.
    ReaderHoldsTheBackup,
    // A reader holds the backup file until the run says that it waits.
    ReaderClosesWhileTheRunWaits,
    // After two clean runs, the medium lost five pages of rows of a raw
    // store's backup table behind the file system's back (size and times of
    // the file as they were).
    RawPagesLostAfterCleanRuns,
    // A work table of a swap that did not end, nothing of which can be read.
    UnreadableWorkTable,
    // The backup from before the last run put back over it (cp -p): the CRC
    // rows say the card's raw stores are in it as they are now.
    OlderBackupPutBack,
    // As TableLostRepairRefused, with new job data on the stick, so that
    // the run comes to archive the backup.
    TableLostWithNewJobData,
    // After two clean runs, the medium lost the page of CRC rows of the
    // integrity database (d:\i_KestCardBackup.adb) behind the file
    // system's back.
    IntegrityCrcRowsPageLost,
    // The same with the page of its table BackupGeneration.
    IntegrityGenerationPageLost,
    // The backup from before it was made anew put back over it: a copy with
    // more commits behind it than the new one, and fewer fixes.
    CopyFromBeforeAMakeAnewPutBack,
    // The backup's first 4 KB overwritten, so that the run makes it anew,
    // and the card's customers table no longer a table, so that its copy
    // fails: the backup does not complete.
    HeadLostCardTableDamaged,
    // The same with the card's table of job packs (JobRaw), whose copy is
    // followed by that of their records (RawRec) in the same step.
    HeadLostCardJobRawDamaged,
};

struct TRow {
    const char* name;
    TTrouble trouble;
    int status;
    // A text on the run's failure lines (status 1) or in its record (0).
    const char* says;
};

const TRow kRows[] = {
    {"RowPageLostRepairRefused", TTrouble::RowPageLostRepairRefused, TRelayboxRun::kAllStepsDone,
     "the backup cannot be repaired: Cannot replace database file"},
    {"TableLostRepairRefused", TTrouble::TableLostRepairRefused, TRelayboxRun::kStepsFailed,
     "Cannot replace database file 'd:\\KestCardBackup.adb' due to error: Input/output error"},
    {"ReaderHoldsTheBackup", TTrouble::ReaderHoldsTheBackup, TRelayboxRun::kStepsFailed,
     "the backup file is open in another program"},
    {"ReaderClosesWhileTheRunWaits", TTrouble::ReaderClosesWhileTheRunWaits,
     TRelayboxRun::kAllStepsDone, "is open in another program: waiting up to"},
    {"RawPagesLostAfterCleanRuns", TTrouble::RawPagesLostAfterCleanRuns,
     TRelayboxRun::kAllStepsDone, "recovery: backup table RawData1 could not be read"},
    {"UnreadableWorkTable", TTrouble::UnreadableWorkTable, TRelayboxRun::kAllStepsDone,
     "backup table Replaced_Custs was left by a table swap that did not end"},
    {"OlderBackupPutBack", TTrouble::OlderBackupPutBack, TRelayboxRun::kAllStepsDone,
     "is older than the one its file records describe"},
    {"TableLostWithNewJobData", TTrouble::TableLostWithNewJobData, TRelayboxRun::kStepsFailed,
     "backup not archived in e:\\Archive: its table Custs cannot be read"},
    {"IntegrityCrcRowsPageLost", TTrouble::IntegrityCrcRowsPageLost, TRelayboxRun::kAllStepsDone,
     "i_KestCardBackup.adb has a table that cannot be read (CRCofFiles: "},
    {"IntegrityGenerationPageLost", TTrouble::IntegrityGenerationPageLost,
     TRelayboxRun::kAllStepsDone,
     "i_KestCardBackup.adb has a table that cannot be read (BackupGeneration: "},
    {"CopyFromBeforeAMakeAnewPutBack", TTrouble::CopyFromBeforeAMakeAnewPutBack,
     TRelayboxRun::kAllStepsDone, "is not the one its file records describe, but another one"},
    {"HeadLostCardTableDamaged", TTrouble::HeadLostCardTableDamaged, TRelayboxRun::kStepsFailed,
     "the copies of the backup in e:\\Ann, the stick F:\\ are kept as they were: the backup did "
     "not complete (\"Copy Customers\", "},
    {"HeadLostCardJobRawDamaged", TTrouble::HeadLostCardJobRawDamaged, TRelayboxRun::kStepsFailed,
     "the copies of the backup in e:\\Ann, the stick F:\\ are kept as they were: the backup did "
     "not complete (\"Copy Job Raw Records\", "},
};

// The card's raw store Raw1 has this many fixes, each with a note that
// finds its row in the backup.
constexpr int kRawFixes = 3000;
const char* const kRaw1 = "d:\\kestrix\\Raw1";
const char* const kIntegrityFile = "D/i_KestCardBackup.adb";

std::string FixNote(int id) {
    return "Fix " + std::to_string(id);
}

// A task's picture, 100 KB: many pages of the backup's large values.
std::string TaskPicture(int id) {
    return std::string(100 * 1000, static_cast<char>('a' + id % 26)) + std::to_string(id);
}

// The picture a task gets when it is changed.
std::string ChangedPicture(int id) {
    return TaskPicture(id) + " again";
}

// Tasks `first` to `last` added to the card's job table in `folder`.
void AddTasks(const std::string& folder, int first, int last) {
    std::vector<cardtest::Row> rows;
    for (int id = first; id <= last; ++id)
        rows.push_back({10, "Job " + std::to_string(id), TaskPicture(id)});
    cardtest::AppendRows(*cardtest::CardTable(folder, "tasks"), rows);
}

// The lines with each count of bytes ("(4710698 bytes)", a file's size) as
// "(N bytes)".
Strings WithoutByteCounts(Strings lines) {
    static const std::regex kBytes("\\([0-9]+ bytes\\)");
    for (std::string& line : lines)
        line = std::regex_replace(line, kBytes, "(N bytes)");
    return lines;
}

// The tasks of a database file, each "name|as made", "…|changed" (its
// ChangedPicture) or "…|damaged".
Strings TasksOf(const std::string& file) {
    Strings tasks;
    cardtest::ReadTableOf(file, "Tasks", [&tasks](TDataSet& table) {
        for (table.First(); !table.Eof(); table.Next()) {
            const std::string name = table.FieldByName("TaskName").AsString();
            const std::string picture = table.FieldByName("TaskImage").AsString();
            const int id = name.rfind("Job ", 0) == 0 ? std::stoi(name.substr(4)) : -1;
            tasks.push_back(name + (picture == TaskPicture(id)      ? "|as made"
                                    : picture == ChangedPicture(id) ? "|changed"
                                                                    : "|damaged"));
        }
    });
    std::sort(tasks.begin(), tasks.end());
    return tasks;
}

// Tasks `first` to `last` as TasksOf gives them, as made.
Strings Tasks(int first, int last) {
    Strings made;
    for (int id = first; id <= last; ++id)
        made.push_back("Job " + std::to_string(id) + "|as made");
    std::sort(made.begin(), made.end());
    return made;
}

void PrintTo(const TRow& row, std::ostream* os) {
    *os << row.name;
}

class BackupPassedOnTest : public ::testing::Test {
protected:
    BackupPassedOnTest() {
        machine_.MakeFile("C/temp/Unmount.bat", "true\n");
        synctest::MakeScript(machine_, "D/prog/skyrow32.exe", "exit 0");
        machine_.MakeFolder("C/TEMP"); // the engine's temporary files
        machine_.MakeFolder("F/KestExchange");
        cardtest::StartEngine();
        cardtest::MakeCardWithRows(machine_);
        cardtest::MakeCardTable(kRaw1, "RawData",
                                {{"RawID", ftInteger}, {"Lati", ftFloat}, {"Note", ftString, 20}},
                                "RawID");
        AddRawFixes(1, kRawFixes);
    }

    // Fixes `first` to `last` in the card's raw store Raw1.
    static void AddRawFixes(int first, int last) {
        std::vector<cardtest::Row> rows;
        for (int id = first; id <= last; ++id)
            rows.push_back({id, 50.0 + id * 1e-4, FixNote(id)});
        cardtest::AppendRows(*cardtest::CardTable(kRaw1, "RawData"), rows);
    }

    // A table that the copy of a swap left behind, with one row "Work row".
    static void LeaveWorkTable(const std::string& name) {
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackup);
        cardtest::MakeBackupTable(name, {{"ID", ftInteger}, {"Name", ftString, 60}},
                                  {{1, "Work row"}});
    }

    // Runs the synchroniser in this process to its end; its exit status.
    int Run(bool display, const std::function<void(const std::string&)>& onLine = {}) {
        out_.clear();
        err_.clear();
        synctest::TTestApplication app; // a run ends its application
        TDataModuleCardSync cardSync(nullptr);
        cardSync.BusyWaitLimit = std::chrono::seconds(2);
        TFormMain form(nullptr);
        TRelayboxRun run(
            form, display,
            [&](const std::string& line) {
                out_.push_back(line);
                if (onLine)
                    onLine(line);
            },
            [&](const std::string& line) { err_.push_back(line); });
        run.OnWaitsForEnter = [&form] {
            Application->Post([&form] {
                if (form.RunWaits())
                    form.DispatchKeyPress('\r');
            });
        };
        form.Show();
        TRunWatchdog watchdog(std::chrono::seconds(60));
        const int status = run.Run();
        EXPECT_FALSE(watchdog.Fired()) << "the run did not end within 60 s";
        return status;
    }

    // The pilot's copies of the backup (on drive E: and the stick), each with
    // its size and a hash of its bytes, by their path below the machine's root.
    std::map<std::string, std::string> PilotCopies() const {
        std::map<std::string, std::string> copies;
        for (const char* drive : {"E", "F"}) {
            for (const auto& entry : fs::recursive_directory_iterator(machine_.Native(drive))) {
                if (entry.path().filename() != "KestCardBackup.adb" ||
                    entry.path().parent_path().filename() == "Archive")
                    continue;
                const std::string relative =
                    fs::relative(entry.path(), machine_.Native("")).string();
                const std::string bytes = machine_.ReadFile(relative);
                copies[relative] = std::to_string(bytes.size()) + " bytes, hash " +
                                   std::to_string(std::hash<std::string>()(bytes));
            }
        }
        return copies;
    }

    // Puts `bytes` bytes of text over the start of a file of the machine.
    void Overwrite(const std::string& file, size_t bytes) const {
        std::fstream out(machine_.Native(file), std::ios::in | std::ios::out | std::ios::binary);
        out.write(std::string(bytes, 'x').data(), static_cast<std::streamsize>(bytes));
    }

    // The card's file of that name, whatever the case of its folder.
    std::string CardFile(const std::string& name) const {
        for (const auto& entry : fs::recursive_directory_iterator(machine_.Native("D/kestrix")))
            if (entry.path().filename() == name)
                return fs::relative(entry.path(), machine_.Native("")).string();
        throw std::runtime_error("the card has no file " + name);
    }

    static std::string WindowsPath(std::string relative) {
        for (char& c : relative)
            c = c == '/' ? '\\' : c;
        return relative.substr(0, 1) + ":" + relative.substr(1);
    }

    std::string AllLines() const {
        std::string text;
        for (const Strings* lines : {&out_, &err_})
            for (const std::string& line : *lines)
                text += line + "\n";
        return text;
    }

    // The backup and every pilot's copy of it read whole, hold every fix of
    // the card and no work table of a swap.
    void ExpectEveryCopyWhole(const std::string& what) const {
        std::vector<std::string> files = {kBackup};
        for (const auto& [copy, bytes] : PilotCopies())
            files.push_back(WindowsPath(copy));
        const int fixes =
            static_cast<int>(cardtest::Rows(*cardtest::CardTable(kRaw1, "RawData")).size());
        for (const std::string& file : files) {
            EXPECT_EQ(cardtest::UnreadableTables(file), Strings()) << what << ": " << file << "\n"
                                                                   << AllLines();
            EXPECT_EQ(cardtest::TableRowCount(file, "RawData1"), fixes) << what << ": " << file;
            for (const std::string& table : cardtest::TablesOf(file))
                EXPECT_EQ(table.find('_'), std::string::npos)
                    << what << ": " << file << ": " << table;
        }
    }

    // The rows of the table BackupGeneration of the integrity database: the
    // backup's change counter and identity as the last run kept them.
    std::string KeptGeneration() const {
        const Strings rows = cardtest::RowsOf("d:\\i_KestCardBackup.adb", "BackupGeneration");
        return rows.empty() ? std::string() : rows[0];
    }

    // The card's job table holds tasks 1 to 40, the machine no backup and
    // no copy of it, and no stick is in.
    void StartAfresh() const {
        for (const char* file : {"D/KestCardBackup.adb", "D/i_KestCardBackup.adb"})
            fs::remove(machine_.Native(file));
        fs::remove_all(machine_.Native("E"));
        fs::remove_all(machine_.Native("F/KestExchange"));
        machine_.MakeFolder("E");
        cardtest::CardTable("d:\\kestrix\\job", "tasks")->EmptyTable();
        AddTasks("d:\\kestrix\\job", 1, 40);
    }

    // A run backs the card's tasks 1 to 40 up; `between` changes the card;
    // then the stick brings new job data, the card's job folders with tasks
    // 41 to 45 only, which the next run takes over: from then on tasks 1 to
    // 40 are in the backup and its copies only.
    void BackUpFortyThenTakeFive(const std::function<void()>& between = {}) {
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
        if (between)
            between();
        machine_.MakeFolder("F/KestExchange/kestrix");
        for (const auto& folder : fs::directory_iterator(machine_.Native("D/kestrix"))) {
            const std::string name = folder.path().filename().string();
            const auto& job = TDatabaseImage::kFolders;
            if (std::any_of(job.begin(), job.end(),
                            [&](const char* n) { return strcasecmp(n, name.c_str()) == 0; }))
                fs::copy(folder.path(), machine_.Native("F/KestExchange/kestrix/" + name),
                         fs::copy_options::recursive);
        }
        auto stickTasks = cardtest::CardTable("f:\\KestExchange\\kestrix\\Job", "tasks");
        stickTasks->EmptyTable();
        AddTasks("f:\\KestExchange\\kestrix\\Job", 41, 45);
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
    }

    TSandboxMachine machine_{"CDEF"};
    Strings out_;
    Strings err_;
};

class BackupPassedOnRows : public BackupPassedOnTest,
                           public ::testing::WithParamInterface<std::tuple<TRow, bool>> {};

} // namespace

TEST_P(BackupPassedOnRows, TheBackupPassedOnReadsWholeOrTheRunSaysWhy) {
    const TRow& row = std::get<0>(GetParam());
    const bool display = std::get<1>(GetParam());
    ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
    const auto copiesBefore = PilotCopies();
    ASSERT_EQ(copiesBefore.size(), 2u);

    TFileFaults faults;
    std::optional<TFileStream> reader;
    const std::string backupNative = machine_.Native("D/KestCardBackup.adb");
    switch (row.trouble) {
    case TTrouble::RowPageLostRepairRefused:
        cardtest::DamageRowPage(machine_, "Birch Air", true);
        faults.Arm(machine_.Native("D/KestCardBackup.adb"), TFileFaults::TKind::RenameRefused);
        break;
    case TTrouble::TableLostRepairRefused:
        cardtest::DamageWholeTable(machine_, "Birch Air");
        faults.Arm(machine_.Native("D/KestCardBackup.adb"), TFileFaults::TKind::RenameRefused);
        break;
    case TTrouble::ReaderHoldsTheBackup:
    case TTrouble::ReaderClosesWhileTheRunWaits:
        reader.emplace(kBackup, fmOpenRead | fmShareDenyNone);
        break;
    case TTrouble::RawPagesLostAfterCleanRuns:
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
        // Pages in the middle of the table: it still opens.
        ASSERT_EQ(cardtest::LoseRowPages(machine_, FixNote(1500), 5), 5);
        ASSERT_NE(cardtest::UnreadableTables(kBackup), Strings());
        break;
    case TTrouble::UnreadableWorkTable:
        LeaveWorkTable("Replaced_Custs");
        cardtest::DamageWholeTable(machine_, "Work row");
        break;
    case TTrouble::OlderBackupPutBack: {
        const std::string older = machine_.Native("older.adb");
        fs::copy_file(backupNative, older);
        fs::last_write_time(older, fs::last_write_time(backupNative));
        AddRawFixes(kRawFixes + 1, kRawFixes + 500);
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
        fs::copy_file(older, backupNative, fs::copy_options::overwrite_existing);
        fs::last_write_time(backupNative, fs::last_write_time(older));
        break;
    }
    case TTrouble::TableLostWithNewJobData:
        cardtest::DamageWholeTable(machine_, "Birch Air");
        faults.Arm(backupNative, TFileFaults::TKind::RenameRefused);
        machine_.MakeFolder("F/KestExchange/Kestrix/Cust");
        break;
    case TTrouble::IntegrityCrcRowsPageLost:
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
        ASSERT_EQ(cardtest::LoseRowPages(machine_, kRaw1, 1, kIntegrityFile), 1);
        break;
    case TTrouble::IntegrityGenerationPageLost: {
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
        // Its one row: the counter, the backup's identity, the card's.
        const std::string kept = KeptGeneration();
        const size_t identity = kept.find('|') + 1;
        ASSERT_NE(identity, 0u) << kept;
        ASSERT_EQ(cardtest::LoseRowPages(machine_,
                                         kept.substr(identity, kept.find('|', identity) - identity),
                                         1, kIntegrityFile),
                  1);
        break;
    }
    case TTrouble::CopyFromBeforeAMakeAnewPutBack: {
        for (int run = 1; run <= 3; ++run) {
            AddRawFixes(kRawFixes + run * 10 - 9, kRawFixes + run * 10);
            ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
        }
        const std::string older = machine_.Native("older.adb");
        fs::copy_file(backupNative, older);
        fs::remove(backupNative); // the next run makes it anew
        AddRawFixes(kRawFixes + 31, kRawFixes + 33);
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
        // What the identity is for: a counter alone takes the older copy for
        // a newer one.
        ASSERT_GT(TQLMDatabaseImage(older).StateCounter(),
                  TQLMDatabaseImage(backupNative).StateCounter());
        fs::copy_file(older, backupNative, fs::copy_options::overwrite_existing);
        break;
    }
    case TTrouble::HeadLostCardTableDamaged:
    case TTrouble::HeadLostCardJobRawDamaged:
        Overwrite("D/KestCardBackup.adb", 4096);
        Overwrite(
            CardFile(row.trouble == TTrouble::HeadLostCardTableDamaged ? "CUSTS.DB" : "JobRaw.db"),
            2048);
        break;
    }
    const int status = Run(display, [&](const std::string& line) {
        if (row.trouble == TTrouble::ReaderClosesWhileTheRunWaits &&
            line.find("waiting up to") != std::string::npos)
            reader.reset();
    });
    faults.Disarm();
    reader.reset();

    EXPECT_EQ(status, row.status) << AllLines();
    // A run that ends well tells it in its record, one that fails on its
    // failure lines.
    std::string told;
    for (const std::string& line : row.status == TRelayboxRun::kAllStepsDone ? out_ : err_)
        told += line + "\n";
    EXPECT_NE(told.find(row.says), std::string::npos) << AllLines();
    if (status == TRelayboxRun::kAllStepsDone) {
        ExpectEveryCopyWhole(row.name);
    } else {
        EXPECT_EQ(PilotCopies(), copiesBefore) << AllLines();
        EXPECT_FALSE(fs::exists(machine_.Native("E/Archive/KestCardBackup.adb"))) << AllLines();
    }
}

INSTANTIATE_TEST_SUITE_P(Troubles, BackupPassedOnRows,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TRow, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "WithADisplay" : "Headless");
                         });

namespace {

// A 4 KB block of the backup or of its integrity file that the medium loses
// behind the file system's back: its head, its maps of free space, its system
// area (directory, session list, table list) and the first pages of its tables.
struct TLostBlock {
    const char* file; // below the sandbox root
    // The block of the file; -1: the first page of the backup's table
    // BackupIdentity.
    int block;
};

const TLostBlock kLostBlocks[] = {
    {"D/KestCardBackup.adb", 0},   {"D/KestCardBackup.adb", 1},   {"D/KestCardBackup.adb", 2},
    {"D/KestCardBackup.adb", 3},   {"D/KestCardBackup.adb", 4},   {"D/KestCardBackup.adb", 5},
    {"D/KestCardBackup.adb", 6},   {"D/KestCardBackup.adb", 7},   {"D/KestCardBackup.adb", 8},
    {"D/KestCardBackup.adb", -1},  {"D/i_KestCardBackup.adb", 0}, {"D/i_KestCardBackup.adb", 1},
    {"D/i_KestCardBackup.adb", 2}, {"D/i_KestCardBackup.adb", 3}, {"D/i_KestCardBackup.adb", 4},
    {"D/i_KestCardBackup.adb", 5}, {"D/i_KestCardBackup.adb", 6}, {"D/i_KestCardBackup.adb", 7},
    {"D/i_KestCardBackup.adb", 8},
};

std::string LostBlockName(const TLostBlock& lost) {
    const std::string file =
        std::string(lost.file).find("i_") != std::string::npos ? "Integrity" : "Backup";
    return file + (lost.block < 0 ? "IdentityFirstPage" : "Block" + std::to_string(lost.block));
}

void PrintTo(const TLostBlock& lost, std::ostream* os) {
    *os << LostBlockName(lost);
}

class LostBlockAfterCleanRuns : public BackupPassedOnTest,
                                public ::testing::WithParamInterface<TLostBlock> {};

} // namespace

// No block lost leaves the synchroniser failing from one run to the next,
// also where the card gained rows since, as after every flight (writes that
// take new pages): the run that meets it may fail, naming why (a file it set
// aside among them), and the run after it ends well, every copy of the
// backup whole. No line takes the damaged backup for another one, or its
// identity for a card table.
TEST_P(LostBlockAfterCleanRuns, TheRunAfterTheOneThatMeetsItEndsWell) {
    const TLostBlock& lost = GetParam();
    const std::string what = LostBlockName(lost);
    ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
    ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
    if (lost.block >= 0) {
        cardtest::LoseFileBlock(machine_, lost.file, lost.block);
    } else {
        // The backup's identity, the kept row's second field.
        const std::string kept = KeptGeneration();
        const size_t identity = kept.find('|') + 1;
        ASSERT_NE(identity, 0u) << kept;
        cardtest::LoseFirstPageOfTheTableOf(
            machine_, lost.file, kept.substr(identity, kept.find('|', identity) - identity));
    }
    AddRawFixes(kRawFixes + 1, kRawFixes + 50);

    const int meeting = Run(false);
    const std::string meetingLines = AllLines();
    for (const std::string& line : synctest::Lines(meetingLines)) {
        EXPECT_EQ(line.find("but another one"), std::string::npos) << what << ": " << line;
        EXPECT_FALSE(line.find("BackupIdentity") != std::string::npos &&
                     line.find("taken again from the card") != std::string::npos)
            << what << ": " << line;
    }
    EXPECT_TRUE(meeting == TRelayboxRun::kAllStepsDone || meeting == TRelayboxRun::kStepsFailed)
        << what << "\n"
        << meetingLines;
    // A file set aside is named where failures are.
    const std::string aside = std::string(lost.file) + ".unusable";
    if (fs::exists(machine_.Native(aside))) {
        const auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            return text;
        };
        const std::string named = "set aside as " + lower(WindowsPath(aside));
        EXPECT_TRUE(std::any_of(
            err_.begin(), err_.end(),
            [&](const std::string& line) { return lower(line).find(named) != std::string::npos; }))
            << what << "\n"
            << meetingLines;
    }
    AddRawFixes(kRawFixes + 51, kRawFixes + 60);
    EXPECT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << what << "\nthe run that met it:\n"
                                                       << meetingLines << "the run after:\n"
                                                       << AllLines();
    ExpectEveryCopyWhole(what);
}

INSTANTIATE_TEST_SUITE_P(Blocks, LostBlockAfterCleanRuns, ::testing::ValuesIn(kLostBlocks),
                         [](const ::testing::TestParamInfo<TLostBlock>& info) {
                             return LostBlockName(info.param);
                         });

// The medium refuses the sync of the backup's emptied rollback journal and
// the one after it, then recovers, at one of the first 40 such syncs of a
// run that makes the backup anew (the card's tables all taken again): the
// run ends with 0 only with every table a clean run makes, in the backup
// and in the pilot's copies; otherwise with status 1 and the failed steps
// named, each copy that failed on a line of its own, and the run after it
// ends with 0. The test suite tries a sample of the syncs, SKYROW_FULL_DRILL=1
// every one.
TEST_F(BackupPassedOnTest, ARefusedSyncOfTheEmptiedJournalNeverEndsWellWithoutATable) {
    ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
    const Strings clean = cardtest::TablesOf(kBackup);
    const std::string journal = machine_.Native("D/KestCardBackup.adb-journal");
    const int step = TPowerLossPlan::Full() ? 1 : 5;
    int tried = 0;
    for (int nth = 1; nth <= 40; nth += step) {
        const std::string what = "emptied-journal sync " + std::to_string(nth) + " refused";
        fs::remove(machine_.Native("D/KestCardBackup.adb"));
        const auto copiesBefore = PilotCopies();
        TFileFaults faults;
        faults.RefuseEmptiedSync(journal, nth, 2);
        const int status = Run(false);
        const int syncs = TFileFaults::EmptiedSyncs();
        faults.Disarm();
        if (syncs < nth)
            break; // the run made fewer
        ++tried;
        for (const std::string& line : out_)
            EXPECT_FALSE(line.find(" failed: ") != std::string::npos &&
                         line.find("The changes are in") != std::string::npos)
                << what << ": " << line;
        if (status == TRelayboxRun::kAllStepsDone) {
            // The backup and the copies this run made.
            std::vector<std::string> files = {kBackup};
            for (const auto& [copy, bytes] : PilotCopies())
                if (copiesBefore.count(copy) == 0 || copiesBefore.at(copy) != bytes)
                    files.push_back(WindowsPath(copy));
            EXPECT_EQ(files.size(), 3u) << what;
            for (const std::string& file : files)
                EXPECT_EQ(cardtest::TablesOf(file), clean) << what << ": " << file << "\n"
                                                           << AllLines();
            continue;
        }
        EXPECT_EQ(status, TRelayboxRun::kStepsFailed) << what;
        ASSERT_FALSE(err_.empty()) << what;
        EXPECT_EQ(err_.back().rfind("steps failed: ", 0), 0u) << what << "\n" << AllLines();
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << what << ", the run after\n"
                                                           << AllLines();
        EXPECT_EQ(cardtest::TablesOf(kBackup), clean) << what << ", the run after";
    }
    EXPECT_GE(tried, 2);
}

// Tasks that only the backup holds once the stick's new job data replaced
// the card's: a backup that loses one of their pictures, or its head, or a
// card that lost its backup and its records both (deleted to start clean, a
// card's file system repaired), takes them back from its good copies (each
// row from every copy that holds its table whole, as the newest holds it;
// this machine's copy on E: tells a card without records its history), and
// every copy keeps them all, in that run and the one after. No line calls
// one of this card's copies another card's.
TEST_F(BackupPassedOnTest, TasksOnlyTheBackupHoldsStayInEveryCopy) {
    struct TCase {
        const char* what;
        std::function<void()> damage;
        // Changes the card's tasks before the stick's job data comes.
        std::function<void()> between;
        Strings tasks; // of the backup and its copies afterwards
        Strings warns; // the run's lines on standard error, byte counts aside
    };
    Strings changed = Tasks(1, 45);
    std::replace(changed.begin(), changed.end(), std::string("Job 20|as made"),
                 std::string("Job 20|changed"));
    Strings without20 = Tasks(1, 45);
    without20.erase(std::find(without20.begin(), without20.end(), "Job 20|as made"));
    const TCase cases[] = {
        {"a page of a task picture lost",
         [this] { cardtest::LoseBlobPage(machine_, "Job 20"); },
         {},
         Tasks(1, 45),
         {}},
        {"the backup's head overwritten",
         [this] { Overwrite("D/KestCardBackup.adb", 4096); },
         {},
         Tasks(1, 45),
         {"backup: the backup file d:\\KestCardBackup.adb holds no database (N bytes): set aside "
          "as d:\\KestCardBackup.adb.unusable and made anew"}},
        {"the backup and its records lost",
         [this] {
             for (const char* file : {"D/KestCardBackup.adb", "D/i_KestCardBackup.adb"})
                 fs::remove(machine_.Native(file));
         },
         {},
         Tasks(1, 45),
         {}},
        {"the heads of the backup and its records lost",
         [this] {
             for (const char* file : {"D/KestCardBackup.adb", "D/i_KestCardBackup.adb"})
                 cardtest::LoseFileBlock(machine_, file, 0);
         },
         {},
         Tasks(1, 45),
         {"backup: the backup file d:\\KestCardBackup.adb holds no database (N bytes): set aside "
          "as d:\\KestCardBackup.adb.unusable and made anew; the integrity file "
          "d:\\i_KestCardBackup.adb holds no database (N bytes): set aside as "
          "d:\\i_KestCardBackup.adb.unusable and made anew: its records of the card files are "
          "gone, every card table is compared with the backup again"}},
        // Put back by hand, its date the newest: the stick, the archive and
        // E:'s older copy hold the task.
        {"the task lost, and missing from the newest copy",
         [this] {
             cardtest::LoseValuePage(machine_, std::string(8, 'u') + "20");
             cardtest::DeleteRowsOf("e:\\Ann\\KestCardBackup.adb", "Tasks", [](TDataSet& t) {
                 return t.FieldByName("TaskName").AsString() == "Job 20";
             });
         },
         {},
         Tasks(1, 45),
         {}},
        {"the task lost, and the tasks of E:'s newest copy damaged",
         [this] {
             cardtest::LoseValuePage(machine_, std::string(8, 'u') + "20");
             ASSERT_EQ(cardtest::LoseRowPages(machine_, "Job 20", 1, "E/Ann/KestCardBackup.adb"),
                       1);
         },
         {},
         Tasks(1, 45),
         {}},
        {"the task lost, and in no copy",
         [this] {
             cardtest::LoseValuePage(machine_, std::string(8, 'u') + "20");
             for (const char* copy :
                  {"e:\\Ann\\KestCardBackup.adb", "e:\\Ann\\KestCardBackupCopy.adb",
                   "e:\\Archive\\KestCardBackup.adb",
                   "f:\\KestExchange\\Pilots\\Ann\\KestCardBackup.adb"})
                 cardtest::DeleteRowsOf(copy, "Tasks", [](TDataSet& t) {
                     return t.FieldByName("TaskName").AsString() == "Job 20";
                 });
         },
         {},
         without20,
         {"backup table Tasks: 1 row that the repair could not read is in no good copy of the "
          "backup: only the card can give it back"}},
        // E:'s older copy holds the task as it was before.
        {"a task changed before it left the card, then lost",
         [this] { cardtest::LoseValuePage(machine_, "20 again"); },
         [this] {
             auto tasks = cardtest::CardTable("d:\\kestrix\\job", "tasks");
             tasks->Open();
             for (tasks->First(); !tasks->Eof(); tasks->Next()) {
                 if (tasks->FieldByName("TaskName").AsString() != "Job 20")
                     continue;
                 // A change of a picture alone is not copied.
                 tasks->Edit();
                 tasks->FieldByName("LastPointSprayedX").SetAsInteger(7);
                 tasks->FieldByName("TaskImage").SetAsString(ChangedPicture(20));
                 tasks->Post();
             }
             tasks->Close();
         },
         changed,
         {}},
    };
    for (const TCase& c : cases) {
        StartAfresh();
        BackUpFortyThenTakeFive(c.between);
        c.damage();

        for (const bool after : {false, true}) {
            const std::string what = std::string(c.what) + (after ? ", the run after" : "");
            EXPECT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << what << "\n" << AllLines();
            EXPECT_EQ(WithoutByteCounts(err_), after ? Strings() : c.warns) << what;
            for (const std::string& line : out_)
                EXPECT_EQ(line.find("another card's backup"), std::string::npos) << what;
            for (const std::string file : {kBackup, "e:\\Ann\\KestCardBackup.adb",
                                           "f:\\KestExchange\\Pilots\\Ann\\KestCardBackup.adb"})
                EXPECT_EQ(TasksOf(file), c.tasks) << what << ": " << file << "\n" << AllLines();
        }
        // The newest archive, made by the run that took the stick's job data
        // before it took them, keeps its tasks: this run makes none.
        Strings archived;
        std::copy_if(c.tasks.begin(), c.tasks.end(), std::back_inserter(archived),
                     [](const std::string& task) { return std::stoi(task.substr(4)) <= 40; });
        EXPECT_EQ(TasksOf("e:\\Archive\\KestCardBackup.adb"), archived) << c.what;
    }
}

// A pilot flies two machines with one stick: under his name there (every
// card without a Pilot row is "Default") the stick holds the backup of the
// card flown last, which may be another's: a card of its own, or one imaged
// from the same card as this one after that card's first run (a fleet's
// cards made from one master card), which shares this card's history up to
// then. Rows are taken back only from copies of this card's own backup, also
// after it was made anew, in the run and the one after; the other card's
// gives none, and the run names it once. A card that knows nothing of its
// history (a new machine's first run, or its backup and records lost on a
// machine without its copy) cannot tell whose any copy is: it takes no row,
// and a copy it replaces that holds rows it lacks is first kept aside on E:,
// one line on standard error saying where.
TEST_F(BackupPassedOnTest, AnotherCardsBackupOnTheStickGivesNoRow) {
    // Another card's backup, of tasks 201 to 203.
    StartAfresh();
    cardtest::CardTable("d:\\kestrix\\XRef", "Pilot")->EmptyTable();
    cardtest::CardTable("d:\\kestrix\\job", "tasks")->EmptyTable();
    AddTasks("d:\\kestrix\\job", 201, 203);
    ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
    const std::string other = machine_.Native("other.adb");
    fs::copy_file(machine_.Native("D/KestCardBackup.adb"), other);
    // The image of this card after its first run: on a machine of its own
    // it gains tasks 201 to 203, and the stick the backup of that.
    const std::string imaged = machine_.Native("imaged.adb");
    const auto imageGoesItsOwnWay = [&] {
        machine_.MakeFolder("saved");
        for (const char* drive : {"D", "E", "F"})
            fs::copy(machine_.Native(drive), machine_.Native(std::string("saved/") + drive),
                     fs::copy_options::recursive);
        fs::remove_all(machine_.Native("E"));
        machine_.MakeFolder("E");
        machine_.MakeFolder("F/KestExchange");
        AddTasks("d:\\kestrix\\job", 201, 203);
        ASSERT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << AllLines();
        fs::copy_file(machine_.Native("F/KestExchange/Pilots/Default/KestCardBackup.adb"), imaged,
                      fs::copy_options::overwrite_existing);
        for (const char* drive : {"D", "E", "F"}) {
            fs::remove_all(machine_.Native(drive));
            fs::rename(machine_.Native(std::string("saved/") + drive), machine_.Native(drive));
        }
    };

    struct TCase {
        const char* what;
        const std::string* onTheStick; // the other card's copy; null: this card's own
        bool twoRunsBefore;            // 40 tasks backed up, then the stick's 5 taken
        bool newMachine;               // drive E: holds no copy
        std::function<void()> damage;
        Strings tasks;    // of the backup, E:\Default's copy and the stick's
        const char* says; // why the stick's copy gives no row
        Strings kept;     // of the copy kept aside on E:, when there is one
    };
    const char* const another = "it is another card's backup";
    const char* const untold = "it does not tell that it is this card's backup";
    const auto loseAPicture = [this] { cardtest::LoseBlobPage(machine_, "Job 20"); };
    const auto loseTheHead = [this] { Overwrite("D/KestCardBackup.adb", 4096); };
    const TCase cases[] = {
        {"a page of a task picture lost",
         &other,
         true,
         false,
         loseAPicture,
         Tasks(1, 45),
         another,
         {}},
        {"the backup's head overwritten",
         &other,
         true,
         false,
         loseTheHead,
         Tasks(1, 45),
         another,
         {}},
        {"a new machine's first run", &other, false, true, nullptr, Tasks(1, 40), untold,
         Tasks(201, 203)},
        {"an image's copy, a page of a task picture lost",
         &imaged,
         true,
         false,
         loseAPicture,
         Tasks(1, 45),
         another,
         {}},
        {"an image's copy, the backup's head overwritten",
         &imaged,
         true,
         false,
         loseTheHead,
         Tasks(1, 45),
         another,
         {}},
        {"an image's copy on a new machine, the backup's head overwritten",
         &imaged,
         true,
         true,
         loseTheHead,
         Tasks(41, 45),
         another,
         {}},
        {"this card's own copy, its backup and records lost on a new machine", nullptr, true, true,
         [this] {
             for (const char* file : {"D/KestCardBackup.adb", "D/i_KestCardBackup.adb"})
                 fs::remove(machine_.Native(file));
         },
         Tasks(41, 45), untold, Tasks(1, 40)},
    };
    const std::string stickCopy = "F:\\KestExchange\\Pilots\\Default\\KestCardBackup.adb";
    const std::string keptCopy = "e:\\Default\\KestCardBackupKept1.adb";
    for (const TCase& c : cases) {
        StartAfresh();
        if (c.twoRunsBefore)
            BackUpFortyThenTakeFive(c.onTheStick == &imaged ? imageGoesItsOwnWay
                                                            : std::function<void()>());
        if (c.newMachine) {
            fs::remove_all(machine_.Native("E"));
            machine_.MakeFolder("E");
        }
        if (c.onTheStick != nullptr) {
            // The pilot flew the other machine since.
            machine_.MakeFolder("F/KestExchange/Pilots/Default");
            const std::string copy =
                machine_.Native("F/KestExchange/Pilots/Default/KestCardBackup.adb");
            fs::copy_file(*c.onTheStick, copy, fs::copy_options::overwrite_existing);
            fs::last_write_time(copy, fs::file_time_type::clock::now());
        }
        if (c.damage)
            c.damage();

        for (const bool after : {false, true}) {
            const std::string what = std::string(c.what) + (after ? ", the run after" : "");
            EXPECT_EQ(Run(false), TRelayboxRun::kAllStepsDone) << what << "\n" << AllLines();
            for (const std::string& file :
                 {std::string(kBackup), std::string("e:\\Default\\KestCardBackup.adb"), stickCopy})
                EXPECT_EQ(TasksOf(file), c.tasks) << what << ": " << file << "\n" << AllLines();
            EXPECT_EQ(std::count(out_.begin(), out_.end(),
                                 "no row is taken back from " + stickCopy + ": " + c.says),
                      after ? 0 : 1)
                << what << "\n"
                << AllLines();
            const auto keptLines =
                std::count_if(err_.begin(), err_.end(), [&](const std::string& line) {
                    return line.find(stickCopy + " does not tell that it is this card's backup "
                                                 "and holds rows the backup lacks") !=
                               std::string::npos &&
                           line.find("kept as " + keptCopy) != std::string::npos;
                });
            EXPECT_EQ(keptLines, after || c.kept.empty() ? 0 : 1) << what << "\n" << AllLines();
            EXPECT_EQ(fs::exists(machine_.Native("E/Default/KestCardBackupKept1.adb")),
                      !c.kept.empty())
                << what;
            if (!c.kept.empty()) {
                EXPECT_EQ(TasksOf(keptCopy), c.kept) << what;
            }
        }
    }
}

// A first run (no backup, no copy of it anywhere) on a medium that refuses
// the sync of the backup's or the integrity file's emptied rollback journal
// and the one after it, at one of its first 16 such syncs: every line is
// true.
// The medium's failure is named on the failure lines; no line says that a
// copy is kept, or speaks of good copies, where there is none; none says
// "failed" beside the engine's "The changes are in"; each line is one line;
// each failed step is told once, in the order the steps ran. The test suite
// tries every other one, SKYROW_FULL_DRILL=1 every one.
TEST_F(BackupPassedOnTest, EveryLineOfAFirstRunOnARefusingMediumIsTrue) {
    const int step = TPowerLossPlan::Full() ? 1 : 2;
    for (const char* journal : {"D/KestCardBackup.adb-journal", "D/i_KestCardBackup.adb-journal"}) {
        int failed = 0;
        for (int nth = 1; nth <= 16; nth += step) {
            const std::string what =
                std::string(journal) + ": emptied sync " + std::to_string(nth) + " refused";
            for (const char* file : {"D/KestCardBackup.adb", "D/i_KestCardBackup.adb"})
                fs::remove(machine_.Native(file));
            fs::remove_all(machine_.Native("E"));
            fs::remove_all(machine_.Native("F/KestExchange/Pilots"));
            machine_.MakeFolder("E");
            TFileFaults faults;
            faults.RefuseEmptiedSync(machine_.Native(journal), nth, 2);
            const int status = Run(false);
            const int syncs = TFileFaults::EmptiedSyncs();
            faults.Disarm();
            if (syncs < nth)
                break; // the run made fewer
            for (const Strings* lines : {&out_, &err_}) {
                for (const std::string& line : *lines) {
                    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos)
                        << what << ": " << line;
                    EXPECT_FALSE(line.find(" failed: ") != std::string::npos &&
                                 line.find("The changes are in") != std::string::npos)
                        << what << ": " << line;
                    for (const char* kept : {" is kept", " are kept", " kept as "})
                        EXPECT_EQ(line.find(kept), std::string::npos) << what << ": " << line;
                    EXPECT_EQ(line.find("good copies"), std::string::npos) << what << ": " << line;
                }
            }
            if (status == TRelayboxRun::kAllStepsDone)
                continue;
            ++failed;
            std::string errors;
            for (const std::string& line : err_)
                errors += line + "\n";
            EXPECT_NE(errors.find("Input/output error"), std::string::npos) << what << "\n"
                                                                            << AllLines();
            // The failed steps, each once, in the order they started.
            std::vector<size_t> started;
            for (const std::string& rest : synctest::RestsAfter(err_, "step \"")) {
                const std::string caption = rest.substr(0, rest.find('"'));
                const auto at = std::find(out_.begin(), out_.end(), "step started: " + caption);
                ASSERT_NE(at, out_.end()) << what << ": " << caption;
                started.push_back(static_cast<size_t>(at - out_.begin()));
            }
            EXPECT_TRUE(std::is_sorted(started.begin(), started.end()) &&
                        std::adjacent_find(started.begin(), started.end()) == started.end())
                << what << "\n"
                << AllLines();
        }
        EXPECT_GT(failed, 0) << journal;
    }
}
