// qlmquery stopped from outside, as a user's Ctrl-C or a time limit stops it:
// a query that has spilled into temporary files leaves nothing of its own in
// the temporary folder, a statement that writes rows says how many it wrote
// and whether they stay, and the file holds what it says.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/data/TField.h"
#include "platform/os/TProcess.h"
#include "tests/dbengine/base/support/QLMTestTemporaryFiles.h"
#include "tests/platform/paradox/PxTestFolder.h"
#include "tools/qlmquery/TInterrupt.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void Exec(const std::string& database, const std::string& sql) {
    TQLMQuery query(nullptr);
    query.SetDatabaseName(database);
    query.SetSQLText(sql);
    query.ExecSQL();
}

int Count(const std::string& database, const std::string& table) {
    TQLMQuery count(nullptr);
    count.SetDatabaseName(database);
    count.SetSQLText("SELECT COUNT(*) FROM " + table);
    count.Open();
    return count.Fields(0).AsInteger();
}

// The commits made to a database file so far, from its header.
int32_t ChangeCounter(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char bytes[4];
    int32_t counter = -1;
    if (in.seekg(22) && in.read(bytes, sizeof bytes))
        std::memcpy(&counter, bytes, sizeof counter);
    return counter;
}

// A database whose one large value (past what a stream keeps in memory)
// each row of a join copies: every copy passes through a temporary file.
void MakeSpillingDatabase(const std::string& file) {
    TQLMEngine::Instance();
    RegisterSQLEngine();
    TQLMDatabase database(nullptr);
    database.SetDatabaseName("SPILLS");
    database.SetDatabaseFileName(file);
    database.CreateDatabase();
    database.Open();
    Exec("SPILLS", "CREATE TABLE Large (Data BLOB)");
    Exec("SPILLS", "CREATE TABLE Copies (N INTEGER)");
    TQLMTable large(nullptr);
    large.SetDatabaseName("SPILLS");
    large.SetTableName("Large");
    large.Open();
    std::mt19937 random(7);
    std::string value(4 << 20, '\0');
    for (char& c : value)
        c = static_cast<char>(random());
    large.Append();
    large.FieldByName("Data").SetAsString(value);
    large.Post();
    large.Close();
    for (int n = 1; n <= 200; ++n)
        Exec("SPILLS", "INSERT INTO Copies (N) VALUES (" + std::to_string(n) + ")");
    database.Close();
}

