// qlmquery stopped from outside, as a user's Ctrl-C or a time limit stops it:
// a query that has spilled into temporary files leaves nothing of its own in
// the temporary folder, and a statement that writes rows says how many it
// wrote.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/data/TField.h"
#include "platform/os/TProcess.h"
#include "tests/dbengine/base/support/QLMTestTemporaryFiles.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>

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
    {
        TQLMEngine::Instance();
        RegisterSQLEngine();
        TQLMDatabase database(nullptr);
        database.SetDatabaseName("INSERTS");
        database.SetDatabaseFileName(file);
        database.CreateDatabase();
        database.Open();
        Exec("INSERTS", "CREATE TABLE Copies (N INTEGER)");
        Exec("INSERTS", "CREATE TABLE Target (N INTEGER)");
        for (int n = 1; n <= 100; ++n)
            Exec("INSERTS", "INSERT INTO Copies (N) VALUES (" + std::to_string(n) + ")");
        database.Close();
    }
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
