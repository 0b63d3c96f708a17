// qlmquery run as a user runs it, on a database file of its own.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "tests/platform/paradox/PxTestFolder.h"
#include "tests/tools/ProgramRun.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

class QlmqueryTest : public ::testing::Test {
protected:
    QlmqueryTest() {
        TQLMEngine::Instance();
        RegisterSQLEngine();
        database.SetDatabaseName("QLMQUERYTEST");
        database.SetDatabaseFileName(file);
        database.SetExclusive(false);
        database.CreateDatabase();
    }

    TProgramRun Run(const std::string& arguments, const std::string& input = {},
                    const std::string& stdoutTo = {}) const {
        return TProgramRun(folder.Path(), QLMQUERY_PATH, arguments, input, stdoutTo);
    }

    // Runs a statement in this process, through a shared open of the file.
    void Exec(const std::string& sql, const std::string& value = {}) {
        database.Open();
        TQLMQuery query(nullptr);
        query.SetDatabaseName("QLMQUERYTEST");
        query.SetSQLText(sql);
        if (!value.empty())
            query.ParamByName("value").SetValue(TVariant(value));
        query.ExecSQL();
    }

    PxTestFolder folder;
    std::string file = folder.File("look.adb");
    TQLMDatabase database{nullptr};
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
        {"look.adb", 2, "qlmquery: no statement given"},
        {"look.adb \"SELECT 1\" \"SELECT 2\"", 2, "qlmquery: give one database and at most one"},
        {"--tables", 2, "qlmquery: no database given"},
        {"--bogus look.adb \"SELECT 1\"", 2, "qlmquery: unknown option --bogus"},
        {"missing.adb \"SELECT * FROM Bags\"", 1, "missing.adb' does not exist - "},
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

TEST_F(QlmqueryTest, StatementsFromTheStandardInputRunInOrderAndStopAtTheFirstError) {
    const TProgramRun run =
        Run("--write look.adb", "CREATE TABLE Bags (Line INTEGER, Name VARCHAR(20));\n"
                                "INSERT INTO Bags VALUES (1, 'h\xC3\xA9llo; north');\n"
                                "SELECT Line, Name FROM Bags;\n");
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Output, "0 rows affected\n1 row affected\nLine\tName\n1\th\xC3\xA9llo; north\n");
    // The value was stored as one character, not as two.
    EXPECT_EQ(Run("look.adb \"SELECT Name FROM Bags WHERE Name LIKE 'h_llo%'\"").Output,
              "Name\nh\xC3\xA9llo; north\n");

    const TProgramRun stopped = Run("--write look.adb", "INSERT INTO Bags VALUES (2, 'a');\n"
                                                        "SELEC * FROM Bags;\n"
                                                        "INSERT INTO Bags VALUES (3, 'b')");
    EXPECT_EQ(stopped.Status, 1);
    EXPECT_NE(stopped.Output.find("1 row affected\nqlmquery: statement 2: SQL token expected, "
                                  "but 'SELEC' found"),
              std::string::npos)
        << stopped.Output;
    EXPECT_EQ(Run("--csv look.adb \"SELECT Line FROM Bags ORDER BY Line\"").Output, "Line\n1\n2\n");
}

TEST_F(QlmqueryTest, ErrorsSayWhatIsWrongAndEndWithStatusOne) {
    ASSERT_EQ(Run("--write look.adb \"CREATE TABLE Bags (Line INTEGER)\"").Status, 0);
    std::filesystem::create_directory(folder.File("card"));
    struct Case {
        std::string arguments, input;
        std::string message;
    } cases[] = {
        {"look.adb \"SELEC * FROM Bags\"", "", "qlmquery: SQL token expected, but 'SELEC' found"},
        // A script that would change the file is refused as a whole.
        {"look.adb", "SELECT * FROM Bags; DELETE FROM Bags",
         "qlmquery: statement 2: the statement "
         "may change the database"},
        {"look.adb \"SELECT * FROM Bags; SELECT * FROM Nowhere\"", "",
         "Line\nqlmquery: statement 2: table Nowhere does not exist"},
        {"--write look.adb", "INSERT INTO Bags VALUES ('\xC5\x82')",
         "qlmquery: line 1: the character U+0142 cannot be stored"},
        {"card \"SELECT * FROM Bags\"", "", "qlmquery: card is not a file but a folder"},
    };
    for (const Case& c : cases) {
        const TProgramRun run = Run(c.arguments, c.input);
        EXPECT_EQ(run.Status, 1) << c.arguments;
        EXPECT_NE(run.Output.find(c.message), std::string::npos)
            << c.arguments << ": " << run.Output;
    }
    EXPECT_EQ(Run("look.adb \"SELECT COUNT(*) FROM Bags\"").Output, "COUNT(*)\n0\n");

    // A table whose first page of rows is lost: the file opens, the table does not.
    std::string bytes = PxTestFolder::Read(file);
    constexpr std::size_t page = 4096, firstRows = 6;
    ASSERT_GE(bytes.size(), (firstRows + 1) * page);
    bytes.replace(firstRows * page, page, std::string(page, '\0'));
    PxTestFolder::Write(folder.File("damaged.adb"), bytes);
    const TProgramRun damaged = Run("damaged.adb \"SELECT * FROM Bags\"");
    EXPECT_EQ(damaged.Status, 1);
    EXPECT_NE(damaged.Output.find("qlmquery: table Bags is damaged: "), std::string::npos)
        << damaged.Output;
}

