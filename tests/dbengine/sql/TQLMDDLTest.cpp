// Definition and transaction statements end to end: SQL text through the
// query component onto a database file and onto MEMORY, checked through
// table components.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace {

namespace fs = std::filesystem;
using tabletest::Column;

// Fixture run once per parameter, "DISK" or "MEMORY". The constructor opens a fresh database file
// in its own temporary folder. Database() turns the parameter into the database name that every
// statement and table uses. Table() hands out table components that stay alive until the fixture
// ends.
class TQLMDDLTest : public ::testing::TestWithParam<std::string> {
protected:
    // The folder gets a random name so that test runs never share a database file. The engine and
    // the SQL engine are set up before any database component exists. The disk database is created
    // and opened even when the parameter is MEMORY.
    TQLMDDLTest() : folder_(fs::temp_directory_path() / MakeRandomName("qlm_ddl_")) {
        TQLMEngine::Instance();
        RegisterSQLEngine();
        fs::create_directories(folder_);
        disk = std::make_unique<TQLMDatabase>(nullptr);
        disk->SetDatabaseName("DDLDISK");
        disk->SetDatabaseFileName((folder_ / "ddl.adb").string());
        disk->SetExclusive(false);
        disk->LockParams().SetRetryCount(1);
        disk->LockParams().SetDelay(0);
        disk->CreateDatabase();
        disk->Open();
    }
    // The table components are released first, so none of them still holds a table open while the
    // drops run. Memory tables are dropped by every name the tests use, and any failure is
    // swallowed, for example when a test never created that name. The disk tables go away with the
    // folder.
    ~TQLMDDLTest() override {
        tables_.clear();
        for (const char* name : {"t", "u", "v", "child", "parent", "a", "b"}) {
            try {
                Exec("DROP TABLE MEMORY " + std::string(name) + " CASCADE");
            } catch (...) {
            }
        }
        // The database is closed before its folder is removed.
        disk.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string Database() const { return GetParam() == "DISK" ? "DDLDISK" : "MEMORY"; }

    // Runs the text on the test's database; the rows affected.
    int32_t Exec(const std::string& sql) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName(Database());
        query.SetSQLText(sql);
        query.ExecSQL();
        return query.RowsAffected();
    }

    // Returns 0 when the text runs, otherwise the native code of the EQLMException. The message is
    // written only on failure, so after a success it keeps whatever it held before. Other
    // exception types are not caught.
    int32_t CodeOf(const std::string& sql, std::string* message = nullptr) {
        try {
            Exec(sql);
        } catch (const EQLMException& e) {
            if (message)
                *message = e.Message();
            return e.NativeError();
        }
        return 0;
    }

    // Each call appends a new component, even for a name already asked for. A vector of unique_ptr
    // keeps the returned reference valid as the vector grows, up to the destructor. An empty
    // database argument means the parameter's database.
    TQLMTable& Table(const std::string& name, const std::string& database = "") {
        tables_.push_back(std::make_unique<TQLMTable>(nullptr));
        TQLMTable& table = *tables_.back();
        table.SetDatabaseName(database.empty() ? Database() : database);
        table.SetTableName(name);
        return table;
    }

    std::unique_ptr<TQLMDatabase> disk;

private:
    fs::path folder_;
    std::vector<std::unique_ptr<TQLMTable>> tables_;
};

// Every TEST_P below runs twice, once on the file database and once on MEMORY.
INSTANTIATE_TEST_SUITE_P(Databases, TQLMDDLTest, ::testing::Values("DISK", "MEMORY"));

