// End-to-end runs of the local cursor on the three kinds of database.
#include "QLMLocalTestSupport.h"
#include "dbengine/base/TQLMCryptoInfo.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "tests/dbengine/storage/support/QLMTestConditions.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <gtest/gtest.h>

namespace {

// Each test below runs once for each database kind. The constructor builds a fresh database of
// that kind, so no test sees another's tables.
class TQLMLocalCursorKinds : public ::testing::TestWithParam<TQLMTestDatabaseKind> {
protected:
    TQLMLocalCursorKinds() : db(GetParam()) {}

    // Tests return early on this check before the steps that temporary tables refuse or that the
    // test does not run on them.
    bool IsTemp() const { return GetParam() == TQLMTestDatabaseKind::Temp; }

    // Creates the table through a cursor used only for this call. There are no constraints, and
    // with no indexes given the table has none.
    void Create(const std::string& name, const std::vector<TQLMTestColumn>& columns,
                const std::vector<TQLMTestIndex>& indexes = {}) {
        db.Cursor(name)->CreateTable(*Fields(columns), *Indexes(indexes), TQLMConstraintDefs());
    }

    TQLMLocalTestDatabase db;
};

// The name generator puts KindName of the parameter into each test name, so a failure shows which
// of the three kinds it ran on.
INSTANTIATE_TEST_SUITE_P(, TQLMLocalCursorKinds,
                         ::testing::Values(TQLMTestDatabaseKind::Disk, TQLMTestDatabaseKind::Memory,
                                           TQLMTestDatabaseKind::Temp),
                         [](const auto& info) { return KindName(info.param); });

// Inserts three rows, one with a quote in its text and one with a null name. It reads them back in
// turn, by record number and through a second cursor, then updates and deletes on the kinds that
// allow it.
TEST_P(TQLMLocalCursorKinds, CreatesWritesAndReadsRows) {
    Create("T", {{"ID"}, {"Name", aftString, 20}});
    TQLMTestTable t(db.Cursor("T"));
    ASSERT_EQ(t.Insert(Texts({"1", "a"})), 0);
    ASSERT_EQ(t.Insert(Texts({"2", "b'c"})), 0);
    ASSERT_EQ(t.Insert(Texts({"3", nullptr})), 0);
    // A posted insert names its new row in the buffer, flagged inserted.
    EXPECT_EQ(t.record.Bytes()[t.cursor->RecordIDOffset + QLMRecordIDSize], 3);

    EXPECT_EQ(t.Rows(), (std::vector<TQLMTestRow>{Texts({"1", "a"}), Texts({"2", "b'c"}),
                                                  Texts({"3", nullptr})}));
    EXPECT_EQ(t.cursor->GetRecordCount(), 3);
    // Record numbers count from one here: number 2 reads the row whose ID is "2", and GetRecNo
    // reports 2 back.
    t.cursor->SetRecNo(2);
    ASSERT_EQ(t.Read(grmCurrent), grrOK);
    EXPECT_EQ(t.Get(0), "2");
    EXPECT_EQ(t.cursor->GetRecNo(), 2);
    EXPECT_TRUE(t.cursor->CurrentRecordExists());

    if (IsTemp()) {
        // Temporary tables only grow.
        EXPECT_EQ(t.Update(Texts({"2", "x"})), TQLMLocalCursor::erTemporaryEdit);
        EXPECT_EQ(t.Delete(), TQLMLocalCursor::erTemporaryDelete);
        t.cursor->CancelRecord(false);
        EXPECT_EQ(t.cursor->LastErrorCode, TQLMLocalCursor::erTemporaryCancel);
        EXPECT_EQ(t.cursor->GetRecordCount(), 3);
        return;
    }
    // Row 2 is changed first. First then moves to row 1, so the delete removes ID 1 and leaves the
    // edited row 2 and the null row 3.
    ASSERT_EQ(t.Update(Texts({"2", "bb"})), 0);
    ASSERT_TRUE(t.First());
    ASSERT_EQ(t.Delete(), 0);
    EXPECT_EQ(t.Rows(), (std::vector<TQLMTestRow>{Texts({"2", "bb"}), Texts({"3", nullptr})}));

    // Another cursor sees the posted rows.
    TQLMTestTable other(db.Cursor("T"));
    EXPECT_EQ(other.Column(1), Texts({"bb", nullptr}));
}

// Index order, a key range and a filter each narrow what the cursor walks. The test also checks
// key seeks, Locate, refused filters and a filtered DeleteAllRecords.
TEST_P(TQLMLocalCursorKinds, IndexesRangesAndFiltersChooseTheRows) {
    Create("T", {{"ID"}, {"Name", aftString, 10}}, {{"ByName", {"Name"}}});
    TQLMTestTable t(db.Cursor("T"));
    // Rows go in out of order, so the sorted ID column seen under ByName comes from the index and
    // not from insert order. Names a to d pair with IDs 1 to 4.
    for (auto row : {Texts({"3", "c"}), Texts({"1", "a"}), Texts({"4", "d"}), Texts({"2", "b"})})
        ASSERT_EQ(t.Insert(row), 0);

    t.cursor->SetIndexName("ByName");
    // Checks that the index name resolved to an index, leaving -1 behind.
    ASSERT_NE(t.cursor->IndexObjectID, -1);
    EXPECT_EQ(t.Column(0), Texts({"1", "2", "3", "4"}));

    // Key buffers with column 1 set to "b" and "c". The expected IDs 2 and 3 show that both ends
    // of the range are included.
    TQLMMemoryBlock from = t.Key({{1, "b"}});
    TQLMMemoryBlock to = t.Key({{1, "c"}});
    t.cursor->SetRange(from.Get(), to.Get(), 0, 0, false, false);
    EXPECT_EQ(t.Column(0), Texts({"2", "3"}));
    // The filter applies inside the range: of IDs 2 and 3, only 2 passes "ID <> 3".
    t.cursor->SetFilter("ID <> 3", false, false);
    EXPECT_EQ(t.Column(0), Texts({"2"}));
    t.cursor->ClearFilter();
    EXPECT_EQ(t.Column(0), Texts({"2", "3"})) << "rows outside the range stay hidden";
    t.cursor->CancelRange();
    EXPECT_EQ(t.Column(0), Texts({"1", "2", "3", "4"}));

    TQLMMemoryBlock seek = t.Key({{1, "d"}});
    t.cursor->SeekKeyBuffer = seek.Get();
    t.cursor->SeekKeyFieldCount = 0;
    // SeekKey only moves the cursor. The Read with grmCurrent that follows loads the row it found,
    // the one with name "d" and ID 4.
    ASSERT_TRUE(t.cursor->SeekKey(1));
    ASSERT_EQ(t.Read(grmCurrent), grrOK);
    EXPECT_EQ(t.Get(0), "4");

    TQLMVariant name;
    name.SetAsString("B");
    // With the third argument true, "B" finds the row named "b". With false, the same value finds
    // no row.
    ASSERT_TRUE(t.cursor->Locate({"Name"}, {&name}, true, false));
    EXPECT_EQ(t.Get(0), "2");
    EXPECT_FALSE(t.cursor->Locate({"Name"}, {&name}, false, false));
    EXPECT_EQ(t.Get(0), "2") << "a failed Locate leaves the cursor where it was";

    // A filter the parser refuses leaves every row visible.
    t.cursor->SetFilter("ID > 2", false, false);
    EXPECT_EQ(t.Column(0), Texts({"3", "4"}));
    // CodeOf returns the code of what the call throws, so a nonzero value means the unparsable
    // filter was rejected by a throw.
    EXPECT_NE(CodeOf([&] { t.cursor->SetFilter("ID >", false, false); }), 0);
    EXPECT_EQ(t.Column(0), Texts({"1", "2", "3", "4"}));

    // Temporary tables refuse deletes, so the rest runs only on disk and memory tables.
    if (IsTemp())
        return;
    // Deleting what a freshly filtered cursor sees deletes only that.
    t.cursor->SetFilter("ID > 2", false, false);
    // The return value is the number of rows removed. "ID > 2" selects IDs 3 and 4, so the answer
    // is 2.
    EXPECT_EQ(t.cursor->DeleteAllRecords(), 2);
    t.cursor->ClearFilter();
    EXPECT_EQ(t.Column(0), Texts({"1", "2"}));
}

// A seek lands on the first row, in the cursor's order, whose key compares
// with the seek key as asked, and reads it; one that finds none leaves the
// cursor on its row, and a walk goes on from where the cursor stands. With a
// range set only the rows in it count.
TEST_P(TQLMLocalCursorKinds, SeeksLandOnTheFirstRowWhoseKeyComparesAsAsked) {
    using TCondition = TQLMScanSearchCondition;
    // Under ByGrp the groups sort as 10 (ID 1), 20 (IDs 5, 2 and 3), 30 (ID 4) and 40 (ID 6). The
    // range 20 to 30 keeps four of these six rows.
    Create("T", {{"ID"}, {"Grp"}}, {{"ByGrp", {"Grp"}}});
    TQLMTestTable t(db.Cursor("T"));
    // Each entry holds a one-digit ID and a group, separated by one space. That is why substr(0,
    // 1) and substr(2) split them.
    for (const char* row : {"4 30", "1 10", "5 20", "2 20", "3 20", "6 40"}) {
        const std::string text(row);
        const std::string id = text.substr(0, 1);
        const std::string group = text.substr(2);
        ASSERT_EQ(t.Insert(Texts({id.c_str(), group.c_str()})), 0);
    }
    t.cursor->SetIndexName("ByGrp");
    TQLMMemoryBlock from = t.Key({{1, "20"}});
    TQLMMemoryBlock to = t.Key({{1, "30"}});
    // The second pass adds the range on top of the same index, and walk is rebuilt for it. Both
    // pass kinds and keys are then checked against the rows that pass sees.
    for (const bool ranged : {false, true}) {
        if (ranged)
            t.cursor->SetRange(from.Get(), to.Get(), 0, 0, false, false);
        // Pairs are taken from the cursor's own walk. The expectations therefore hold whatever
        // order the index gives the three rows of group 20.
        std::vector<std::pair<int, std::string>> walk; // (group, ID) in the cursor's order
        for (bool found = t.First(); found; found = t.Next())
            walk.emplace_back(std::stoi(*t.Get(1)), *t.Get(0));
        // At least three rows are needed because the miss case checks walk[1] and then walk[2].
        ASSERT_GE(walk.size(), 3u);
        for (int kind = TCondition::sckEqual; kind <= TCondition::sckGreaterOrEqual; ++kind)
            for (const int key : {5, 10, 20, 25, 30, 45}) {
                SCOPED_TRACE("ranged " + std::to_string(ranged) + ", kind " + std::to_string(kind) +
                             ", key " + std::to_string(key));
                // expected becomes the index of the first walked row whose group minus key
                // satisfies the kind, and stays walk.size() when none does. For key 25 unranged,
                // the differences are -15, -5, -5, -5, 5 and 15, and the first index that the kind
                // accepts is chosen.
                size_t expected = walk.size();
                // The loop stops as soon as expected changes, so later matching rows never replace
                // the first.
                for (size_t i = 0; i < walk.size() && expected == walk.size(); ++i) {
                    if (TestConditionHolds(static_cast<uint8_t>(kind), walk[i].first - key))
                        expected = i;
                }
                TQLMMemoryBlock seek = t.Key({{1, std::to_string(key)}});
                t.cursor->SeekKeyBuffer = seek.Get();
                t.cursor->SeekKeyFieldCount = 0;
                // From the second row, reading the row found with the seek
                // and after it.
                for (const bool reading : {true, false}) {
                    // Starting from the second row makes a miss visible: the cursor must still be
                    // on walk[1], not back at the first row.
                    ASSERT_TRUE(t.First() && t.Next());
                    // SeekKeyRecord reports a read result and loads the row. SeekKey gives only a
                    // bool, so that branch reads the current row itself below.
                    const bool found =
                        reading ? t.cursor->SeekKeyRecord(kind) == grrOK : t.cursor->SeekKey(kind);
                    if (expected == walk.size()) {
                        EXPECT_FALSE(found);
                        ASSERT_EQ(t.Read(grmCurrent), grrOK);
                        EXPECT_EQ(*t.Get(0), walk[1].second) << "the cursor stays on its row";
                        ASSERT_TRUE(t.Next());
                        EXPECT_EQ(*t.Get(0), walk[2].second);
                        continue;
                    }
                    ASSERT_TRUE(found);
                    if (!reading) {
                        ASSERT_EQ(t.Read(grmCurrent), grrOK);
                    }
                    EXPECT_EQ(*t.Get(0), walk[expected].second);
                    // A walk after a hit continues from the found row. When the found row is the
                    // last one, Next must fail.
                    if (expected + 1 < walk.size()) {
                        ASSERT_TRUE(t.Next());
                        EXPECT_EQ(*t.Get(0), walk[expected + 1].second);
                    } else {
                        EXPECT_FALSE(t.Next());
                    }
                }
            }
    }
}

// A memo column is written through a stream while inserting, then read and rewritten on the posted
// row. Along the way the test checks the codes for streams used in ways the cursor refuses.
TEST_P(TQLMLocalCursorKinds, BlobStreamsReadAndWriteTheCurrentRow) {
    Create("B", {{"ID"}, {"Data", aftMemo}});
    TQLMTestTable t(db.Cursor("B"));
    t.cursor->BeginInsert();
    // BeginInsert, then a cleared record buffer, and only then the ID value. This order is kept
    // for every new row that carries a blob in these tests.
    t.cursor->InitRecordBuffer(t.record.Get(), true);
    t.Set(0, "1");
    // The first argument is true for the row being inserted and false for a posted row, as the
    // later calls show. 1 is the Data column.
    TQLMStream* writer = t.cursor->OpenBlob(true, 1, bomWrite);
    EXPECT_EQ(writer->GetSize(), 0) << "a write stream on a null column starts empty";
    writer->Write("abc", 3);
    // A second stream on a column that still has a write stream open is refused with a code.
    EXPECT_EQ(CodeOf([&] { t.cursor->OpenBlob(true, 1, bomReadWrite); }), 10115);
    t.cursor->CloseBlob(1);
    t.cursor->PostRecord(true);
    ASSERT_EQ(t.cursor->LastErrorCode, 0);

    ASSERT_TRUE(t.First());
    // Two read streams on one column may be open together. The second sees the three posted bytes.
    TQLMStream* first = t.cursor->OpenBlob(false, 1, bomRead);
    TQLMStream* second = t.cursor->OpenBlob(false, 1, bomRead);
    EXPECT_EQ(second->GetSize(), 3);
    // A read-only stream refuses both writing and resizing, each with its own code.
    EXPECT_EQ(CodeOf([&] { first->Write("x", 1); }), 10115);
    EXPECT_EQ(CodeOf([&] { first->SetSize(0); }), 10116);
    // One CloseBlob call on column 1 closes both read streams, which leaves OpenBlobStreams empty.
    t.cursor->CloseBlob(1);
    EXPECT_TRUE(t.cursor->OpenBlobStreams.empty());
    EXPECT_EQ(t.Get(1), "abc");
    // The table has only columns 0 and 1, so column 2 is refused.
    EXPECT_EQ(CodeOf([&] { t.cursor->OpenBlob(false, 2, bomRead); }), 10110);

    if (IsTemp())
        return;
    // A cancelled edit discards a stream still open for writing.
    t.cursor->BeginEdit();
    t.cursor->OpenBlob(false, 1, bomWrite)->Write("xyz", 3);
    t.cursor->CancelRecord(false);
    ASSERT_TRUE(t.First());
    EXPECT_EQ(t.Get(1), "abc");

    t.cursor->BeginEdit();
    // t.old receives a copy of the current record buffer, RecordBufferSize bytes, before the
    // stream changes the row.
    std::memcpy(t.old.Get(), t.record.Get(), static_cast<size_t>(t.cursor->RecordBufferSize));
    // The read-write stream opens on the stored "abc". Writing five bytes leaves "hello", which
    // the second cursor reads back.
    t.cursor->OpenBlob(false, 1, bomReadWrite)->Write("hello", 5);
    t.cursor->CloseBlob(1);
    t.cursor->PostRecord(false);
    ASSERT_EQ(t.cursor->LastErrorCode, 0);
    TQLMTestTable other(db.Cursor("B"));
    EXPECT_EQ(other.Column(1), Texts({"hello"}));
}

// Empties, renames and deletes table T through cursors opened just for each call. It then checks
// the codes given for a table that does not exist.
TEST_P(TQLMLocalCursorKinds, TableOperationsWorkOnTheNamedTable) {
    Create("T", {{"ID"}});
    {
        TQLMTestTable t(db.Cursor("T"));
        ASSERT_EQ(t.Insert(Texts({"1"})), 0);
        // The flag is set before the cursor is destroyed at the end of the block. The later steps
        // still act on table T.
        t.cursor->KeepTemporaryTable = true;
    }
    if (!IsTemp()) {
        db.Cursor("T")->EmptyTable();
        db.Cursor("T")->RenameTable("U");
        EXPECT_FALSE(db.session->TableExists("T"));
        ASSERT_TRUE(db.session->TableExists("U"));
        TQLMTestTable u(db.Cursor("U"));
        EXPECT_EQ(u.cursor->GetRecordCount(), 0);
        // u's cursor is released before the table is deleted through another cursor.
        u.cursor.reset();
        db.Cursor("U")->DeleteTable(false);
        EXPECT_FALSE(db.session->TableExists("U"));
    } else {
        db.Cursor("T")->DeleteTable(false);
        EXPECT_FALSE(db.session->TableExists("T"));
    }
    // Deleting a missing table gives one code on a disk database and a different one on the other
    // two kinds.
    const int32_t missingCode = GetParam() == TQLMTestDatabaseKind::Disk ? 10780 : 10027;
    EXPECT_EQ(CodeOf([&] { db.Cursor("Nope")->DeleteTable(false); }), missingCode);
    // Opening a missing table with no definitions fails on every kind.
    EXPECT_NE(CodeOf([&] { db.Cursor("Nope")->OpenTable(nullptr, nullptr, nullptr); }), 0);
}

// An open cursor reads its table's index and constraint lists from copies:
// what another cursor changes must still show, an index's first page too.
TEST_P(TQLMLocalCursorKinds, OpenCursorsSeeDefinitionChangesMadeThroughAnother) {
    Create("T", {{"ID"}, {"Name", aftString, 10}}, {{"ByID", {"ID"}}});
    TQLMTestTable reader(db.Cursor("T"));
    // Reads the first index's root page through the reader's cursor on each call, so every call
    // reflects the definitions as they stand at that moment.
    const auto root = [&] { return reader.cursor->GetIndexDefs()->GetIndexDef(0)->RootPageNo; };
    const int32_t emptyRoot = root();
    TQLMTestTable writer(db.Cursor("T"));
    ASSERT_EQ(writer.Insert(Texts({"1", "a"})), 0);
    EXPECT_NE(root(), emptyRoot) << "the first row gave the index its first page";
    if (GetParam() == TQLMTestDatabaseKind::Disk)
        return; // indexes of a stored table change only while it is opened exclusively

    // A unique index added through the writer shows in the reader's index list without the reader
    // reopening.
    writer.cursor->AddIndex(*Indexes({{"ByName", {"Name"}, true}})->GetIndexDef(0));
    const TQLMIndexDefs* indexes = reader.cursor->GetIndexDefs();
    ASSERT_EQ(indexes->GetCount(), 2);
    EXPECT_NE(indexes->FindIndexDef("ByName"), nullptr);
    // Constraint lists are read again by LoadFieldDefs before the check. The memory kind expects
    // the new key constraint; the temporary kind expects none.
    reader.cursor->LoadFieldDefs();
    EXPECT_EQ(reader.cursor->ConstraintDefs->FindByName("ByName") != nullptr, !IsTemp())
        << "a unique index of a stored table is also a key constraint";

    // Dropping the index through the writer takes the reader's index count back to 1. Once
    // reloaded, the constraint is gone as well.
    writer.cursor->DeleteIndex("ByName");
    EXPECT_EQ(reader.cursor->GetIndexDefs()->GetCount(), 1);
    reader.cursor->LoadFieldDefs();
    EXPECT_EQ(reader.cursor->ConstraintDefs->FindByName("ByName"), nullptr);
}

// ---- in-memory tables

class TQLMLocalCursorMemory : public ::testing::Test {
protected:
    TQLMLocalTestDatabase db{TQLMTestDatabaseKind::Memory};
};

TEST_F(TQLMLocalCursorMemory, CreatingAnExistingTableReplacesIt) {
    db.Cursor("T")->CreateTable(*Fields({{"ID"}}), TQLMIndexDefs(), TQLMConstraintDefs());
    {
        TQLMTestTable t(db.Cursor("T"));
        ASSERT_EQ(t.Insert(Texts({"1"})), 0);
    }
    // The same name is created again with two columns. The new table has no rows, and the row
    // inserted earlier is gone.
    db.Cursor("T")->CreateTable(*Fields({{"A"}, {"B"}}), TQLMIndexDefs(), TQLMConstraintDefs());
    TQLMTestTable t(db.Cursor("T"));
    EXPECT_EQ(t.cursor->FieldDefs->GetCount(), 2);
    EXPECT_EQ(t.cursor->GetRecordCount(), 0);
}

TEST_F(TQLMLocalCursorMemory, OpeningAMissingTableCreatesItFromTheDefinitionsGiven) {
    auto cursor = db.Cursor("New");
    // On the memory kind, opening a table that does not exist creates it from the column
    // definitions given. LoadFieldDefs then reports its one column.
    cursor->OpenTable(Fields({{"ID"}}).get(), nullptr, nullptr);
    cursor->LoadFieldDefs();
    EXPECT_EQ(cursor->FieldDefs->GetCount(), 1);
    EXPECT_TRUE(db.session->TableExists("New"));

    // Without columns there is no table to make, and none is left behind.
    EXPECT_EQ(CodeOf([&] { db.Cursor("Empty")->OpenTable(nullptr, nullptr, nullptr); }), 10025);
    EXPECT_FALSE(db.session->TableExists("Empty"));
}

TEST_F(TQLMLocalCursorMemory, ProjectionChoosesAndRenamesColumns) {
    db.Cursor("T")->CreateTable(*Fields({{"ID"}, {"Name", aftString, 10}}), TQLMIndexDefs(),
                                TQLMConstraintDefs());
    TQLMTestTable t(db.Cursor("T"));
    ASSERT_EQ(t.Insert(Texts({"7", "x"})), 0);
    // Columns follow the order of the names list, so rows read as Name then ID. An empty display
    // name keeps "Name", while "Key" renames ID.
    t.cursor->SetProjection({"Name", "ID"}, {"", "Key"});
    ASSERT_EQ(t.cursor->GetVisibleFieldCount(), 2);
    EXPECT_EQ(t.cursor->VisibleFieldDefs->GetFieldDef(0)->Name, "Name");
    EXPECT_EQ(t.cursor->VisibleFieldDefs->GetFieldDef(1)->Name, "Key");
    EXPECT_EQ(t.Rows(), (std::vector<TQLMTestRow>{Texts({"x", "7"})}));

    // Three refused projections: a display list whose length differs from the names, no names at
    // all, and an unknown column. Each has its own code.
    struct TCase {
        std::vector<std::string> names, displays;
        int32_t code;
    } cases[] = {
        {{"ID"}, {}, 10321},
        {{}, {}, 10322},
        {{"ID", "Nope"}, {"", ""}, 10323},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CodeOf([&] { t.cursor->SetProjection(c.names, c.displays); }), c.code);
        EXPECT_EQ(t.cursor->VisibleFieldDefs->GetFieldDef(1)->Name, "Key")
            << "a refused projection keeps the columns shown";
    }
}