TEST_F(QlmqueryTest, ValuesPrintOnOneLineAndComputedHeadersStayTheSame) {
    Exec("CREATE TABLE Notes (ID INTEGER, Note VARCHAR(20), Data BLOB, Memo MEMO)");
    {
        TQLMTable table(nullptr);
        table.SetDatabaseName("QLMQUERYTEST");
        table.SetTableName("Notes");
        table.Open();
        const auto add = [&](int id, const std::string& note, const std::string& data) {
            table.Append();
            table.FieldByName("ID").SetAsInteger(id);
            table.FieldByName("Note").SetAsString(note);
            table.FieldByName("Data").SetAsString(data);
            table.FieldByName("Memo").SetAsString(data);
            table.Post();
        };
        add(1, std::string("a\0b\x01", 4), std::string("PNG\0\x01\n", 6));
        add(2, "", "");
        table.Append();
        table.FieldByName("ID").SetAsInteger(3);
        table.Post();
    }
    // A string ends at a NUL byte and an empty one is stored as null; a memo
    // keeps both. The database stays open here, shared, as a writer keeps it: the tool looks beside
    // it.
    const std::string query =
        "look.adb \"SELECT ID, Note, Data, Memo, ID * 2 FROM Notes ORDER BY ID; "
        "SELECT COUNT(*), MAX(ID) AS Highest FROM Notes\"";
    const TProgramRun first = Run(query);
    EXPECT_EQ(first.Status, 0) << first.Output;
    EXPECT_EQ(first.Output, "ID\tNote\tData\tMemo\tID * 2\n"
                            "1\ta\t<6 bytes>\tPNG\\x00\\x01\\n\t2\n"
                            "2\t\\N\t\\N\t\\N\t4\n"
                            "3\t\\N\t\\N\t\\N\t6\n"
                            "COUNT(*)\tHighest\n3\t3\n");
    EXPECT_EQ(Run(query).Output, first.Output);
}