TEST_P(TQLMDDLTest, CreateTableTakesEveryColumnOption) {
    EXPECT_EQ(Exec("CREATE TABLE t ("
                   " id AUTOINC(INCREMENT 2, INITIALVALUE 10),"
                   " name VARCHAR(40) NOT NULL DEFAULT 'x',"
                   " price DOUBLE MINVALUE 0 MAXVALUE 100,"
                   " code CHAR(4) UNIQUE,"
                   " note MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6"
                   "   BLOBBLOCKSIZE 4096,"
                   " PRIMARY KEY pk (id))"),
              0);
    TQLMTable& t = Table("t");
    t.Open();
    TQLMAdvFieldDefs& defs = t.AdvFieldDefs();
    ASSERT_EQ(defs.GetCount(), 5);
    EXPECT_EQ(defs.GetItem(0)->AdvancedType, aftAutoInc);
    EXPECT_EQ(defs.GetItem(0)->AutoincIncrement, 2);
    EXPECT_EQ(defs.GetItem(1)->Size, 40);
    EXPECT_TRUE(defs.GetItem(1)->Required);
    EXPECT_EQ(defs.GetItem(3)->AdvancedType, aftChar);
    EXPECT_EQ(defs.GetItem(4)->BLOBCompressionAlgorithm, caZlib);
    EXPECT_EQ(defs.GetItem(4)->BLOBCompressionMode, 6);
    EXPECT_EQ(defs.GetItem(4)->BLOBBlockSize, 4096);

    // The index of a UNIQUE column has a generated name: C_Unique$code followed by digits. Its
    // position among the indexes isn't fixed, so the loop matches it by pattern, options and
    // field.
    t.UpdateIndexDefs();
    const TIndexDef* pk = t.IndexDefs().Find("pk");
    ASSERT_NE(pk, nullptr);
    EXPECT_TRUE(pk->Options & ixPrimary);
    bool uniqueCode = false;
    for (int i = 0; i < t.IndexDefs().Count(); ++i) {
        const TIndexDef& index = t.IndexDefs()[i];
        uniqueCode =
            uniqueCode || (std::regex_match(index.Name, std::regex("C_Unique\\$code\\d+")) &&
                           (index.Options & ixUnique) && index.Fields == "code");
    }
    EXPECT_TRUE(uniqueCode);

    // The defaults, the autoincrement and the checks work on new rows.
    const auto append = [&](const char* name, double price, const char* code) {
        t.Append();
        if (name != nullptr)
            t.FieldByName("name").SetAsString(name);
        t.FieldByName("price").SetAsFloat(price);
        t.FieldByName("code").SetAsString(code);
        t.Post();
    };
    // Passing nullptr leaves name unassigned, so its DEFAULT 'x' applies. The id sequence starts
    // at INITIALVALUE 10 and steps by 2, so the two rows get 10+2=12 and then 14.
    append(nullptr, 5.0, "A1");
    append("named", 6.0, "A2");
    EXPECT_EQ(Column(t, "id"), (std::vector<std::string>{"12", "14"})) << "10 is the current value";
    EXPECT_EQ(Column(t, "name"), (std::vector<std::string>{"x", "named"}));
    EXPECT_NE(ErrorOf([&] { append("y", 200.0, "A3"); }), "(no error)") << "price above MAXVALUE";
    // A failed Post leaves the record being appended, so Cancel is needed before the next append.
    t.Cancel();
    // Code "A1" is already held by the first row.
    EXPECT_NE(ErrorOf([&] { append("y", 1.0, "A1"); }), "(no error)") << "code is unique";
    t.Cancel();
    t.Close();

    std::string message;
    // A second CREATE of an existing name fails with 30247.
    EXPECT_EQ(CodeOf("CREATE TABLE t (a INTEGER)", &message), 30247);
    EXPECT_NE(message.find("Table 't' already exists"), std::string::npos);
}

TEST_P(TQLMDDLTest, AColumnKeyNamesItsIndexAfterTheColumn) {
    Exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER)");
    TQLMTable& t = Table("t");
    t.UpdateIndexDefs();
    ASSERT_EQ(t.IndexDefs().Count(), 1);
    EXPECT_TRUE(std::regex_match(t.IndexDefs()[0].Name, std::regex("C_PK\\$a\\d+")))
        << t.IndexDefs()[0].Name;

    // The key's column options reach its index.
    Exec("CREATE TABLE u (a INTEGER, b VARCHAR(5), PRIMARY KEY k (b NOCASE, a DESC));"
         "INSERT INTO u VALUES (1, 'x'); INSERT INTO u VALUES (2, 'X'); INSERT INTO u VALUES (3, "
         "'w')");
    TQLMTable& u = Table("u");
    u.SetIndexName("k");
    u.Open();
    // Key k orders first by b ignoring case, then by a descending. 'w' sorts before 'x' and 'X',
    // which tie, and a=2 comes before a=1. That gives the order 3, 2, 1.
    EXPECT_EQ(Column(u, "a"), (std::vector<std::string>{"3", "2", "1"}));
    u.Close();
}

