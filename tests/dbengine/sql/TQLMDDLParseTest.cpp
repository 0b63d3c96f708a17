// What the definition statements read from their text; running them is
// tested end to end through the query component.

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/TQLMDDLAlterTable.h"
#include "dbengine/sql/TQLMDDLCreateIndex.h"
#include "dbengine/sql/TQLMDDLCreateTable.h"
#include "dbengine/sql/TQLMDDLDropIndex.h"
#include "dbengine/sql/TQLMDDLDropTable.h"
#include "dbengine/sql/TQLMDDLRenameTable.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Parses one statement without running it: the lexer moves to the first command, the statement
// object is built over it with a null second argument, and Parse fills its public fields.
template <class T>
std::unique_ptr<T> ParseAs(const std::string& sql) {
    TQLMLexer lexer(sql, nullptr);
    EXPECT_TRUE(lexer.NextCommand());
    auto command = std::make_unique<T>(lexer, nullptr);
    command->Parse();
    return command;
}

TEST(TQLMDDLParse, CreateTableReadsColumnsKeysAndOptions) {
    // Both AUTOINC options set their Given flags, while options missing from the text, such as a
    // minimum or a default, leave theirs false.
    auto create =
        ParseAs<TQLMDDLCreateTable>("CREATE TABLE t (id AUTOINC(INCREMENT 2, INITIALVALUE 10), "
                                    "name VARCHAR(40) NOT NULL DEFAULT 'x', PRIMARY KEY pk (id))");
    EXPECT_EQ(create->TableName, "t");
    ASSERT_EQ(create->FieldDefs.Count(), 2);
    const TSQLFieldDef& id = create->FieldDefs.Item(0);
    EXPECT_EQ(id.AdvancedType, aftAutoInc);
    EXPECT_TRUE(id.IncrementGiven && id.InitialValueGiven);
    EXPECT_EQ(id.Increment, 2);
    EXPECT_EQ(id.InitialValue, 10);
    EXPECT_FALSE(id.MinimumGiven || id.NullabilityGiven || id.DefaultGiven);
    const TSQLFieldDef& name = create->FieldDefs.Item(1);
    EXPECT_EQ(name.AdvancedType, aftString);
    EXPECT_EQ(name.Size, 40);
    EXPECT_TRUE(name.NullabilityGiven && name.NotNull);
    EXPECT_EQ(name.DefaultValue.GetAsString(), "x");
    EXPECT_EQ(create->PrimaryKeyName, "pk");
    ASSERT_EQ(create->PrimaryKeyFields.size(), 1u);
    EXPECT_EQ(create->PrimaryKeyFields[0].Name, "id");

    // The MEMORY word before the name sets InMemory, and a quoted name may hold spaces.
    auto other = ParseAs<TQLMDDLCreateTable>(
        "CREATE TABLE MEMORY 'my table' ("
        " a AUTOINC(LARGEINT NOMAXVALUE CYCLED MINVALUE -5),"
        " b INTEGER NULL UNIQUE MINVALUE 1 MAXVALUE 9 COLLATE latin,"
        " c BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM zlib BLOBCOMPRESSIONMODE 6,"
        " d DOUBLE DEFAULT 1 + 2 PRIMARY KEY DESC NOCASE,"
        " e DATE DEFAULT NULL NOMINVALUE,"
        " FOREIGN KEY fk (b, [e]) REFERENCES u MATCH FULL ON DELETE CASCADE ON UPDATE SET NULL,"
        " FOREIGN KEY (a) REFERENCES v ON UPDATE NO ACTION)");
    EXPECT_TRUE(other->InMemory);
    EXPECT_EQ(other->TableName, "my table");
    const TSQLFieldDef& a = other->FieldDefs.Item(0);
    EXPECT_EQ(a.AdvancedType, aftAutoIncLargeInt);
    // NOMAXVALUE sets the maximum to the largest 64-bit integer.
    EXPECT_EQ(a.Maximum, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(a.CycleGiven && a.Cycled);
    EXPECT_EQ(a.Minimum, -5);
    const TSQLFieldDef& b = other->FieldDefs.Item(1);
    EXPECT_TRUE(b.NullabilityGiven && !b.NotNull && b.Unique);
    EXPECT_EQ(b.MinValue.GetAsLargeInt(), 1);
    EXPECT_EQ(b.MaxValue.GetAsLargeInt(), 9);
    // An inline UNIQUE also puts the column in UniqueFields.
    EXPECT_EQ(other->UniqueFields, std::vector<std::string>{"b"});
    const TSQLFieldDef& c = other->FieldDefs.Item(2);
    EXPECT_EQ(c.BLOBBlockSize, 4096);
    EXPECT_EQ(c.CompressionAlgorithm, caZlib);
    EXPECT_EQ(c.CompressionMode, 6);
    const TSQLFieldDef& d = other->FieldDefs.Item(3);
    // After parsing, DefaultValue already holds 3, the value of the expression 1 + 2.
    EXPECT_EQ(d.DefaultValue.DataType(), bftFloat) << "the default takes the column's type";
    EXPECT_DOUBLE_EQ(d.DefaultValue.GetAsDouble(), 3.0);
    // Only d declares PRIMARY KEY, inline with DESC and NOCASE, so the key has one field that
    // carries both flags.
    ASSERT_EQ(other->PrimaryKeyFields.size(), 1u);
    EXPECT_TRUE(other->PrimaryKeyFields[0].Descending &&
                other->PrimaryKeyFields[0].CaseInsensitive);
    const TSQLFieldDef& e = other->FieldDefs.Item(4);
    // DEFAULT NULL and NOMINVALUE both mark the option as given with a NULL value, which differs
    // from leaving the option out.
    EXPECT_TRUE(e.DefaultGiven && e.DefaultValue.IsNull());
    EXPECT_TRUE(e.MinValueGiven && e.MinValue.IsNull());

    ASSERT_EQ(other->ForeignKeys().GetCount(), 2);
    const TQLMForeignKeyDef& fk = *other->ForeignKeys().GetItem(0);
    EXPECT_EQ(fk.Name, "fk");
    // The key's columns are joined with ";" and the brackets around e are dropped.
    EXPECT_EQ(fk.Columns, "b;e");
    EXPECT_EQ(fk.ReferencedTableName, "u");
    // The codes fixed here: MATCH FULL is 1, ON DELETE CASCADE is 1, ON UPDATE SET NULL is 2, ON
    // UPDATE NO ACTION is 4 and a missing ON DELETE is 0.
    EXPECT_EQ(fk.MatchOption, 1);
    EXPECT_EQ(fk.OnDeleteAction, 1);
    EXPECT_EQ(fk.OnUpdateAction, 2);
    const TQLMForeignKeyDef& second = *other->ForeignKeys().GetItem(1);
    EXPECT_EQ(second.OnUpdateAction, 4);
    EXPECT_EQ(second.OnDeleteAction, 0);
}

TEST(TQLMDDLParse, AlterTableActions) {
    struct TCase {
        const char* sql;
        TQLMAlterTableAction action;
    };
    // Each action has more than one spelling: the COLUMN word and the parentheses are optional,
    // and MODIFY reads as ALTER COLUMN.
    const TCase cases[] = {
        {"ALTER TABLE t ADD COLUMN (b INTEGER)", ataAddColumns},
        {"ALTER TABLE t ADD (b INTEGER, c CHAR(2))", ataAddColumns},
        {"ALTER TABLE t DROP b, c", ataDropColumns},
        {"ALTER TABLE t DROP COLUMN (b, c)", ataDropColumns},
        {"ALTER TABLE t ALTER COLUMN (b SMALLINT)", ataAlterColumns},
        {"ALTER TABLE t MODIFY (b SMALLINT)", ataAlterColumns},
        {"ALTER TABLE t RENAME a TO b", ataRenameColumn},
        {"ALTER TABLE t RENAME COLUMN a TO b", ataRenameColumn},
        {"ALTER TABLE t RENAME TO u", ataRenameTable},
        {"ALTER TABLE t DROP CONSTRAINT k CASCADE", ataDropConstraint},
        {"ALTER TABLE t ADD PRIMARY KEY (a)", ataAddPrimaryKey},
        {"ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES u", ataAddForeignKey},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseAs<TQLMDDLAlterTable>(c.sql)->Action, c.action) << c.sql;

    auto drop = ParseAs<TQLMDDLAlterTable>("ALTER TABLE t DROP b, c");
    // The comma list without parentheses is read to its end.
    EXPECT_EQ(drop->DroppedColumns, (std::vector<std::string>{"b", "c"}));
    auto add = ParseAs<TQLMDDLAlterTable>("ALTER TABLE t ADD (b INTEGER, c CHAR(2))");
    EXPECT_EQ(add->FieldDefs.Count(), 2);
    auto rename = ParseAs<TQLMDDLAlterTable>("ALTER TABLE t RENAME COLUMN a TO b");
    EXPECT_EQ(rename->OldColumnNames, std::vector<std::string>{"a"});
    EXPECT_EQ(rename->NewColumnNames, std::vector<std::string>{"b"});
    auto constraint = ParseAs<TQLMDDLAlterTable>("ALTER TABLE t DROP CONSTRAINT k CASCADE");
    EXPECT_EQ(constraint->ConstraintName, "k");
    EXPECT_TRUE(constraint->Cascade);

    // RENAME alone, with TABLE or with a MEMORY prefix gives the same action and names.
    for (const char* sql : {"RENAME TABLE t TO u", "RENAME t TO u", "RENAME MEMORY t TO u"}) {
        auto table = ParseAs<TQLMDDLRenameTable>(sql);
        EXPECT_EQ(table->Action, ataRenameTable);
        EXPECT_EQ(table->TableName, "t");
        EXPECT_EQ(table->NewTableName, "u");
    }
}

TEST(TQLMDDLParse, IndexStatements) {
    auto create = ParseAs<TQLMDDLCreateIndex>(
        "CREATE UNIQUE INDEX IF NOT EXISTS i ON MEMORY t (a DESC NOCASE, b ASC CASE USING x, "
        "PASSWORD 'p')");
    // Each optional word sets its own flag, and PASSWORD is read inside the parenthesised list
    // after the columns.
    EXPECT_TRUE(create->Unique && create->IfNotExists && create->InMemory);
    EXPECT_EQ(create->IndexName, "i");
    EXPECT_EQ(create->TableName, "t");
    EXPECT_EQ(create->Password, "p");
    ASSERT_EQ(create->Fields.size(), 2u);
    EXPECT_TRUE(create->Fields[0].Descending && create->Fields[0].CaseInsensitive);
    // ASC CASE sets neither flag.
    EXPECT_FALSE(create->Fields[1].Descending || create->Fields[1].CaseInsensitive);

    // The index is named as table.index, and the name is split at the dot.
    auto drop = ParseAs<TQLMDDLDropIndex>("DROP INDEX IF EXISTS MEMORY t.i PASSWORD 'p'");
    EXPECT_TRUE(drop->IfExists && drop->InMemory);
    EXPECT_EQ(drop->TableName, "t");
    EXPECT_EQ(drop->IndexName, "i");

    auto table = ParseAs<TQLMDDLDropTable>("DROP TABLE t CASCADE");
    EXPECT_TRUE(table->Cascade);
}

TEST(TQLMDDLParse, ErrorsNameTheirPlace) {
    // The engine is registered so the processor can run statements; each case must end in an
    // EQLMException whose native code tells where the text went wrong.
    RegisterSQLEngine();
    struct TCase {
        const char* sql;
        int32_t code;
    };
    // Tokens missing at the end, wrong tokens and repeated clauses get their own codes, while text
    // left after a complete CREATE or DROP TABLE gives 30246 for both.
    const TCase cases[] = {
        // CREATE TABLE: names, types and column options
        {"CREATE TABLE", 30249},
        {"CREATE TABLE 'q' (a INTEGER)", 30230},
        {"CREATE TABLE MEMORY 5 (a INTEGER)", 30231},
        {"CREATE TABLE t a INTEGER", 30226},
        {"CREATE TABLE t (a INTEGER, 5)", 30227},
        {"CREATE TABLE t (a 5)", 30228},
        {"CREATE TABLE t (a VARCHAR)", 30233},
        {"CREATE TABLE t (a VARCHAR(x))", 30235},
        {"CREATE TABLE t (a VARCHAR(5, 6))", 30236},
        {"CREATE TABLE t (a INTEGER) x", 30246},
        {"CREATE TABLE t (a AUTOINC(FOO))", 30295},
        {"CREATE TABLE t (a AUTOINCWORD(FOO))", 30294},
        {"CREATE TABLE t (a AUTOINC(INCREMENT x))", 30292},
        {"CREATE TABLE t (a AUTOINC(INCREMENT 99999999999999999999))", 30291},
        {"CREATE TABLE t (a INTEGER NOT 5)", 2011},
        {"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", 30299},
        {"CREATE TABLE t (a INTEGER 5)", 30229},
        {"CREATE TABLE t", 30161},
        // keys
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY a)", 30327},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (5))", 30244},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a b))", 30245},
        {"CREATE TABLE t (a INTEGER, FOREIGN a)", 11467},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY k x)", 11468},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (5))", 11469},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a b))", 11470},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) x)", 11477},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES 5)", 11478},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u MATCH x)", 11471},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u ON x)", 11472},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u ON DELETE CASCADE ON DELETE "
         "CASCADE)",
         11473},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u ON DELETE SET x)", 11474},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u ON DELETE NO x)", 11475},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u ON DELETE x)", 11476},
        // DROP, ALTER and RENAME TABLE
        {"DROP TABLE", 30251},
        {"DROP TABLE t x", 30246},
        {"ALTER TABLE", 30261},
        {"ALTER TABLE t foo", 30253},
        {"ALTER TABLE t SELECT", 30252},
        {"ALTER TABLE t RENAME a b", 30352},
        {"ALTER TABLE t DROP CONSTRAINT 5", 11495},
        {"ALTER TABLE t DROP CONSTRAINT k x", 11496},
        {"ALTER TABLE t DROP b c", 11684},
        {"RENAME", 30353},
        {"RENAME TABLE", 30354},
        {"RENAME t u", 30355},
        // indexes
        {"CREATE INDEX", 30266},
        {"CREATE UNIQUE x i", 30267},
        {"CREATE UNIQUE", 30268},
        {"CREATE INDEX IF x", 11236},
        {"CREATE INDEX IF", 11237},
        {"CREATE INDEX IF NOT x", 11238},
        {"CREATE INDEX IF NOT", 11239},
        {"CREATE INDEX 5 ON t (a)", 30269},
        {"CREATE INDEX i x", 30270},
        {"CREATE INDEX i", 30271},
        {"CREATE INDEX i ON 5", 30272},
        {"CREATE INDEX i ON MEMORY 5", 11301},
        {"CREATE INDEX i ON t x", 30273},
        {"CREATE INDEX i ON t (5)", 30274},
        {"CREATE INDEX i ON t (PASSWORD x)", 30275},
        {"CREATE INDEX i ON t (PASSWORD 'p' x)", 30276},
        {"DROP INDEX", 30278},
        {"DROP INDEX i", 30280},
        {"DROP INDEX t.", 30281},
        {"DROP INDEX IF x", 11241},
        {"DROP INDEX IF", 11242},
        {"DROP INDEX IF EXISTS", 11243},
        {"DROP INDEX MEMORY 5", 11302},
        {"DROP INDEX t.i PASSWORD x", 30282},
        // transactions
        {"START", 10845},
        {"START WORK", 10846},
    };
    for (const TCase& c : cases) {
        // A fresh processor for each case keeps one statement's state away from the next.
        TQLMLocalSQLProcessor processor(nullptr);
        processor.SetSQLText(c.sql);
        try {
            processor.Execute();
            // Reached only if Execute returns without throwing.
            ADD_FAILURE() << c.sql << ": no error";
        } catch (const EQLMException& e) {
            EXPECT_EQ(e.NativeError(), c.code) << c.sql << ": " << e.Message();
        }
    }
}

TEST(TQLMDDLParse, MessagesQuoteTheTokenAndItsPlace) {
    RegisterSQLEngine();
    const std::pair<const char*, const char*> cases[] = {
        {"CREATE TABLE t (a FOO)", "Unknown field type 'FOO' at line 1, column 19"},
        {"CREATE TABLE t\n(a VARCHAR)", "'(' symbol expected, but ')' found at line 2, column 11"},
        {"CREATE TABLE t", "Unexpected end of SQL command found at line 1, column 14"},
        {"DROP INDEX i", "Token '.' expected, but '' found at line 1, column 12"},
    };
    // At the end of the text the place reported is that of the last token, "t" at column 14 and
    // "i" at column 12.
    for (const auto& [sql, message] : cases) {
        TQLMLocalSQLProcessor processor(nullptr);
        processor.SetSQLText(sql);
        try {
            processor.Execute();
            ADD_FAILURE() << sql << ": no error";
        } catch (const EQLMException& e) {
            // Only the part before " - Native error" is compared; without that marker find gives
            // npos and substr keeps the whole message.
            EXPECT_EQ(e.Message().substr(0, e.Message().find(" - Native error")), message);
        }
    }
}

} // namespace
