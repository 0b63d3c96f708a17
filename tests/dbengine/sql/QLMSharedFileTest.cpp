// Two processes on one database file opened shared: one commits rows one by
// one while the other reads the file over and over, opening and closing it
// each time or keeping it open. Each side is a real process of its own
// (fork), with its own engine.
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "platform/data/TField.h"
#include "platform/rtl/Exception.h"
#include "tests/dbengine/access/QLMLocalTestSupport.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRows = 1000;

// What the writer has committed, in memory both processes see.
struct TProgress {
    std::atomic<int> Committed{0};
    std::atomic<bool> Done{false};
    // A statement running and a commit of the other process started (times
    // on the system's steady clock, which both processes share).
    std::atomic<bool> Reading{false};
    std::atomic<bool> Committing{false};
    std::atomic<int64_t> CommittedAt{0};
    // The states the reader of a test has checked.
    std::atomic<int> Checked{0};
};

int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until the flag is set (false after 10 s).
bool WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 10000 && !flag; ++i)
        usleep(1000);
    return flag;
}

// One committed state of the table: n rows numbered 1 to n.
struct TSeen {
    int64_t Count = 0;
    int64_t Sum = 0;
};

void Exec(TQLMDatabase& database, const std::string& sql) {
    TQLMQuery query(nullptr);
    query.SetDatabaseName(database.DatabaseName());
    query.SetSQLText(sql);
    query.ExecSQL();
}