TEST_P(TQLMDDLTest, SeveralStatementsRunInOrderAndDropIgnoresMissingTables) {
    EXPECT_EQ(Exec("DROP TABLE t; CREATE TABLE t (a INTEGER); CREATE TABLE u (b INTEGER);\n"
                   "DROP TABLE u"),
              0);
    EXPECT_TRUE(Table("t").Exists());
    EXPECT_FALSE(Table("u").Exists());
    // Rows affected add up over the statements of a run.
    EXPECT_EQ(Exec("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);;INSERT INTO t VALUES (3)"),
              2)
        << "the run ends at the empty statement";
}

TEST_P(TQLMDDLTest, AlterTableKeepsTheRows) {
    Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10), c INTEGER)");
    TQLMTable& t = Table("t");
    t.Open();
    t.AppendRecord({1, "one", 10});
    t.AppendRecord({2, "two", 20});
    t.Close();

    // After adding d and e and dropping b and c, the fields are a, d, e. The rename then makes
    // them z, d, e. MODIFY to LARGEINT NOT NULL keeps the stored values 1 and 2.
    Exec("ALTER TABLE t ADD COLUMN (d INTEGER, e VARCHAR(5) DEFAULT 'e')");
    Exec("ALTER TABLE t DROP b, c");
    Exec("ALTER TABLE t MODIFY (a LARGEINT NOT NULL)");
    Exec("ALTER TABLE t RENAME a TO z");
    t.Open();
    EXPECT_EQ(t.GetFieldNames(), (std::vector<std::string>{"z", "d", "e"}));
    EXPECT_EQ(t.AdvFieldDefs().GetItem(0)->AdvancedType, aftLargeInt);
    EXPECT_TRUE(t.AdvFieldDefs().GetItem(0)->Required);
    EXPECT_EQ(Column(t, "z"), (std::vector<std::string>{"1", "2"}));
    t.Close();

    // Both renames run in one text, so t becomes u and then v.
    Exec("ALTER TABLE t RENAME TO u; RENAME TABLE u TO v");
    EXPECT_FALSE(Table("t").Exists());
    TQLMTable& v = Table("v");
    v.Open();
    EXPECT_EQ(Column(v, "z"), (std::vector<std::string>{"1", "2"}));
    v.Close();

    Exec("ALTER TABLE v ADD PRIMARY KEY (z)");
    v.UpdateIndexDefs();
    ASSERT_NE(v.IndexDefs().FindPrimary(), nullptr);
    EXPECT_EQ(v.IndexDefs().FindPrimary()->Fields, "z");
    v.Open();
    EXPECT_EQ(Column(v, "z"), (std::vector<std::string>{"1", "2"}));
    // Row z=2 already exists, so appending 2 breaks the new primary key.
    EXPECT_NE(ErrorOf([&] { v.AppendRecord({2}); }), "(no error)") << "z is the key now";
    v.Cancel();
    v.Close();

    std::string message;
    // All three column errors share code 30265, and only the message tells them apart.
    EXPECT_EQ(CodeOf("ALTER TABLE v ADD (z INTEGER)", &message), 30265);
    EXPECT_NE(message.find("Field by name 'z' already exists"), std::string::npos) << message;
    EXPECT_EQ(CodeOf("ALTER TABLE v DROP nothing", &message), 30265);
    EXPECT_NE(message.find("not found"), std::string::npos) << message;
    EXPECT_EQ(CodeOf("ALTER TABLE v MODIFY (nothing INTEGER)", &message), 30265);
}

TEST_P(TQLMDDLTest, IndexesComeAndGo) {
    Exec("CREATE TABLE t (a VARCHAR(10), b INTEGER)");
    Exec("CREATE UNIQUE INDEX i ON t (a DESC NOCASE)");
    TQLMTable& t = Table("t");
    t.UpdateIndexDefs();
    const TIndexDef* i = t.IndexDefs().Find("i");
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(i->Options & ixUnique);
    EXPECT_EQ(i->Fields, "a");

    // IF NOT EXISTS keeps the existing index i on a, even though the new definition names b.
    Exec("CREATE INDEX IF NOT EXISTS i ON t (b)");
    t.UpdateIndexDefs();
    EXPECT_EQ(t.IndexDefs().Find("i")->Fields, "a") << "the existing index stays";
    EXPECT_NE(ErrorOf([&] { Exec("CREATE INDEX i ON t (b)"); }), "(no error)");

    // DROP INDEX names the index through its table, as table.index.
    Exec("DROP INDEX t.i");
    t.UpdateIndexDefs();
    EXPECT_EQ(t.IndexDefs().Find("i"), nullptr);
    Exec("DROP INDEX IF EXISTS t.i");
    EXPECT_NE(ErrorOf([&] { Exec("DROP INDEX t.i"); }), "(no error)");

    // With i dropped, the only index left is the one made for the UNIQUE column c.
    Exec("ALTER TABLE t ADD (c CHAR(2) UNIQUE)");
    t.UpdateIndexDefs();
    ASSERT_EQ(t.IndexDefs().Count(), 1);
    EXPECT_EQ(t.IndexDefs()[0].Fields, "c");
    EXPECT_TRUE(t.IndexDefs()[0].Options & ixUnique);
}