// Waits until the process holds a file in `folder` (true) or has ended.
bool HoldsAFileIn(const std::string& folder, TProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && process.Running()) {
        if (!FilesHeldIn(folder, process.Pid()).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// A database with the table Copies (N from 1 to 100), an empty Target and
// Big, of `bigRows` rows (a multiple of 10,000).
void MakeInsertsDatabase(const std::string& file, int bigRows = 0) {
    TQLMEngine::Instance();
    RegisterSQLEngine();
    TQLMDatabase database(nullptr);
    database.SetDatabaseName("INSERTS");
    database.SetDatabaseFileName(file);
    database.CreateDatabase();
    database.Open();
    Exec("INSERTS", "CREATE TABLE Copies (N INTEGER)");
    Exec("INSERTS", "CREATE TABLE Target (N INTEGER)");
    Exec("INSERTS", "CREATE TABLE Big (N INTEGER)");
    database.StartTransaction();
    for (int n = 1; n <= 100; ++n)
        Exec("INSERTS", "INSERT INTO Copies (N) VALUES (" + std::to_string(n) + ")");
    Exec("INSERTS", "INSERT INTO Big SELECT A.N FROM Copies A, Copies B, Copies C WHERE C.N <= " +
                        std::to_string(bigRows / 10000));
    database.Commit(true);
    database.Close();
}

// The rows of a table of the file.
int CountIn(const std::string& file, const std::string& table) {
    TQLMDatabase database(nullptr);
    database.SetDatabaseName("INSERTS");
    database.SetDatabaseFileName(file);
    database.Open();
    const int rows = Count("INSERTS", table);
    database.Close();
    return rows;
}

// Waits until the file holds the text (true) or the process has ended.
bool Says(const std::string& file, const std::string& text, TProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && process.Running()) {
        if (PxTestFolder::Read(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// What the process has written so far, in bytes (/proc/PID/io), and the
// processor time it has used, in clock ticks (/proc/PID/stat); -1 once it
// has ended.
long long BytesWritten(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value && key != "wchar:")
        value = -1;
    return value;
}

long long ProcessorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The fields after the program's name, which may hold blanks: the
    // state is the third field, user and system time the 14th and 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    long long user = -1;
    long long system = -1;
    return fields >> user >> system ? user + system : -1;
}

// Waits until the measure of the process has grown by `by` since asked
// (true), or the process has ended.
bool Grows(TProcess& process, long long (*measure)(pid_t), long long by) {
    const long long start = measure(process.Pid());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && process.Running()) {
        if (start >= 0 && measure(process.Pid()) >= start + by)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

TEST(QlmqueryInterruptTest, AStoppedQueryLeavesNoTemporaryFile) {
    PxTestFolder folder;
    MakeSpillingDatabase(folder.File("look.adb"));
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        const std::string temp = folder.File("temp" + std::to_string(signal));
        fs::create_directory(temp);
        // The tool's temporary folder is its own here: no drive map names one.
        const std::string script = folder.File("run.bat");
        PxTestFolder::Write(script, "TMPDIR='" + temp +
                                        "' SKYROW_DRIVES= exec '" QLMQUERY_PATH
                                        "' look.adb 'SELECT Large.Data FROM Large, Copies ORDER BY "
                                        "Copies.N' > /dev/null 2>&1\n");
        TProcess run = TProcess::Start(script, "", folder.Path(), SW_HIDE);

        const bool spilled = HoldsAFileIn(temp, run);
        kill(run.Pid(), signal);
        ASSERT_TRUE(run.WaitFor(30000)) << "signal " << signal;

        EXPECT_TRUE(spilled) << "signal " << signal << ": the query never held a file";
        EXPECT_NE(run.ExitCode(), 0u) << "signal " << signal;
        EXPECT_TRUE(fs::is_empty(temp)) << "signal " << signal;
    }
}

// An INSERT ... SELECT commits its rows in batches, and stopped, the rows it
// wrote so far: they stay, the tool says how many there are and leaves the
// file whole.
TEST(QlmqueryInterruptTest, AnInterruptedInsertSaysHowManyRowsItWrote) {
    PxTestFolder folder;
    const std::string file = folder.File("look.adb");
    MakeInsertsDatabase(file);
    struct Case {
        int signal;
        std::string script; // the statements; a second one does not run
        std::string statement, after;
        uint32_t status;
    } cases[] = {
        {SIGINT, "INSERT INTO Target SELECT A.N FROM Copies A, Copies B, Copies C", "", "", 130},
        {SIGTERM,
         "INSERT INTO Target SELECT A.N FROM Copies A, Copies B, Copies C; DELETE FROM Copies",
         "statement 1: ", "; the statements after it did not run", 143},
    };
    for (const Case& c : cases) {
        const std::string script = folder.File("run.bat");
        PxTestFolder::Write(script, "SKYROW_DRIVES= exec '" QLMQUERY_PATH "' --write look.adb '" +
                                        c.script + "' > out.txt 2>&1\n");
        const int32_t before = ChangeCounter(file);
        TProcess run = TProcess::Start(script, "", folder.Path(), SW_HIDE);
        // Rows are being written once a few batches have been committed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ChangeCounter(file) < before + 3 && run.Running() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(run.Pid(), c.signal);
        ASSERT_TRUE(run.WaitFor(30000)) << "signal " << c.signal;
        EXPECT_EQ(run.ExitCode(), c.status) << "signal " << c.signal;

        TQLMDatabase database(nullptr);
        database.SetDatabaseName("INSERTS");
        database.SetDatabaseFileName(file);
        database.Open();
        const int rows = Count("INSERTS", "Target");
        EXPECT_EQ(Count("INSERTS", "Copies"), 100) << "signal " << c.signal;
        database.Close();
        EXPECT_GE(rows, 2) << "signal " << c.signal;
        EXPECT_EQ(PxTestFolder::Read(folder.File("out.txt")),
                  "qlmquery: " + c.statement + "interrupted: " + std::to_string(rows) +
                      " rows written, which stay; the statement stopped before the next" + c.after +
                      "\n");
        database.Open();
        Exec("INSERTS", "DELETE FROM Target");
        database.Close();
    }
}

// Stopped in the SELECT part of an INSERT (a join of a hundred million rows
// that would take minutes) or while it writes rows inside a transaction, the
// run says at once what stays, and the file holds just that.
TEST(QlmqueryInterruptTest, WhatAnInterruptedRunSaysStaysIsWhatTheFileHolds) {
    PxTestFolder folder;
    const std::string file = folder.File("look.adb");
    MakeInsertsDatabase(file, 1000000);
    const std::string join = "INSERT INTO Target SELECT A.N FROM Copies A, Copies B, Copies C, "
                             "Copies D";
    const std::string rolledBack = "; the transaction begun by statement 1 was rolled back: none "
                                   "of its changes stay; the statements after it did not run";
    struct Case {
        std::string script;
        // What the statements before it print; the signal is sent once they
        // have, and once the join has run a while (`joining`) or the rows of
        // Big are being written.
        std::string printed;
        bool joining;
        std::string said; // a regular expression; its group: the rows written
    } cases[] = {
        {"DELETE FROM Target; " + join + "; DELETE FROM Copies", "0 rows affected\n", true,
         "qlmquery: statement 2: interrupted: no row written; the statement stopped before the "
         "first; the statements after it did not run\n"},
        {"START TRANSACTION; " + join + "; COMMIT", "0 rows affected\n", true,
         "qlmquery: statement 2: interrupted: no row written; the statement stopped before the "
         "first" +
             rolledBack + "\n"},
        {"START TRANSACTION; INSERT INTO Target VALUES (0); INSERT INTO Target SELECT N FROM Big; "
         "COMMIT",
         "0 rows affected\n1 row affected\n", false,
         "qlmquery: statement 3: interrupted: (\\d+) rows written; the statement stopped before "
         "the next" +
             rolledBack + "\n"},
    };
    for (const Case& c : cases) {
        const std::string temp = folder.File("temp");
        fs::create_directories(temp);
        // The case before left its output: what this run prints is waited for
        // in a file of its own, not found at once in that one's.
        fs::remove(folder.File("out.txt"));
        const std::string script = folder.File("run.bat");
        PxTestFolder::Write(script, "TMPDIR='" + temp +
                                        "' SKYROW_DRIVES= exec '" QLMQUERY_PATH
                                        "' --write look.adb '" +
                                        c.script + "' > out.txt 2>&1\n");
        TProcess run = TProcess::Start(script, "", folder.Path(), SW_HIDE);
        // The join computes its rows in memory, a fifth of a second in; the
        // copy from Big writes the new rows into the file.
        const bool started = Says(folder.File("out.txt"), c.printed, run) &&
                             (c.joining ? Grows(run, ProcessorTicks, sysconf(_SC_CLK_TCK) / 5)
                                        : Grows(run, BytesWritten, 256 << 10));
        kill(run.Pid(), SIGINT);
        const bool ended = run.WaitFor(30000);
        if (!ended) {
            kill(run.Pid(), SIGKILL);
            run.WaitFor(30000);
        }
        ASSERT_TRUE(ended) << c.script << ": still running 30 s after the signal";
        EXPECT_TRUE(started) << c.script;
        EXPECT_EQ(run.ExitCode(), 130u) << c.script;

        const std::string out = PxTestFolder::Read(folder.File("out.txt"));
        std::smatch said;
        EXPECT_TRUE(std::regex_match(out, said, std::regex(c.printed + c.said))) << out;
        if (said.size() > 1) {
            EXPECT_GT(std::stoi(said[1]), 0) << "stopped while it wrote rows";
        }
        EXPECT_EQ(CountIn(file, "Target"), 0) << c.script;
        EXPECT_EQ(CountIn(file, "Copies"), 100) << c.script;
        EXPECT_TRUE(fs::is_empty(temp)) << c.script;
    }
}

// How a statement answers a signal: one that stops at its next row has the
// engine's flag set; one that runs to its end says at once that the signal
// was seen.
TEST(QlmqueryInterruptTest, ASignalIsSaidToBeSeenAtOnceWhenTheStatementRunsToItsEnd) {
    for (const auto stop : {TInterrupt::TStop::AtNextRow, TInterrupt::TStop::AtEnd}) {
        testing::internal::CaptureStderr();
        {
            TInterrupt interrupt;
            interrupt.StopAt(stop);
            EXPECT_EQ(TInterrupt::Received(), 0);
            EXPECT_FALSE(TInterrupt::Flag());
            std::raise(SIGINT);
            EXPECT_EQ(TInterrupt::Received(), SIGINT);
            EXPECT_TRUE(TInterrupt::Flag());
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  stop == TInterrupt::TStop::AtEnd
                      ? "qlmquery: interrupt seen: the statement runs to its end, then the run "
                        "stops\n"
                      : "");
    }
}