TEST_F(TQLMLocalCursorMemory, SavedTableLoadsBackUnderItsName) {
    db.Cursor("T")->CreateTable(*Fields({{"ID"}}), TQLMIndexDefs(), TQLMConstraintDefs());
    {
        TQLMTestTable t(db.Cursor("T"));
        ASSERT_EQ(t.Insert(Texts({"5"})), 0);
    }
    TQLMMemoryStream saved;
    // The stream is rewound to 0 after saving so that loading reads from its start.
    db.Cursor("T")->SaveToStream(saved, true, 0, 0);
    db.Cursor("T")->DeleteTable(false);
    saved.SetPosition(0);
    auto loader = db.Cursor("Other");
    // The loading cursor was opened as "Other", yet TableName becomes "T". The table comes back
    // under the name saved in the stream, as the read through a new cursor confirms.
    loader->LoadFromStream(saved);
    EXPECT_EQ(loader->TableName, "T");
    TQLMTestTable t(db.Cursor("T"));
    EXPECT_EQ(t.Column(0), Texts({"5"}));
}

// ---- posting refused by the table

TEST(TQLMLocalCursorEdit, RefusedWritesLeaveACodeAndNoRow) {
    // The same refusals are checked on a disk and a memory database, each built fresh inside the
    // loop.
    for (TQLMTestDatabaseKind kind : {TQLMTestDatabaseKind::Disk, TQLMTestDatabaseKind::Memory}) {
        TQLMLocalTestDatabase db(kind);
        TQLMConstraintDefs constraints;
        // ID is guarded twice, by a key constraint and by the unique index PK, so a repeated ID
        // cannot be posted.
        AddKeyConstraint(constraints, "Key", "PK", {"ID"}, true);
        db.Cursor("T")->CreateTable(*Fields({{"ID"}, {"Name", aftString, 10}}),
                                    *Indexes({{"PK", {"ID"}, true, true}}), constraints);
        TQLMTestTable t(db.Cursor("T"));
        ASSERT_EQ(t.Insert(Texts({"1", "a"})), 0);
        ASSERT_EQ(t.Insert(Texts({"2", "b"})), 0);
        EXPECT_EQ(t.Insert(Texts({"1", "again"})), TQLMLocalCursor::erConstraintViolated);
        EXPECT_FALSE(t.cursor->LastErrorMessage.empty());
        ASSERT_TRUE(t.First());
        // Changing row 1's ID to 2 clashes with row 2. CancelRecord then drops the refused edit,
        // so both rows read back unchanged.
        EXPECT_EQ(t.Update(Texts({"2", "clash"})), TQLMLocalCursor::erConstraintViolated);
        t.cursor->CancelRecord(false);
        EXPECT_EQ(t.Rows(), (std::vector<TQLMTestRow>{Texts({"1", "a"}), Texts({"2", "b"})}))
            << KindName(kind);
        EXPECT_EQ(t.Insert(Texts({"3", "c"})), 0) << "the cursor goes on after a refusal";
    }
}

} // namespace