// Input from another editor or made by mistake is read or refused whole, and
// an error names its line and column in the input, not in its statement.
TEST_F(QlmqueryTest, OddInputIsReadOrRefusedAndErrorsPointIntoTheInput) {
    ASSERT_EQ(Run("--write look.adb", "CREATE TABLE T (ID INTEGER, B VARCHAR(10));"
                                      "CREATE TABLE U (ID INTEGER);"
                                      "INSERT INTO T VALUES (1, 'one');"
                                      "INSERT INTO T VALUES (2, '\x01');"
                                      "INSERT INTO T VALUES (3, '\\x01');"
                                      "INSERT INTO T VALUES (0, 'a\tb\nc')")
                  .Status,
              0);
    const std::string before = PxTestFolder::Read(file);
    struct Case {
        std::string arguments, input;
        int status;
        std::string output;
    } cases[] = {
        // A NUL byte would end the engine's text there: refused before
        // anything runs, in a value and between statements.
        {"--write look.adb", std::string("INSERT INTO T VALUES (9, 'a\0b')", 31), 1,
         "qlmquery: line 1, column 28: a NUL byte cannot be part of SQL text\n"},
        {"--write look.adb", std::string("DELETE FROM T;\r\n\0SELECT * FROM T", 32), 1,
         "qlmquery: line 2, column 1: a NUL byte cannot be part of SQL text\n"},
        // An editor's "UTF-8 with BOM".
        {"look.adb", "\xEF\xBB\xBFSELECT ID FROM T WHERE ID = 1", 0, "ID\n1\n"},
        // The parser names the condition's first token and stops at "!".
        {"look.adb", "SELECT ID FROM T WHERE ID = 1;\n\nSELECT ID\r\nFROM T\nWHERE ID != 1", 1,
         "ID\n1\nqlmquery: statement 2: Boolean expression expected, but 'ID' found at line 5, "
         "column 7 - Native error: 30066\nqlmquery: parsing stopped at line 5, column 10 ('!')\n"},
        {"look.adb", "SELECT ID FROM T WHERE ID = 1; SELECT ID FROM T WHERE ID = ;", 1,
         "ID\n1\nqlmquery: statement 2: Boolean expression expected, but 'ID' found at line 1, "
         "column 55 - Native error: 30066\nqlmquery: parsing stopped at line 1, column 60 (the end "
         "of the statement)\n"},
        // A control byte and the text of its escape differ in both forms.
        {"--csv look.adb \"SELECT B FROM T WHERE ID > 1 ORDER BY ID\"", "", 0,
         "B\n\\x01\n\\\\x01\n"},
        {"look.adb \"SELECT B FROM T WHERE ID > 1 ORDER BY ID\"", "", 0, "B\n\\x01\n\\\\x01\n"},
        // A tab and a line break (stored as CR LF) keep the row on one line in both.
        {"--csv look.adb \"SELECT B FROM T WHERE ID = 0\"", "", 0, "B\na\\tb\\r\\nc\n"},
        {"look.adb \"SELECT B FROM T WHERE ID = 0\"", "", 0, "B\na\\tb\\r\\nc\n"},
        // An outer join without a column pair.
        {"look.adb \"SELECT T.ID FROM T LEFT JOIN U ON T.ID < U.ID\"", "", 1,
         "qlmquery: Empty field list, item count = 0 - Native error: 10333\nqlmquery: hint: an "
         "outer join's ON needs an equality between a column of each side, such as A.ID = B.ID; "
         "its other conditions filter the joined rows as WHERE does\n"},
        {"--columns", "", 2,
         "qlmquery: --columns needs the table's name: --columns TABLE DATABASE\n"},
    };
    for (const Case& c : cases) {
        const TProgramRun run = Run(c.arguments, c.input);
        EXPECT_EQ(run.Status, c.status) << c.arguments;
        EXPECT_EQ(run.Output.substr(0, c.output.size()), c.output) << c.arguments;
    }
    EXPECT_EQ(PxTestFolder::Read(file), before);
}