TEST_P(TQLMDDLTest, ForeignKeysGuardAndCascade) {
    Exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
         "CREATE TABLE child (id INTEGER, pid INTEGER,"
         " FOREIGN KEY fk (pid) REFERENCES parent ON DELETE CASCADE)");
    TQLMTable& parent = Table("parent");
    parent.Open();
    parent.AppendRecord({1});
    TQLMTable& child = Table("child");
    child.Open();
    child.AppendRecord({1, 1});
    // Only parent 1 exists, so child pid 9 is refused while fk is in force.
    EXPECT_NE(ErrorOf([&] { child.AppendRecord({2, 9}); }), "(no error)") << "no parent 9";
    child.Cancel();
    parent.First();
    parent.Delete();
    // The cascade removes child (1,1) underneath the open component, and Refresh lets it see that.
    child.Refresh();
    EXPECT_EQ(child.RecordCount(), 0) << "the delete cascades";
    child.Close();
    parent.Close();

    Exec("ALTER TABLE child DROP CONSTRAINT fk");
    child.Open();
    // With fk dropped, the orphan pid 9 is accepted.
    child.AppendRecord({2, 9});
    child.Close();

    Exec("DROP TABLE child");
    Exec("CREATE TABLE child (id INTEGER, pid INTEGER);"
         "ALTER TABLE child ADD FOREIGN KEY (pid) REFERENCES parent");
    // The child component reopens by name, so it now works on the recreated table and its unnamed
    // foreign key.
    child.Open();
    EXPECT_NE(ErrorOf([&] { child.AppendRecord({3, 7}); }), "(no error)");
    child.Cancel();
    child.Close();
    // The new child still references parent. The destructor's drops use CASCADE and so remove both
    // tables.
    EXPECT_EQ(CodeOf("DROP TABLE parent"), 30250) << "a referenced table stays without CASCADE";
}

TEST_P(TQLMDDLTest, DefinitionErrorsQuoteTheComponent) {
    std::string message;
    EXPECT_EQ(CodeOf("CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES nowhere)", &message),
              30248);
    // rfind with position 0 succeeds only when the message starts with the quoted text.
    EXPECT_EQ(message.rfind("Error creating table: '", 0), 0u) << message;
}

TEST_P(TQLMDDLTest, AQueryShowsTheRowsOfItsLastStatement) {
    Exec("CREATE TABLE a (x INTEGER); CREATE TABLE b (y VARCHAR(5));"
         "INSERT INTO a VALUES (1); INSERT INTO b VALUES ('p'); INSERT INTO b VALUES ('q')");
    TQLMQuery query(nullptr);
    query.SetDatabaseName(Database());
    query.SetSQLText("SELECT * FROM a; SELECT * FROM b ORDER BY y");
    query.Open();
    // Only the last SELECT's result is kept: table b with its two rows.
    EXPECT_EQ(query.GetFieldNames(), std::vector<std::string>{"y"});
    EXPECT_EQ(query.RecordCount(), 2);
    EXPECT_FALSE(query.CanModify()) << "a result is read-only unless asked to be live";
    query.Close();
    query.SetSQLText("(SELECT x FROM a) UNION (SELECT x FROM a)");
    query.Open();
    // Table a has the single row x=1, and UNION drops the duplicate of it.
    EXPECT_EQ(query.RecordCount(), 1);
    query.Close();

    // Without Prepare closing lets go of the result, so opening runs the
    // text again with the parameters' new values.
    query.SetSQLText("SELECT y FROM b WHERE y = :v");
    query.ParamByName("v").SetValue("q");
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.FieldByName("y").AsString(), "q");
    query.Close();
    query.ParamByName("v").SetValue("p");
    query.Open();
    EXPECT_EQ(query.FieldByName("y").AsString(), "p");
    query.Close();

    query.SetSQLText("SELECT * FROM b");
    query.SetRequestLive(true);
    query.Open();
    ASSERT_TRUE(query.CanModify());
    // In this result the first row is 'p', so the edit stores 'r' in table b.
    query.First();
    query.Edit();
    query.FieldByName("y").SetAsString("r");
    query.Post();
    query.Close();
    TQLMTable& b = Table("b");
    b.Open();
    EXPECT_EQ(Column(b, "y"), (std::vector<std::string>{"r", "q"}));
    b.Close();

    query.SetSQLText("INSERT INTO a VALUES (2)");
    // A text that returns no rows can't be opened, and the failure leaves the query inactive.
    EXPECT_NE(ErrorOf([&] { query.Open(); }), "(no error)") << "no rows to show";
    EXPECT_FALSE(query.Active());
}