namespace {

// ---- schema changes and transactions

TEST(TQLMLocalCursorTransaction, SchemaChangesOfADiskTableWaitForTheTransactionToEnd) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Disk);
    db.Cursor("T")->CreateTable(*Fields({{"ID"}}), TQLMIndexDefs(), TQLMConstraintDefs());
    // While the transaction is open, each schema change below is refused with its own code.
    db.session->StartTransaction();
    struct TCase {
        const char* what;
        std::function<void()> call;
        int32_t code;
    } cases[] = {
        {"delete", [&] { db.Cursor("T")->DeleteTable(false); }, 10838},
        {"rename", [&] { db.Cursor("T")->RenameTable("U"); }, 10839},
        {"rename column", [&] { db.Cursor("T")->RenameField("ID", "Key"); }, 11165},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CodeOf(c.call), c.code) << c.what;
    // After the rollback, and once the cursor on T is released, the same rename goes through.
    db.session->Rollback();

    TQLMTestTable t(db.Cursor("T"));
    EXPECT_EQ(t.cursor->FieldDefs->GetFieldDef(0)->Name, "ID") << "the refusals changed nothing";
    t.cursor.reset();
    db.Cursor("T")->RenameTable("U");
    EXPECT_TRUE(db.session->TableExists("U"));
}