// Rows lost on the way out end the run with an error, whatever printed them.
TEST_F(QlmqueryTest, OutputThatCannotBeWrittenEndsWithStatusOne) {
    ASSERT_EQ(Run("--write look.adb \"CREATE TABLE Bags (Line INTEGER)\"").Status, 0);
    struct Case {
        std::string arguments, stdoutTo, message;
    } cases[] = {
        {"look.adb \"SELECT * FROM Bags\"", ">/dev/full", "No space left on device"},
        {"--tables look.adb", ">/dev/full", "No space left on device"},
        {"--columns Bags look.adb", ">/dev/full", "No space left on device"},
        {"--write look.adb \"INSERT INTO Bags VALUES (1)\"", ">/dev/full",
         "No space left on device; the statement had run: its changes stay"},
        {"look.adb \"SELECT * FROM Bags\"", ">&-", "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        const TProgramRun run = Run(c.arguments, {}, c.stdoutTo);
        EXPECT_EQ(run.Status, 1) << c.arguments << c.stdoutTo;
        EXPECT_EQ(run.Output, "qlmquery: cannot write the output: " + c.message + "\n")
            << c.arguments << c.stdoutTo;
    }
    // A closed output is found before anything is opened: else the database
    // file would take its descriptor, and "1 row affected" its first bytes.
    const TProgramRun closed = Run("--write look.adb \"INSERT INTO Bags VALUES (2)\"", {}, ">&-");
    EXPECT_EQ(closed.Status, 1) << closed.Output;
    EXPECT_EQ(Run("look.adb \"SELECT Line FROM Bags\"").Output, "Line\n1\n");
}

// Output that stops taking rows part-way (its reader has gone) ends a
// --write run at the statement that printed them, which is named with what
// stays: the changes before it, or none of a transaction left open.
TEST_F(QlmqueryTest, AWriteRunWhoseOutputFailsSaysWhichStatementAndWhatStays) {
    ASSERT_EQ(Run("--write look.adb \"CREATE TABLE Lines (Line INTEGER)\"").Status, 0);
    for (int line = 1; line <= 30; ++line)
        Exec("INSERT INTO Lines VALUES (" + std::to_string(line) + ")");
    database.Close();
    // More rows than a pipe holds, after the lines the reader takes.
    const std::string rows = "SELECT A.Line FROM Lines A, Lines B, Lines C";
    struct Case {
        std::string statements;
        int linesRead;
        std::string said;
        int lines; // in the table afterwards
    } cases[] = {
        {"INSERT INTO Lines VALUES (31); " + rows + "; INSERT INTO Lines VALUES (32)", 1,
         "statement 2: cannot write the output: Broken pipe; the changes of the statements "
         "before it stay; the statements after it did not run",
         31},
        {"START TRANSACTION; INSERT INTO Lines VALUES (32); " + rows + "; COMMIT", 2,
         "statement 3: cannot write the output: Broken pipe; the transaction begun by statement "
         "1 was rolled back: none of its changes stay; the statements after it did not run",
         31},
    };
    for (const Case& c : cases) {
        // The reader goes once it has read the first lines; the writer is
        // told so (EPIPE), not stopped by the signal.
        PxTestFolder::Write(folder.File("run.sh"),
                            "trap '' PIPE\n"
                            "'" QLMQUERY_PATH "' --write look.adb '" +
                                c.statements + "' | head -n " + std::to_string(c.linesRead) +
                                " > /dev/null\n"
                                "exit ${PIPESTATUS[0]}\n");
        const TProgramRun run(folder.Path(), "bash", "run.sh");
        EXPECT_EQ(run.Status, 1) << c.statements;
        EXPECT_EQ(run.Output, "qlmquery: " + c.said + "\n") << c.statements;
        EXPECT_EQ(Run("look.adb \"SELECT COUNT(*) FROM Lines\"").Output,
                  "COUNT(*)\n" + std::to_string(c.lines) + "\n")
            << c.statements;
    }
}

TEST_F(QlmqueryTest, AnEncryptedFileSaysSoAndOpensWithThePasswordFromAFile) {
    TQLMDatabase secret(nullptr);
    secret.SetDatabaseName("QLMQUERYSECRET");
    secret.SetDatabaseFileName(folder.File("secret.adb"));
    secret.CryptoParams().SetCryptoAlgorithm(craRijndael_256);
    secret.CryptoParams().SetPassword("tulip 7");
    secret.CreateDatabase();
    secret.Open();
    {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("QLMQUERYSECRET");
        query.SetSQLText("CREATE TABLE Bags (Line INTEGER)");
        query.ExecSQL();
    }
    secret.Close();
    PxTestFolder::Write(folder.File("right"), "tulip 7\n");
    PxTestFolder::Write(folder.File("wrong"), "tulip 8\n");
    struct Case {
        std::string arguments, input;
        int status;
        std::string output;
    } cases[] = {
        {"secret.adb \"SELECT * FROM Bags\"", "", 1,
         "qlmquery: secret.adb is encrypted and needs its password: give it with --password-file "
         "FILE\n"},
        {"--password-file wrong secret.adb \"SELECT * FROM Bags\"", "", 1,
         "qlmquery: secret.adb is encrypted and the password given does not open it\n"},
        {"--password-file right secret.adb \"SELECT * FROM Bags\"", "", 0, "Line\n"},
        {"--password-file - --tables secret.adb", "tulip 7\r\n", 0, "table\nBags\n"},
        {"--password-file - secret.adb", "tulip 7\nSELECT * FROM Bags", 2,
         "qlmquery: --password-file - reads the standard input, which would hold the statements: "
         "give them on the command line\n"},
        {"--password-file missing secret.adb \"SELECT * FROM Bags\"", "", 1,
         "qlmquery: cannot read the password file missing\n"},
    };
    for (const Case& c : cases) {
        const TProgramRun run = Run(c.arguments, c.input);
        EXPECT_EQ(run.Status, c.status) << c.arguments;
        EXPECT_EQ(run.Output.substr(0, c.output.size()), c.output) << c.arguments;
        EXPECT_EQ(run.Output.find("tulip"), std::string::npos) << c.arguments;
    }
}

// A file another program holds is named as in use, without the engine's
// inner wording.
TEST_F(QlmqueryTest, AFileInUseIsSaidToBeInUse) {
    Exec("CREATE TABLE Bags (Line INTEGER)");
    // The fixture holds the file shared: a reader comes in, a writer does not.
    EXPECT_EQ(Run("look.adb \"SELECT * FROM Bags\"").Output, "Line\n");
    EXPECT_EQ(Run("--write look.adb \"INSERT INTO Bags VALUES (1)\"").Output,
              "qlmquery: look.adb is in use by another program (error 30364); try again when it "
              "has closed it\n");
    database.Close();
    database.SetExclusive(true);
    database.Open();
    const TProgramRun reader = Run("look.adb \"SELECT * FROM Bags\"");
    EXPECT_EQ(reader.Status, 1);
    EXPECT_EQ(reader.Output, "qlmquery: look.adb is in use by another program that holds it alone "
                             "(error 30364); try again when it has closed it\n");
}
