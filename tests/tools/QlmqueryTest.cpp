// qlmquery run as a user runs it, on a database file of its own.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "tests/platform/paradox/PxTestFolder.h"
#include "tests/tools/ProgramRun.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

class QlmqueryTest : public ::testing::Test {
protected:
    QlmqueryTest() {
        TQLMEngine::Instance();
        TQLMDatabase database(nullptr);
        database.SetDatabaseName("QLMQUERYTEST");
        database.SetDatabaseFileName(file);
        database.CreateDatabase();
    }

    TProgramRun Run(const std::string& arguments) const {
        return TProgramRun(folder.Path(), QLMQUERY_PATH, arguments);
    }

    PxTestFolder folder;
    std::string file = folder.File("look.adb");
};

} // namespace

TEST_F(QlmqueryTest, WritesOnlyWhenAskedAndPrintsWhatItFinds) {
    // A relative path is a file of the current folder.
    ASSERT_EQ(Run("--write look.adb \"CREATE TABLE Bags (Line INTEGER, Name VARCHAR(20))\"").Status,
              0);
    EXPECT_EQ(
        Run("--write look.adb \"INSERT INTO Bags (Line, Name) VALUES (1, 'north, first')\"").Output,
        "1 row affected\n");
    ASSERT_EQ(Run("--write look.adb \"INSERT INTO Bags (Line) VALUES (2)\"").Status, 0);

    // Read-only by default: a changing statement is refused and the file stays as it was.
    const std::string before = PxTestFolder::Read(file);
    for (const char* statement :
         {"DELETE FROM Bags", " update Bags SET Line = 3", "DROP TABLE Bags"}) {
        const TProgramRun refused = Run(std::string("look.adb \"") + statement + "\"");
        EXPECT_EQ(refused.Status, 1) << statement;
        EXPECT_NE(refused.Output.find("only with --write"), std::string::npos) << refused.Output;
    }
    EXPECT_EQ(PxTestFolder::Read(file), before);

    EXPECT_EQ(Run("--csv look.adb \"SELECT Line, Name FROM Bags ORDER BY Line\"").Output,
              "Line,Name\n1,\"north, first\"\n2,\n");
    EXPECT_EQ(Run("look.adb \"SELECT Line, Name FROM Bags ORDER BY Line\"").Output,
              "Line\tName\n1\tnorth, first\n2\t\\N\n");
    EXPECT_EQ(Run("--tables look.adb").Output, "table\nBags\n");
    const std::string columns = Run("--columns Bags look.adb").Output;
    EXPECT_EQ(
        columns.rfind("column\ttype\tsize\trequired\nLine\tInteger\t0\tno\nName\tString\t20", 0),
        0u)
        << columns;
}

TEST_F(QlmqueryTest, BadUseAndMissingFilesAreReportedClearly) {
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"look.adb", 2, "qlmquery: give one database and one statement"},
        {"--tables", 2, "qlmquery: no database given"},
        {"--bogus look.adb \"SELECT 1\"", 2, "qlmquery: unknown option --bogus"},
        {"missing.adb \"SELECT * FROM Bags\"", 1, "missing.adb"},
        {"look.adb \"SELECT * FROM Nowhere\"", 1, "Nowhere"},
    };
    for (const Case& c : cases) {
        const TProgramRun run = Run(c.arguments);
        EXPECT_EQ(run.Status, c.status) << c.arguments;
        EXPECT_NE(run.Output.find(c.message), std::string::npos)
            << c.arguments << ": " << run.Output;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing.adb")));
}
