// qlmquery stopped from outside while its query has spilled into temporary
// files, as a user's Ctrl-C or a time limit stops it: nothing of its own is
// left in the temporary folder.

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
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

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
    const auto exec = [](const std::string& sql) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("SPILLS");
        query.SetSQLText(sql);
        query.ExecSQL();
    };
    exec("CREATE TABLE Large (Data BLOB)");
    exec("CREATE TABLE Copies (N INTEGER)");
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
        exec("INSERT INTO Copies (N) VALUES (" + std::to_string(n) + ")");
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