// ---- the table as an SQL script

std::string ScriptOf(TQLMLocalCursor& cursor, bool includeBLOBValues, bool bracketNames) {
    std::string script;
    cursor.GetSQLScript(true, true, true, true, true, includeBLOBValues, bracketNames, script);
    return script;
}

TEST(TQLMLocalCursorScript, WritesTheTableKeysIndexesAndRows) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Memory);
    db.Cursor("T")->CreateTable(*Fields({{"ID"}, {"Name", aftString, 20}}),
                                *Indexes({{"P", {"ID"}, true, true}, {"ByName", {"Name"}, true}}),
                                TQLMConstraintDefs());
    TQLMTestTable t(db.Cursor("T"));
    ASSERT_EQ(t.Insert(Texts({"1", "O'Neil"})), 0);
    ASSERT_EQ(t.Insert(Texts({"2", nullptr})), 0);
    ASSERT_TRUE(t.First());

    const std::string script = ScriptOf(*t.cursor, true, true);
    // The script drops and recreates the table with P as its primary key, then adds ByName as a
    // separate unique index, then one INSERT for each row. Names are bracketed, a quote inside
    // text is doubled, a null is written as NULL and every line ends in "\r\n".
    const std::string expected = "DROP TABLE MEMORY [T] CASCADE;\r\n"
                                 "CREATE TABLE MEMORY [T] (\r\n"
                                 "\t[ID] SIGNEDINT32,\r\n"
                                 "\t[Name] STRING (20),\r\n"
                                 "PRIMARY KEY [P] ([ID])\r\n"
                                 ");\r\n"
                                 "DROP INDEX IF EXISTS MEMORY [T].[ByName];\r\n"
                                 "CREATE UNIQUE INDEX [ByName] ON MEMORY [T] (\r\n"
                                 "\t[Name]\r\n"
                                 ");\r\n"
                                 "INSERT INTO MEMORY [T] VALUES (\r\n"
                                 "\t1,\r\n"
                                 "\t'O''Neil'\r\n"
                                 ");\r\n"
                                 "INSERT INTO MEMORY [T] VALUES (\r\n"
                                 "\t2,\r\n"
                                 "\tNULL\r\n"
                                 ");\r\n";
    EXPECT_EQ(script, expected);
    // The rows were read on a scratch buffer: the cursor stays on its row.
    ASSERT_EQ(t.Read(grmCurrent), grrOK);
    EXPECT_EQ(t.Get(0), "1");
}