class QLMSharedFileTest : public ::testing::Test {
protected:
    QLMSharedFileTest() {
        StartTestEngine();
        RegisterSQLEngine();
        void* shared = mmap(nullptr, sizeof(TProgress), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        progress_ = new (shared) TProgress;
        auto database = Open(false);
        Exec(*database, "CREATE TABLE R (ID INTEGER, V CHAR(20), PRIMARY KEY (ID))");
        database->Close();
        // The writer makes the rollback journal anew, while others read.
        std::remove((folder_.File("shared.adb") + "-journal").c_str());
    }
    ~QLMSharedFileTest() override { munmap(progress_, sizeof(TProgress)); }

    // A waiting opener gives up after `retries` x 50 ms.
    std::unique_ptr<TQLMDatabase> Open(bool readOnly, const std::string& name = "SHARED",
                                       int retries = 100) {
        auto database = std::make_unique<TQLMDatabase>(nullptr);
        database->SetDatabaseName(name);
        database->SetDatabaseFileName(folder_.File("shared.adb"));
        database->SetExclusive(false);
        database->SetReadOnly(readOnly);
        database->LockParams().SetRetryCount(retries);
        database->LockParams().SetDelay(50);
        if (!database->DatabaseExists())
            database->CreateDatabase();
        database->Open();
        return database;
    }

    // A table of the file, opened (the file opened before).
    static std::unique_ptr<TQLMTable> OpenTable(const std::string& name) {
        auto table = std::make_unique<TQLMTable>(nullptr);
        table->SetDatabaseName("SHARED");
        table->SetTableName(name);
        table->Open();
        return table;
    }

    static TSeen Read(const std::string& sql, const std::string& database = "SHARED") {
        TQLMQuery query(nullptr);
        query.SetDatabaseName(database);
        query.SetSQLText(sql);
        query.Open();
        TSeen seen{query.Fields(0).AsInteger(),
                   query.Fields(1).IsNull() ? 0 : query.Fields(1).AsInteger()};
        query.Close();
        return seen;
    }

    // The writer: each row its own commit. Exits 0 when all went in.
    pid_t StartWriter() {
        pid_t child = fork();
        if (child != 0)
            return child;
        int code = 0;
        try {
            auto database = Open(false);
            for (int i = 1; i <= kRows; ++i) {
                Exec(*database, "INSERT INTO R VALUES (" + std::to_string(i) + ", 'row " +
                                    std::to_string(i) + "')");
                progress_->Committed = i;
            }
            database->Close();
        } catch (const Exception& e) {
            fprintf(stderr, "writer: %s\n", e.Message().c_str());
            code = 1;
        }
        progress_->Done = true;
        _exit(code);
    }

    // Reads while the writer runs, each through `read` (which opens the
    // file or finds it open); the first failure, or empty.
    std::string ReadDuringWrites(const std::function<TSeen(int reads)>& read, int& reads) {
        std::string failure;
        int64_t last = 0;
        while (!progress_->Done && failure.empty()) {
            const int before = progress_->Committed;
            try {
                const TSeen seen = read(reads);
                const int after = progress_->Committed;
                if (seen.Sum != seen.Count * (seen.Count + 1) / 2 || seen.Count < before ||
                    seen.Count > after + 1 || seen.Count < last)
                    failure = "read " + std::to_string(reads) + " saw " +
                              std::to_string(seen.Count) + " rows summing to " +
                              std::to_string(seen.Sum) + " with " + std::to_string(before) +
                              " to " + std::to_string(after) + " committed";
                last = seen.Count;
            } catch (const Exception& e) {
                failure = "read " + std::to_string(reads) + ": " + e.Message();
            }
            ++reads;
        }
        return failure;
    }

    void ExpectWriterDone(pid_t writer, int reads) {
        int status = 0;
        waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
        // A writer that commits every millisecond leaves a reader few gaps; a
        // few reads during its run are what the test needs.
        EXPECT_GE(reads, 2) << "the reader hardly overlapped the writer";
        std::printf("%d reads\n", reads);
        auto database = Open(true);
        const TSeen all = Read("SELECT COUNT(*), SUM(ID) FROM R");
        EXPECT_EQ(all.Count, kRows);
        EXPECT_EQ(all.Sum, int64_t{kRows} * (kRows + 1) / 2);
    }

    // Rows 1 to n, the file closed again: a process forked while this one
    // has the file open would share its open file and locks.
    void Fill(int rows) {
        auto database = Open(false);
        for (int i = 1; i <= rows; ++i)
            Exec(*database, "INSERT INTO R VALUES (" + std::to_string(i) + ", 'row')");
        database->Close();
    }

    // Runs the statements in a process of its own; exits 0 when all went
    // through.
    pid_t StartChild(const std::string& name, const std::function<void(TQLMDatabase&)>& work) {
        pid_t child = fork();
        if (child != 0)
            return child;
        int code = 0;
        try {
            auto database = Open(false, name);
            work(*database);
            database->Close();
        } catch (const Exception& e) {
            fprintf(stderr, "%s: %s\n", name.c_str(), e.Message().c_str());
            code = 1;
        }
        _exit(code);
    }

    // A process of its own in the middle of a commit, the file lock held
    // exclusively and nothing written yet, until Done is set; exits 0 when
    // the commit then ends cleanly.
    pid_t StartCommitUnderWay() {
        pid_t child = fork();
        if (child != 0)
            return child;
        int code = 1;
        try {
            TQLMDiskPageManager pages;
            bool readOnly = false;
            pages.OpenFile(folder_.File("shared.adb"), readOnly, false, false);
            pages.BeginCommit({});
            progress_->Committing = true;
            if (WaitFor(progress_->Done)) {
                pages.EndCommit();
                code = 0;
            }
        } catch (const std::exception& e) {
            fprintf(stderr, "committer: %s\n", e.what());
        }
        _exit(code);
    }

    // A child still running after two minutes is stopped and counts as
    // failed: a damaged file can send a walk round in circles.
    static bool ExitedCleanly(pid_t child) {
        int status = 0;
        for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
            if (waited == 12000) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "process " << child << " did not finish";
                return false;
            }
            usleep(10 * 1000);
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Processes "P" and "Q" run `work` (with 1000 and 2000 as their base for
    // new keys) at once; both must end cleanly.
    void RunTwoWriters(const std::function<void(TQLMDatabase&, const std::string&, int)>& work) {
        const auto writing = [&](const std::string& name, int base) {
            return StartChild(
                name, [&, name, base](TQLMDatabase& database) { work(database, name, base); });
        };
        const pid_t first = writing("P", 1000);
        const pid_t second = writing("Q", 2000);
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        EXPECT_TRUE(ExitedCleanly(first));
        EXPECT_TRUE(ExitedCleanly(second));
    }

    TQLMTestFolder folder_;
    TProgress* progress_ = nullptr;
};

// Every read sees rows 1 to n for an n no smaller than what was committed
// before the file was opened, and no larger than one row ahead of what was
// committed when the read ended; an opener arriving during a commit waits
// for it instead of failing or repairing the file.
TEST_F(QLMSharedFileTest, ReadersSeeOnlyCommittedStatesWhileAnotherProcessCommits) {
    const pid_t writer = StartWriter();
    ASSERT_GT(writer, 0);
    int reads = 0;
    const std::string failure = ReadDuringWrites(
        [&](int read) {
            auto database = Open(read % 2 == 0);
            const TSeen seen = Read("SELECT COUNT(*), SUM(ID) FROM R");
            database->Close();
            return seen;
        },
        reads);
    EXPECT_EQ(failure, "");
    ExpectWriterDone(writer, reads);
}

// The same for a reader that keeps the file open, with the pages it read
// before, while the other process commits: each read sees one committed
// state, never older than the last one.
TEST_F(QLMSharedFileTest, AReaderKeepingTheFileOpenSeesEachCommitWhole) {
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        progress_->Committed = 0;
        progress_->Done = false;
        const pid_t writer = StartWriter();
        ASSERT_GT(writer, 0);
        auto database = Open(readOnly);
        int reads = 0;
        const std::string failure =
            ReadDuringWrites([&](int) { return Read("SELECT COUNT(*), SUM(ID) FROM R"); }, reads);
        EXPECT_EQ(failure, "");
        database.reset();
        ExpectWriterDone(writer, reads);
        Exec(*Open(false), "DELETE FROM R");
    }
}

// A table that statements open and close one after another keeps what it
// read of the file only while nothing changes there: rows, index pages and
// columns another process commits in between are all seen by the next
// statement.
TEST_F(QLMSharedFileTest, AStatementSeesWhatAnotherProcessCommittedSinceTheLastOne) {
    auto database = Open(false);
    Exec(*database, "INSERT INTO R VALUES (1, 'row 1')");
    const TSeen first = Read("SELECT COUNT(*), SUM(ID) FROM R WHERE ID >= 1");
    EXPECT_EQ(first.Count, 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        try {
            // The engine came with the fork: the file opens under a name of its own.
            auto other = Open(false, "OTHER");
            for (int i = 2; i <= 400; ++i)
                Exec(*other, "INSERT INTO R VALUES (" + std::to_string(i) + ", 'row')");
            Exec(*other, "ALTER TABLE R ADD (W INTEGER)");
            Exec(*other, "UPDATE R SET W = ID * 2");
            other->Close();
        } catch (const Exception& e) {
            fprintf(stderr, "other process: %s\n", e.Message().c_str());
            code = 1;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const TSeen rows = Read("SELECT COUNT(*), SUM(ID) FROM R WHERE ID >= 1");
    EXPECT_EQ(rows.Count, 400);
    EXPECT_EQ(rows.Sum, 400 * 401 / 2);
    const TSeen added = Read("SELECT COUNT(W), SUM(W) FROM R");
    EXPECT_EQ(added.Count, 400);
    EXPECT_EQ(added.Sum, 400 * 401);
    database->Close();
}

// A statement that only reads the file holds it shared to its end: a
// commit another process starts meanwhile waits until the statement is
// over, gets in then, and the statement's rows are those of one committed
// state. The statement's result rows pass the TEMP database's record event,
// which keeps the statement running until the other process is committing.
TEST_F(QLMSharedFileTest, ACommitWaitsForARunningReadOnlyStatementAndGetsInAfterIt) {
    Fill(10);
    const pid_t committer = StartChild("OTHER", [&](TQLMDatabase& other) {
        if (!WaitFor(progress_->Reading))
            throw Exception("the statement never ran");
        progress_->Committing = true;
        Exec(other, "INSERT INTO R VALUES (11, 'row')");
        progress_->CommittedAt = NowMicroseconds();
    });
    ASSERT_GT(committer, 0);
    auto database = Open(false);
    TQLMDatabase temp(nullptr);
    temp.SetDatabaseName("TEMP");
    temp.Open();
    temp.BeforeInsertRecord = [&](TQLMDataSet*, const std::string&, const TQLMArrayOfTQLMVariant&,
                                  bool&) {
        if (progress_->Reading.exchange(true))
            return;
        WaitFor(progress_->Committing);
        usleep(200 * 1000); // the commit has started and waits meanwhile
    };
    TQLMQuery query(nullptr);
    query.SetDatabaseName("SHARED");
    query.SetSQLText("SELECT ID FROM R WHERE ID > 0");
    query.Open();
    const int64_t statementEnd = NowMicroseconds();
    const int rows = query.RecordCount();
    query.Close();
    temp.BeforeInsertRecord = nullptr;
    ASSERT_TRUE(ExitedCleanly(committer));
    EXPECT_EQ(rows, 10);
    EXPECT_GE(progress_->CommittedAt.load(), statementEnd);
    EXPECT_EQ(Read("SELECT COUNT(*), SUM(ID) FROM R").Count, 11);
    database->Close();
}

// Statements that write to the file hold it only to commit: two processes
// writing at once both get through, instead of each holding the file shared
// and waiting for the other to let go until the time-out.
TEST_F(QLMSharedFileTest, TwoProcessesRunningWritingStatementsAtOnceBothFinish) {
    Fill(50);
    ASSERT_NO_FATAL_FAILURE(
        RunTwoWriters([](TQLMDatabase& other, const std::string& name, int base) {
            for (int round = 0; round < 5; ++round) {
                const std::string into = name + "_" + std::to_string(round);
                Exec(other, "SELECT ID, V INTO " + into + " FROM R WHERE ID > 0");
                Exec(other, "INSERT INTO " + into + " SELECT ID, V FROM R WHERE ID <= 10");
                Exec(other, "UPDATE R SET V = 'x' WHERE ID IN (SELECT ID FROM " + into +
                                " WHERE ID <= 5)");
                Exec(other, "INSERT INTO R VALUES (" + std::to_string(base + round) + ", 'new')");
            }
        }));
    auto database = Open(true);
    EXPECT_EQ(Read("SELECT COUNT(*), SUM(ID) FROM R").Count, 60);
}

// A table kept open while another process adds its first row, which starts
// the index: a row added through the open table afterwards goes into that
// index instead of a new one that leaves the other row out.
TEST_F(QLMSharedFileTest, ATableKeptOpenAddsToTheIndexAnotherProcessStarted) {
    auto database = Open(false);
    const auto table = OpenTable("R");
    const pid_t other = StartChild("OTHER", [](TQLMDatabase& database) {
        Exec(database, "INSERT INTO R VALUES (7, 'other')");
    });
    ASSERT_GT(other, 0);
    ASSERT_TRUE(ExitedCleanly(other));
    table->Append();
    table->FieldByName("ID").SetAsInteger(9);
    table->FieldByName("V").SetAsString("mine");
    table->Post();
    table->Close();
    const TSeen seen = Read("SELECT COUNT(*), SUM(ID) FROM R WHERE ID >= 0");
    EXPECT_EQ(seen.Count, 2);
    EXPECT_EQ(seen.Sum, 16);
}

// A table walked step by step, each step a read of its own, while another
// process works on the file: a step after the other process committed sees
// what it changed, and a step that meets a commit under way waits for it
// and gives up busy, as a read under the file lock does; once the commit
// is through, the walk goes on from where it stood.
TEST_F(QLMSharedFileTest, ATableWalkSeesCommitsBetweenStepsAndWaitsForOneUnderWay) {
    Fill(6);
    auto database = Open(false, "SHARED", 2);
    const auto table = OpenTable("R");
    table->First();
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 1);
    EXPECT_EQ(table->RecordCount(), 6);
    const pid_t other = StartChild("OTHER", [](TQLMDatabase& database) {
        Exec(database, "UPDATE R SET V = 'changed' WHERE ID = 3");
        Exec(database, "INSERT INTO R VALUES (7, 'new')");
    });
    ASSERT_GT(other, 0);
    ASSERT_TRUE(ExitedCleanly(other));
    table->Next();
    table->Next();
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
    EXPECT_EQ(table->FieldByName("V").AsString(), "changed");
    EXPECT_EQ(table->RecordCount(), 7);

    const pid_t committer = StartCommitUnderWay();
    ASSERT_GT(committer, 0);
    ASSERT_TRUE(WaitFor(progress_->Committing));
    const std::string error = tabletest::ErrorOf([&] { table->Next(); });
    progress_->Done = true;
    EXPECT_NE(error.find("is busy"), std::string::npos) << error;
    EXPECT_TRUE(ExitedCleanly(committer));
    table->Next();
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);
    table->Close();
}

// A seek sees every commit another process ended before it, also on keys
// it found before: a deleted key is gone, a changed row reads as changed, a
// new key is there. A seek that finds nothing leaves the table on its row,
// and a walk goes on from there.
TEST_F(QLMSharedFileTest, ASeekSeesWhatAnotherProcessCommittedBeforeIt) {
    Fill(6);
    auto database = Open(false);
    const auto table = OpenTable("R");
    const auto id = [&] { return table->FieldByName("ID").AsInteger(); };
    const auto value = [&] { return table->FieldByName("V").AsString(); };
    for (int key : {3, 5})
        ASSERT_TRUE(table->FindKey({key})) << key;
    EXPECT_FALSE(table->FindKey({9}));
    EXPECT_EQ(value(), "row");
    const pid_t other = StartChild("OTHER", [](TQLMDatabase& database) {
        Exec(database, "DELETE FROM R WHERE ID = 3");
        Exec(database, "UPDATE R SET V = 'changed' WHERE ID = 5");
        Exec(database, "INSERT INTO R VALUES (9, 'new')");
    });
    ASSERT_GT(other, 0);
    ASSERT_TRUE(ExitedCleanly(other));
    EXPECT_FALSE(table->FindKey({3}));
    EXPECT_EQ(id(), 5) << "a seek that finds nothing does not move";
    table->Next();
    EXPECT_EQ(id(), 6);
    ASSERT_TRUE(table->FindKey({5}));
    EXPECT_EQ(value(), "changed");
    ASSERT_TRUE(table->FindKey({9}));
    EXPECT_EQ(value(), "new");
    table->FindNearest({3});
    EXPECT_EQ(id(), 4);
    table->Next();
    EXPECT_EQ(id(), 5);
    table->Close();
}

// Seeks that jump between the table's pages, coming back to each, read the
// rows as the last commit left them, also where another process changed
// them between two seeks.
TEST_F(QLMSharedFileTest, SeeksComingBackToPagesSeeWhatAnotherProcessCommittedBetweenThem) {
    constexpr int kSpread = 1200; // rows over several record and string pages
    {
        auto database = Open(false);
        database->StartTransaction();
        for (int i = 1; i <= kSpread; ++i)
            Exec(*database, "INSERT INTO R VALUES (" + std::to_string(i) + ", 'row " +
                                std::to_string(i) + "')");
        database->Commit(true);
        database->Close();
    }
    auto database = Open(false);
    const auto table = OpenTable("R");
    const auto value = [&] { return table->FieldByName("V").AsString(); };
    const std::vector<int> keys = {1, 1200, 400, 800, 2, 1199, 401, 801};
    for (int round = 0; round < 2; ++round)
        for (int key : keys) {
            ASSERT_TRUE(table->FindKey({key})) << key;
            EXPECT_EQ(value(), "row " + std::to_string(key));
        }
    const pid_t other = StartChild("OTHER", [](TQLMDatabase& database) {
        Exec(database, "UPDATE R SET V = 'changed' WHERE ID IN (1, 1200, 400, 801)");
        Exec(database, "DELETE FROM R WHERE ID = 2 OR ID = 1199");
    });
    ASSERT_GT(other, 0);
    ASSERT_TRUE(ExitedCleanly(other));
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "changed"}, {1200, "changed"}, {400, "changed"}, {800, "row 800"},
        {2, ""},        {1199, ""},        {401, "row 401"}, {801, "changed"}};
    for (const auto& [key, seen] : expected) {
        EXPECT_EQ(table->FindKey({key}), !seen.empty()) << key;
        if (!seen.empty()) {
            EXPECT_EQ(value(), seen) << key;
        }
    }
    table->Close();
}

