/*
 * Tests table-level behaviour of TQLMTableData: definition checks with their codes and printed
 * messages, the names generated for unnamed constraints and autoincrement sequences, field
 * renames, indexes that bring key constraints, table operations refused while a cursor is open,
 * deleting a table that has a foreign key, and BLOB values kept in the record buffer. Each test
 * builds its tables in a fresh TQLMTableTestEnvironment and reaches the shared TQLMTableData
 * through env.Table, and cursors through env.Open. Error cases are checked by the code CodeOf
 * returns or the text MessageOf captures.
 */
#include "dbengine/storage/TQLMTableData.h"

#include "QLMTableTestSupport.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"

#include <gtest/gtest.h>

namespace {

using TEnv = TQLMTableTestEnvironment;

// Builds one NOT NULL constraint for each (name, column) pair. Refs[2] names the column; Refs[0],
// the table, is left for the engine to fill in.
std::unique_ptr<TQLMConstraintDefs>
NotNull(const std::vector<std::pair<std::string, std::string>>& namesAndFields) {
    auto constraints = std::make_unique<TQLMConstraintDefs>();
    for (const auto& [name, field] : namesAndFields) {
        TQLMConstraintDefNotNull& constraint = *constraints->AddNotNull();
        constraint.Name = name;
        constraint.Refs[2].Name = field;
    }
    return constraints;
}

// Each case gives the code the creation must fail with and a fragment of its printed message. The
// printed names show that duplicates are matched without regard to case, and that index names are
// printed in upper case ('BYA').
TEST(TQLMTableData, DefinitionChecksRefuseBadTablesWithTheirCodes) {
    struct TCase {
        const char* what;
        std::vector<TQLMTestColumn> columns;
        std::vector<TQLMTestIndex> indexes;
        std::vector<std::pair<std::string, std::string>> notNull;
        int32_t code;
        const char* printed;
    };
    const std::vector<TCase> cases = {
        {"no field", {}, {}, {}, 11429, "No fields were defined"},
        {"unnamed field", {{"A"}, {""}}, {}, {}, 11432, "Unnamed fields"},
        {"same name in two cases", {{"Name"}, {"NAME"}}, {}, {}, 11430, "'NAME'"},
        {"unnamed index", {{"A"}}, {{"", {"A"}}}, {}, 11433, "Unnamed indexes"},
        {"index without columns", {{"A"}}, {{"ByA", {}}}, {}, 11434, "'ByA'"},
        {"two indexes of one name", {{"A"}}, {{"ByA", {"A"}}, {"bya", {"A"}}}, {}, 11428, "'BYA'"},
        {"two primary indexes",
         {{"A"}, {"B"}},
         {{"P1", {"A"}, true, true}, {"P2", {"B"}, true, true}},
         {},
         11427,
         "multiple primary"},
        {"two constraints of one name", {{"A"}}, {}, {{"N", "A"}, {"n", "A"}}, 11431, "'N'"},
    };
    for (const TCase& c : cases) {
        TEnv env;
        std::string message;
        // The same creation runs twice: first under MessageOf for the text, then under CodeOf for
        // the code. This relies on the first failure leaving no table behind.
        const int32_t code = CodeOf([&] {
            message =
                MessageOf([&] { env.CreateTable("T", c.columns, c.indexes, *NotNull(c.notNull)); });
            env.CreateTable("T", c.columns, c.indexes, *NotNull(c.notNull));
        });
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_NE(message.find(c.printed), std::string::npos) << c.what << ": " << message;
    }
}

// Two unnamed NOT NULL constraints on B and an unnamed check on B are kept in that order. The
// first is named $C_NotNull$T$B, the second gets that name plus something to keep it unique, and
// the check is named $C_Check$T$B.
TEST(TQLMTableData, UnnamedConstraintsGetNamesOfTheirOwn) {
    TEnv env;
    auto constraints = NotNull({{"", "B"}, {"", "B"}});
    TQLMConstraintDefCheck& check = *constraints->AddCheck();
    check.Refs[2].Name = "B";
    env.CreateTable("T", {{"A"}, {"B"}}, {}, *constraints);
    const TQLMConstraintDefs& kept = env.Table("T").ConstraintManager()->ConstraintDefs();
    ASSERT_EQ(kept.GetCount(), 3);
    EXPECT_EQ(kept.GetConstraintDef(0)->Name, "$C_NotNull$T$B");
    EXPECT_NE(kept.GetConstraintDef(1)->Name, kept.GetConstraintDef(0)->Name);
    EXPECT_EQ(kept.GetConstraintDef(1)->Name.rfind("$C_NotNull$T$B", 0), 0u);
    EXPECT_EQ(kept.GetConstraintDef(2)->Name, "$C_Check$T$B");
    // Every constraint names its table and its column's object ID.
    const auto& first = static_cast<const TQLMConstraintDefNotNull&>(*kept.GetConstraintDef(0));
    EXPECT_EQ(first.Refs[0].Name, "T");
    EXPECT_EQ(first.Refs[2].ObjectID,
              env.Table("T").FieldManager()->FieldDefs().FindFieldDef("B")->ObjectID);
}

// Each autoincrement column gets its own sequence, named $S_Autoinc$T$<column>, in column order.
// Inserts that set only A therefore take 1 and then 2 from each sequence separately.
TEST(TQLMTableData, AutoincrementColumnsDrawFromSequencesOfTheirOwn) {
    TEnv env;
    env.CreateTable("T", {{"N", aftAutoIncInteger}, {"M", aftAutoIncInteger}, {"A"}});
    const TQLMSequenceDefs& sequences = env.Table("T").SequenceManager()->SequenceDefs();
    ASSERT_EQ(sequences.GetCount(), 2);
    EXPECT_EQ(sequences.GetSequenceDef(0)->Name, "$S_Autoinc$T$N");
    EXPECT_EQ(sequences.GetSequenceDef(1)->Name, "$S_Autoinc$T$M");
    auto t = env.Open("T");
    Insert(*t, {{"A", 7}});
    Insert(*t, {{"A", 8}});
    EXPECT_EQ(ReadAll(env, "T", {"N", "M", "A"}),
              (std::vector<std::vector<std::optional<int32_t>>>{{1, 1, 7}, {2, 2, 8}}));
}

// The block size is set to 0 after Fields builds the definitions, and the table is created
// directly through a cursor so that this value reaches the check.
TEST(TQLMTableData, BlobColumnsNeedABlockSize) {
    TEnv env;
    auto fields = Fields({{"A"}, {"Data", aftBlob}});
    fields->GetFieldDef(1)->BLOBBlockSize = 0;
    TQLMTableTestCursor creator(env.session, "T");
    const std::string message =
        MessageOf([&] { creator.CreateTable(*fields, TQLMIndexDefs(), TQLMConstraintDefs()); });
    EXPECT_NE(message.find("BLOB block size should be > 0 for field Data"), std::string::npos);
}

// The checks are: a missing field gives 30343; renaming B to "code", which clashes with Code
// regardless of case, gives 30344; renaming the indexed column gives 11489; renaming the foreign
// key's column gives 11488. Finding B as "b" and changing only the case, from Bee to BEE, are both
// allowed.
TEST(TQLMTableData, RenameFieldRefusesColumnsInUse) {
    TEnv env;
    env.CreateTable("P", {{"ID"}}, {{"PK", {"ID"}, true, true}});
    env.CreateTable("T", {{"Code"}, {"B"}, {"Ref"}}, {{"ByCode", {"Code"}}});
    auto t = env.Open("T", true);
    TQLMConstraintDefForeignKey key;
    key.Name = "FK";
    key.Refs[0].Name = "P";
    key.Columns = {{"Ref", -1}};
    t->AddConstraint(key);
    TQLMTableData& table = env.Table("T");
    EXPECT_EQ(CodeOf([&] { table.RenameField(*t, "Missing", "X"); }), 30343);
    EXPECT_EQ(CodeOf([&] { table.RenameField(*t, "B", "code"); }), 30344);
    EXPECT_EQ(CodeOf([&] { table.RenameField(*t, "code", "X"); }), 11489);
    EXPECT_EQ(CodeOf([&] { table.RenameField(*t, "Ref", "X"); }), 11488);
    table.RenameField(*t, "b", "Bee");
    table.RenameField(*t, "Bee", "BEE");
    EXPECT_EQ(table.FieldManager()->FieldDefs().GetFieldDef(1)->Name, "BEE");
}

// The two rows are inserted before any index exists. A primary index over their distinct A values
// is accepted, and only that index brings a constraint. Afterwards a repeated A = 2 fails with
// 30319 and a row without A fails with 30330. Once the primary index is deleted, its constraint
// goes with it, so the repeated A goes in and three physical records remain.
TEST(TQLMTableData, IndexesCarryTheirKeyConstraints) {
    TEnv env;
    env.CreateTable("T", {{"A"}, {"B"}});
    auto t = env.Open("T");
    Insert(*t, {{"A", 1}, {"B", 10}});
    Insert(*t, {{"A", 2}, {"B", 10}});
    TQLMTableData& table = env.Table("T");
    auto indexes = Indexes({{"PK", {"A"}, true, true}, {"ByB", {"B"}}});
    table.AddIndex(*indexes->GetIndexDef(0), *t);
    table.AddIndex(*indexes->GetIndexDef(1), *t);
    const TQLMConstraintDefs& constraints = table.ConstraintManager()->ConstraintDefs();
    ASSERT_EQ(constraints.GetCount(), 1);
    EXPECT_EQ(constraints.GetConstraintDef(0)->ConstraintType(), ctPrimaryKey);
    EXPECT_EQ(constraints.GetConstraintDef(0)->Name, "PK");
    EXPECT_EQ(CodeOf([&] { Insert(*t, {{"A", 2}, {"B", 11}}); }), 30319);
    EXPECT_EQ(CodeOf([&] { Insert(*t, {{"B", 11}}); }), 30330);

    std::vector<std::string> a{"A"}, b{"b"}, descending{"DESC"}, any{""};
    // The lower-case "b" still finds ByB when both other lists hold "", while A asked for with
    // DESC matches no index.
    EXPECT_EQ(table.FindIndexNameForFields(*t, &b, &any, &any), "ByB");
    EXPECT_EQ(table.FindIndexNameForFields(*t, &a, &descending, &any), "");

    const int32_t primary = table.IndexManager()->IndexDefs().FindIndexDef("PK")->ObjectID;
    table.DeleteIndex(primary, t.get());
    EXPECT_EQ(constraints.GetCount(), 0);
    Insert(*t, {{"A", 2}, {"B", 11}});
    EXPECT_EQ(table.GetPhysicalRecordCount(), 3);
}

// While cursor t is open, each whole-table operation fails with its own code. Once t is closed,
// the rename through the other cursor succeeds.
TEST(TQLMTableData, TableOperationsWaitForTheCursorsToGo) {
    TEnv env;
    env.CreateTable("T", {{"A"}});
    auto t = env.Open("T");
    TQLMTableData& table = env.Table("T");
    TQLMTableTestCursor other(env.session, "T");
    EXPECT_EQ(CodeOf([&] { table.EmptyTable(other); }), 10072);
    EXPECT_EQ(CodeOf([&] { table.RenameTable(other, "U"); }), 10150);
    EXPECT_EQ(CodeOf([&] { table.DeleteTable(&env.session, true, false); }), 20017);
    TQLMMemoryStream stream;
    EXPECT_EQ(CodeOf([&] { table.LoadFromStream(stream); }), 10152);
    EXPECT_EQ(CodeOf([&] { table.SaveToStream(stream, 0, 0, 0); }), 10153);
    t->CloseTable();
    table.RenameTable(other, "U");
    EXPECT_EQ(table.TableName(), "U");
}

// Deleting the child fails with 11481 while its second argument is false. With true the table
// goes, and the action it had placed in P goes with it.
TEST(TQLMTableData, DeletingATableWithForeignKeysDropsTheirPartners) {
    TEnv env;
    env.CreateTable("P", {{"ID"}}, {{"PK", {"ID"}, true, true}});
    env.CreateTable("C", {{"ID"}, {"Ref"}});
    {
        auto c = env.Open("C", true);
        TQLMConstraintDefForeignKey key;
        key.Name = "FK";
        key.Refs[0].Name = "P";
        key.Columns = {{"Ref", -1}};
        c->AddConstraint(key);
    }
    TQLMTableData& child = env.Table("C");
    TQLMTableData& parent = env.Table("P");
    EXPECT_TRUE(parent.ConstraintManager()->ConstraintDefs().HasForeignKeyActions);
    EXPECT_EQ(CodeOf([&] { child.DeleteTable(&env.session, false, false); }), 11481);
    child.DeleteTable(&env.session, true, false);
    EXPECT_EQ(parent.ConstraintManager()->ConstraintDefs().GetCount(), 0);
    EXPECT_FALSE(parent.ConstraintManager()->ConstraintDefs().HasForeignKeyActions);
    EXPECT_FALSE(child.ConstraintManager()->ConstraintDefs().HasForeignKeys);
}

// ---- BLOB values

std::string ReadAll(TQLMStream& stream) {
    // The stream is rewound before reading, so its current position makes no difference to what is
    // returned.
    std::string text(static_cast<size_t>(stream.GetSize()), '\0');
    stream.SetPosition(0);
    stream.Read(text.data(), static_cast<int32_t>(text.size()));
    return text;
}

// Runs once for each of the two BLOBCompressionAlgorithm values. A 3000-byte value written and
// saved clears the null bit and reads back unchanged. A read stream refuses Write and SetSize, and
// saving it unchanged alters nothing. Emptying the value sets the null bit and brings the
// allocated bytes back to the baseline.
TEST(TQLMTableData, BlobValuesLiveInTheRecordBufferUntilFreed) {
    for (uint8_t algorithm : {0, 1}) {
        TEnv env;
        auto fields = Fields({{"A"}, {"Data", aftBlob}});
        fields->GetFieldDef(1)->BLOBCompressionAlgorithm = algorithm;
        TQLMTableTestCursor creator(env.session, "T");
        creator.CreateTable(*fields, TQLMIndexDefs(), TQLMConstraintDefs());
        auto t = env.Open("T");
        TQLMTableData& table = env.Table("T");
        // The buffer is set up before the baseline is taken, so the later comparisons count only
        // the BLOB's own memory.
        t->InitRecordBuffer(t->RecordBuffer, false);
        const int64_t before = MemoryManager().AllocatedBytes();

        const std::string text(3000, 'x');
        auto writer = table.OpenBLOBStream(*t, TQLMLocalBLOBStream::omWrite, 1);
        writer->Write(text.data(), static_cast<int32_t>(text.size()));
        table.SaveBLOBStream(*t, 1, *writer);
        // The writer is released before a reader is opened on the same field.
        writer.reset();
        EXPECT_FALSE(IsNullBitSet(t->RecordBuffer, 1));

        auto reader = table.OpenBLOBStream(*t, TQLMLocalBLOBStream::omRead, 1);
        EXPECT_EQ(ReadAll(*reader), text) << int(algorithm);
        EXPECT_EQ(CodeOf([&] { reader->Write("y", 1); }), 10115);
        EXPECT_EQ(CodeOf([&] { reader->SetSize(0); }), 10116);
        // An unmodified stream changes nothing.
        table.SaveBLOBStream(*t, 1, *reader);
        reader.reset();

        auto emptier = table.OpenBLOBStream(*t, TQLMLocalBLOBStream::omReadWrite, 1);
        emptier->SetSize(0);
        table.SaveBLOBStream(*t, 1, *emptier);
        emptier.reset();
        EXPECT_TRUE(IsNullBitSet(t->RecordBuffer, 1));
        EXPECT_EQ(MemoryManager().AllocatedBytes(), before);

        // A value the buffer owns goes with the buffer's release.
        writer = table.OpenBLOBStream(*t, TQLMLocalBLOBStream::omWrite, 1);
        writer->Write("abc", 3);
        table.SaveBLOBStream(*t, 1, *writer);
        writer.reset();
        table.UnlockRecord(*t, false);
        EXPECT_TRUE(IsNullBitSet(t->RecordBuffer, 1));
        EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
    }
}

} // namespace