TEST(TQLMLocalCursorScript, LeavesBlobColumnsOutOfTheRowsWhenAsked) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Disk);
    // The memo column comes first, so leaving it out shows in the column list of each INSERT.
    db.Cursor("B")->CreateTable(*Fields({{"Data", aftMemo}, {"ID"}}), TQLMIndexDefs(),
                                TQLMConstraintDefs());
    TQLMTestTable t(db.Cursor("B"));
    t.cursor->BeginInsert();
    t.cursor->InitRecordBuffer(t.record.Get(), true);
    t.Set(1, "7");
    t.cursor->OpenBlob(true, 0, bomWrite)->Write("hi", 2);
    t.cursor->CloseBlob(0);
    t.cursor->PostRecord(true);
    ASSERT_EQ(t.cursor->LastErrorCode, 0);

    const std::string without = ScriptOf(*t.cursor, false, false);
    // Without blob values, the INSERT names its remaining column explicitly and skips Data. Names
    // stay unbracketed because the last argument is false.
    EXPECT_NE(without.find("INSERT INTO B (ID) VALUES (\r\n\t7\r\n);\r\n"), std::string::npos)
        << without;
    const std::string with = ScriptOf(*t.cursor, true, false);
    // With blob values, the memo is written as a TOBLOB call over MIME64 text, in column order and
    // ahead of the ID.
    EXPECT_NE(with.find("INSERT INTO B VALUES (\r\n\tTOBLOB ('aGk=',MIME64),\r\n\t7\r\n);\r\n"),
              std::string::npos)
        << with;
}

} // namespace