// A transaction holds the file for writing from its start: another process
// that tries to add a row to a table the transaction leaves alone waits for
// its commit, however long the transaction reads on, and changes nothing it
// reads meanwhile; its row lands after the transaction's change.
TEST_F(QLMSharedFileTest, AnotherProcessWritesOnlyOnceATransactionReadingOnCommits) {
    Fill(6);
    {
        auto database = Open(false);
        Exec(*database, "CREATE TABLE Q (ID INTEGER, PRIMARY KEY (ID))");
        database->Close();
    }
    // Started before this process opens the file, whose open file it would
    // share.
    const pid_t other = StartChild("OTHER", [&](TQLMDatabase& other) {
        if (!WaitFor(progress_->Reading))
            throw Exception("the transaction did not start");
        progress_->Committing = true;
        Exec(other, "INSERT INTO Q VALUES (7)");
        progress_->Done = true;
    });
    ASSERT_GT(other, 0);
    auto database = Open(false);
    const auto table = OpenTable("R");
    auto valueOf = [&](int id) {
        EXPECT_TRUE(table->FindKey({id})) << id;
        return table->FieldByName("V").AsString();
    };
    database->StartTransaction();
    EXPECT_EQ(valueOf(3), "row");
    progress_->Reading = true;
    ASSERT_TRUE(WaitFor(progress_->Committing));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(valueOf(3), "row");
        EXPECT_EQ(valueOf(5), "row");
        usleep(10 * 1000);
    }
    table->Edit();
    table->FieldByName("V").SetAsString("mine");
    table->Post();
    EXPECT_EQ(valueOf(3), "row");
    EXPECT_FALSE(progress_->Done) << "the other process committed inside the transaction";
    database->Commit(true);
    EXPECT_TRUE(ExitedCleanly(other));
    EXPECT_EQ(valueOf(5), "mine");
    table->Close();
    const TSeen seen = Read("SELECT COUNT(*), SUM(ID) FROM Q");
    EXPECT_EQ(seen.Count, 1);
    EXPECT_EQ(seen.Sum, 7);
}