// A writer on the default session and a reader on session TxReader share one file without
// exclusive access. Each count opens table T again through the given session and database.
TEST(TQLMDDLTransactions, ASecondSessionSeesOnlyCommittedRows) {
    TQLMEngine::Instance();
    RegisterSQLEngine();
    const TQLMTestFolder folder;
    const std::string file = folder.File("tx.adb");
    {
        TQLMDatabase writer(nullptr);
        writer.SetDatabaseName("TXWRITER");
        writer.SetDatabaseFileName(file);
        writer.SetExclusive(false);
        writer.CreateDatabase();
        writer.Open();
        TQLMSession otherSession(nullptr);
        otherSession.SetSessionName("TxReader");
        TQLMDatabase reader(&otherSession);
        reader.SetDatabaseName("TXREADER");
        reader.SetDatabaseFileName(file);
        reader.SetExclusive(false);
        reader.Open();

        const auto run = [](const std::string& sql) {
            TQLMQuery query(nullptr);
            query.SetDatabaseName("TXWRITER");
            query.SetSQLText(sql);
            query.ExecSQL();
        };
        const auto count = [&](const std::string& database, const std::string& session) {
            TQLMTable table(nullptr);
            table.SetSessionName(session);
            table.SetDatabaseName(database);
            table.SetTableName("T");
            table.Open();
            return table.RecordCount();
        };

        run("CREATE TABLE T (ID INTEGER)");
        // The transaction begun by this run stays open after ExecSQL returns, so the writer is
        // still in it and sees its own row.
        run("START TRANSACTION; INSERT INTO T VALUES (1)");
        EXPECT_TRUE(writer.InTransaction());
        EXPECT_EQ(count("TXWRITER", ""), 1);
        EXPECT_EQ(count("TXREADER", "TxReader"), 0) << "not committed yet";
        run("COMMIT");
        EXPECT_FALSE(writer.InTransaction());
        EXPECT_EQ(count("TXREADER", "TxReader"), 1);

        // ROLLBACK in the same run undoes row 2, so both sides still count 1.
        run("START TRANSACTION; INSERT INTO T VALUES (2); ROLLBACK");
        EXPECT_EQ(count("TXWRITER", ""), 1);
        EXPECT_EQ(count("TXREADER", "TxReader"), 1);

        // COMMIT NOFLUSH also ends the transaction.
        run("START TRANSACTION; COMMIT NOFLUSH");
        EXPECT_FALSE(writer.InTransaction());
    }
}

} // namespace

// Nulls in a unique key are not values and never collide; equal values still do.
TEST_P(TQLMDDLTest, NullsInAUniqueKeyDoNotCollide) {
    Exec("CREATE TABLE u (id INTEGER PRIMARY KEY, a INTEGER)");
    Exec("INSERT INTO u (id, a) VALUES (1, 10); INSERT INTO u (id, a) VALUES (2, 20)");
    // The new column c is null in both existing rows, so adding its unique index succeeds.
    EXPECT_EQ(CodeOf("ALTER TABLE u ADD (c CHAR(2) UNIQUE)"), 0);
    EXPECT_EQ(CodeOf("INSERT INTO u (id, a) VALUES (3, 30)"), 0);
    EXPECT_EQ(CodeOf("UPDATE u SET c = 'x' WHERE id = 1"), 0);
    // Row 1 already holds 'x', so the second 'x' fails with 30320.
    EXPECT_EQ(CodeOf("UPDATE u SET c = 'x' WHERE id = 2"), 30320);
    TQLMTable& u = Table("u");
    u.Open();
    // The nulls in rows 2 and 3 read as empty text.
    EXPECT_EQ(Column(u, "c"), (std::vector<std::string>{"x", "", ""}));
}