namespace {

// ---- repair

TEST(TQLMLocalCursorRepair, CopiesRowsBlobsAndCountersIntoTheTableOfTheSameName) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Disk);
    // ID is an auto-increment column. The three rows below get IDs 1 to 3 from its counter, as the
    // rows read after the repair show.
    db.Cursor("T")->CreateTable(*Fields({{"ID", aftAutoInc}, {"Note", aftMemo}}),
                                *Indexes({{"PK", {"ID"}, true, true}}), TQLMConstraintDefs());
    {
        TQLMTestTable t(db.Cursor("T"));
        for (const char* note : {"one", "two", "three"}) {
            t.cursor->BeginInsert();
            t.cursor->InitRecordBuffer(t.record.Get(), true);
            t.cursor->OpenBlob(true, 1, bomWrite)->Write(note, static_cast<int32_t>(strlen(note)));
            t.cursor->CloseBlob(1);
            t.cursor->PostRecord(true);
            ASSERT_EQ(t.cursor->LastErrorCode, 0);
        }
        ASSERT_TRUE(t.First());
        ASSERT_EQ(t.Delete(), 0) << "the counter must not fall back to the rows left";
    }

    // A repair through an ordinary cursor is refused with a code.
    EXPECT_EQ(CodeOf([&] {
                  std::string log;
                  db.Cursor("T")->RepairTable(log, nullptr);
              }),
              11165)
        << "repair needs the table for itself";
    std::string log;
    // The cursor opened with the second argument true may repair the table. Its log stays empty
    // because no row was lost.
    ASSERT_TRUE(db.Cursor("T", true)->RepairTable(log, nullptr)) << log;
    EXPECT_EQ(log, "");

    std::vector<std::string> names;
    db.session->GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"T"}) << "no repair table is left behind";
    TQLMTestTable t(db.Cursor("T"));
    EXPECT_EQ(t.Rows(), (std::vector<TQLMTestRow>{Texts({"2", "two"}), Texts({"3", "three"})}));
    // The empty insert takes its ID from the counter, giving 4 after the remaining IDs 2 and 3.
    ASSERT_EQ(t.Insert({}), 0);
    EXPECT_EQ(t.Column(0), Texts({"2", "3", "4"}));
}