// Rows deleted one by one through a table in a transaction, then by a
// DELETE statement, are gone, once each commits, for another process that
// had read them all before: from the storage order, the key's index and an
// index of another column, each row left reading whole (its text, which no
// key holds, included).
TEST_F(QLMSharedFileTest, DeletedRowsAreGoneForAnotherProcessFromEveryIndex) {
    constexpr int kDeleteRows = 300;
    const auto textOf = [](int id) {
        return id % 10 == 0
                   ? std::string()
                   : "text " + std::to_string(id) + std::string(static_cast<size_t>(id % 150), 'x');
    };
    const auto keyOf = [](int id) { return id * 7 % kDeleteRows; };
    // The rows left after `deletes` of the two.
    const auto kept = [&](int id, int deletes) {
        return (deletes < 1 || id % 3 != 0) && (deletes < 2 || keyOf(id) >= 30);
    };
    {
        auto database = Open(false);
        Exec(*database, "CREATE TABLE D (ID INTEGER, K INTEGER, V CHAR(200), PRIMARY KEY (ID))");
        Exec(*database, "CREATE INDEX DK ON D (K)");
        for (int id = 1; id <= kDeleteRows; ++id) {
            const std::string text = textOf(id);
            Exec(*database, "INSERT INTO D VALUES (" + std::to_string(id) + ", " +
                                std::to_string(keyOf(id)) + ", " +
                                (text.empty() ? std::string("NULL") : "'" + text + "'") + ")");
        }
        database->Close();
    }
    // Rows, ID sum and the text of every row checked, in the order of the
    // index on `fields` (none: storage order).
    const auto walk = [&](TQLMDatabase& database, const std::string& fields) {
        TQLMTable table(nullptr);
        table.SetDatabaseName(database.DatabaseName());
        table.SetTableName("D");
        table.SetIndexFieldNames(fields);
        table.Open();
        TSeen seen;
        for (table.First(); !table.Eof(); table.Next()) {
            const int id = table.FieldByName("ID").AsInteger();
            const TField& text = table.FieldByName("V");
            if ((text.IsNull() ? std::string() : text.AsString()) != textOf(id))
                throw Exception("row " + std::to_string(id) + " reads '" + text.AsString() + "'");
            ++seen.Count;
            seen.Sum += id;
        }
        table.Close();
        return seen;
    };
    const pid_t reader = StartChild("READER", [&](TQLMDatabase& database) {
        for (int deletes = 0; deletes <= 2; ++deletes) {
            for (int waited = 0; progress_->Committed < deletes; ++waited) {
                if (waited == 10000)
                    throw Exception("the deletes were not committed");
                usleep(1000);
            }
            TSeen expected;
            for (int id = 1; id <= kDeleteRows; ++id)
                if (kept(id, deletes)) {
                    ++expected.Count;
                    expected.Sum += id;
                }
            for (const std::string fields : {"", "ID", "K"}) {
                const TSeen seen = walk(database, fields);
                if (seen.Count != expected.Count || seen.Sum != expected.Sum)
                    throw Exception("after " + std::to_string(deletes) + " deletes, by '" + fields +
                                    "': " + std::to_string(seen.Count) + " rows, ID sum " +
                                    std::to_string(seen.Sum));
            }
            progress_->Checked = deletes + 1;
        }
    });
    ASSERT_GT(reader, 0);
    const auto checked = [&](int states) {
        for (int waited = 0; progress_->Checked < states && waited < 10000; ++waited)
            usleep(1000);
        return progress_->Checked >= states;
    };
    ASSERT_TRUE(checked(1));
    {
        auto database = Open(false);
        const auto table = OpenTable("D");
        database->StartTransaction();
        for (int id = 3; id <= kDeleteRows; id += 3) {
            ASSERT_TRUE(table->FindKey({id})) << id;
            table->Delete();
        }
        database->Commit(true);
        table->Close();
        progress_->Committed = 1;
        EXPECT_TRUE(checked(2));
        Exec(*database, "DELETE FROM D WHERE K < 30");
        progress_->Committed = 2;
        database->Close();
    }
    EXPECT_TRUE(ExitedCleanly(reader));
}

// A table walked over and over, step by step, while another process
// rewrites every row in one commit after the other (texts of changing
// length, so string items move between pages): each walk sees every row
// once, in key order, and each step sees every commit that ended before it
// began and none older than the step before it saw, so a step never serves
// a page kept from before a commit, nor a row of two commits.
TEST_F(QLMSharedFileTest, TableWalksSeeEachCommitOnceItEndsWhileAnotherProcessRewritesRows) {
    constexpr int kWalkRows = 300;
    constexpr int kCommits = 150;
    Fill(kWalkRows);
    const auto textOf = [](int gen) {
        return gen == 0 ? std::string("row")
                        : std::to_string(gen) + std::string(static_cast<size_t>(gen % 7), '.');
    };
    const pid_t writer = StartChild("WRITER", [&](TQLMDatabase& database) {
        WaitFor(progress_->Reading);
        for (int gen = 1; gen <= kCommits; ++gen) {
            Exec(database, "UPDATE R SET V = '" + textOf(gen) + "'");
            progress_->Committed = gen;
        }
        progress_->Done = true;
    });
    ASSERT_GT(writer, 0);
    auto database = Open(false);
    const auto table = OpenTable("R");
    progress_->Reading = true;
    std::string failure;
    int walks = 0;
    int last = 0;
    while (!progress_->Done && failure.empty()) {
        int rows = 0;
        int ended = progress_->Committed;
        for (table->First(); !table->Eof() && failure.empty(); table->Next()) {
            ++rows;
            const int id = table->FieldByName("ID").AsInteger();
            const std::string text = table->FieldByName("V").AsString();
            const int gen = text == "row" ? 0 : std::stoi(text);
            if (id != rows || gen < last || gen < ended || text != textOf(gen))
                failure = "walk " + std::to_string(walks) + " step " + std::to_string(rows) +
                          ": row " + std::to_string(id) + " '" + text + "' after commit " +
                          std::to_string(last) + ", " + std::to_string(ended) + " ended";
            last = gen;
            ended = progress_->Committed;
        }
        if (failure.empty() && rows != kWalkRows)
            failure = "walk " + std::to_string(walks) + " saw " + std::to_string(rows) + " rows";
        ++walks;
    }
    table->Close();
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(ExitedCleanly(writer));
}