// A repair whose new table meets a full disk: the next row would fail
// alike, so the copy stops at the first with that error, names no row as
// lost, and the old table stays whole.
TEST(TQLMLocalCursorRepair, AFullDiskStopsItAndKeepsTheOldTable) {
    TQLMTestFolder folder;
    const std::string file = folder.File("full.adb");
    // Each call makes a new session on the same file, so creating the database and opening it
    // later use separate sessions.
    const auto session = [&] {
        auto made = std::make_unique<TQLMLocalSession>();
        made->DatabaseName = "full";
        made->DatabaseFileName = file;
        return made;
    };
    session()->CreateDatabase();
    TQLMFaultyFileSystem files;
    files.SkipFlushes(); // no power loss is tested: the medium need not be waited for
    // Files for this database are reached through the faulty file system. Tripped later shows that
    // the repair's writes went through it.
    OpenDatabaseList().Add(std::make_unique<TQLMDiskDatabaseData>(file, TQLMCryptoInfo(), &files));
    {
        auto on = session();
        on->SetConnected(true);
        const auto cursor = [&](bool exclusive) {
            auto made = std::make_unique<TQLMLocalCursor>();
            made->Session = on.get();
            made->TableName = "T";
            made->Exclusive = exclusive;
            return made;
        };
        cursor(false)->CreateTable(*Fields({{"ID"}, {"Note", aftString, 200}}), TQLMIndexDefs(),
                                   TQLMConstraintDefs());
        {
            TQLMTestTable t(cursor(false));
            // The notes alone take 300 × 150 = 45,000 bytes, more than the 32,768 bytes allowed
            // once LimitSpace is applied below.
            for (int id = 1; id <= 300; ++id)
                ASSERT_EQ(
                    t.Insert(Texts({std::to_string(id).c_str(), std::string(150, 'n').c_str()})),
                    0);
        }
        files.LimitSpace(32 * 1024);
        std::string log;
        std::string failure;
        // The repair is expected to throw, and the catch checks that the error is a storage
        // failure. The empty log means no row was reported lost.
        try {
            cursor(true)->RepairTable(log, nullptr);
        } catch (const std::exception& e) {
            EXPECT_TRUE(IsStorageFailure(e)) << e.what();
            failure = e.what();
        }
        EXPECT_TRUE(files.Tripped());
        // Space is restored before the old table is read back, and it still holds all 300 rows.
        files.Heal();
        EXPECT_NE(failure, "");
        EXPECT_EQ(log, "");
        TQLMTestTable t(cursor(false));
        EXPECT_EQ(t.Column(0).size(), 300u);
    }
    // The registered database data holds a pointer to files, a local, so its entry is removed from
    // the open list before the test returns.
    if (TQLMDatabaseData* left = OpenDatabaseList().FindByName(file))
        OpenDatabaseList().Remove(left);
}

// Repairing a table of a memory database through an ordinary cursor succeeds with an empty log and
// leaves its row as it was.
TEST(TQLMLocalCursorRepair, TablesOutsideADiskDatabaseNeedNone) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Memory);
    db.Cursor("T")->CreateTable(*Fields({{"ID"}}), TQLMIndexDefs(), TQLMConstraintDefs());
    {
        TQLMTestTable t(db.Cursor("T"));
        ASSERT_EQ(t.Insert(Texts({"1"})), 0);
    }
    std::string log;
    EXPECT_TRUE(db.Cursor("T")->RepairTable(log, nullptr));
    EXPECT_EQ(log, "");
    TQLMTestTable t(db.Cursor("T"));
    EXPECT_EQ(t.Column(0), Texts({"1"}));
}

} // namespace