// Two processes changing the file at the same moment, in each way a change
// reaches it: single rows each committed on their own, rows in a
// transaction, and new tables in the table list. Each change is made to
// pages read from the file, so the two must take turns from the read to the
// commit: otherwise one commits its copy of a page over the other's, losing
// rows, leaving index entries that point at another process's row, or
// losing a table.
constexpr int kRowsEach = 200;
constexpr int kTablesEach = 30;

void InsertRows(TQLMDatabase& database, int base, int from, int to) {
    for (int i = from; i < to; ++i)
        Exec(database, "INSERT INTO R VALUES (" + std::to_string(base + i) + ", 'new')");
}

struct TWritersCase {
    const char* Name;
    void (*Work)(TQLMDatabase& database, const std::string& name, int base);
    // What each process adds.
    int Rows;
    int Tables;
};

const TWritersCase kWritersCases[] = {
    {"CommitPerRow",
     [](TQLMDatabase& database, const std::string&, int base) {
         InsertRows(database, base, 0, kRowsEach);
     },
     kRowsEach, 0},
    {"Transactions",
     [](TQLMDatabase& database, const std::string&, int base) {
         for (int part = 0; part < 4; ++part) {
             database.StartTransaction();
             InsertRows(database, base, part * kRowsEach / 4, (part + 1) * kRowsEach / 4);
             database.Commit(true);
         }
     },
     kRowsEach, 0},
    {"NewTables",
     [](TQLMDatabase& database, const std::string& name, int) {
         for (int i = 0; i < kTablesEach; ++i)
             Exec(database, "CREATE TABLE " + name + "_" + std::to_string(i) +
                                " (ID INTEGER, PRIMARY KEY (ID))");
     },
     0, kTablesEach},
};

void PrintTo(const TWritersCase& test, std::ostream* out) {
    *out << test.Name;
}

class QLMSharedFileWritersTest : public QLMSharedFileTest,
                                 public ::testing::WithParamInterface<TWritersCase> {};

TEST_P(QLMSharedFileWritersTest, TwoProcessesChangingTheFileAtOnceLoseNothing) {
    Fill(50);
    ASSERT_NO_FATAL_FAILURE(RunTwoWriters([](TQLMDatabase& database, const std::string& name,
                                             int base) { GetParam().Work(database, name, base); }));
    // Every row once, read through the table and through its index by a
    // process of its own.
    const pid_t check = StartChild("CHECK", [](TQLMDatabase&) {
        const int rows = GetParam().Rows;
        const int64_t count = 50 + 2 * rows;
        const int64_t sum = 50 * 51 / 2 + int64_t{rows} * (3000 + rows - 1);
        for (const char* sql :
             {"SELECT COUNT(*), SUM(ID) FROM R", "SELECT COUNT(*), SUM(ID) FROM R WHERE ID >= 0"}) {
            const TSeen seen = Read(sql, "CHECK");
            if (seen.Count != count || seen.Sum != sum)
                throw Exception(std::string(sql) + ": " + std::to_string(seen.Count) +
                                " rows summing to " + std::to_string(seen.Sum));
        }
    });
    ASSERT_GT(check, 0);
    EXPECT_TRUE(ExitedCleanly(check));
    auto database = Open(true);
    std::vector<std::string> names;
    database->GetTableNames(names);
    EXPECT_EQ(names.size(), size_t{1} + 2 * GetParam().Tables);
}

INSTANTIATE_TEST_SUITE_P(Writes, QLMSharedFileWritersTest, ::testing::ValuesIn(kWritersCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
