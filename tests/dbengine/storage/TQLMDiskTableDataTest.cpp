/*
 * Tests that a disk table keeps its rows, indexes, blobs and autoincrement values across a reopen
 * of the file, and how the table behaves when it is created over an existing name, emptied,
 * dropped or renamed, when rows are deleted, when indexes and fields change, and how row IDs map
 * to record IDs. The fixture holds one environment and a session pointer taken from it. Each
 * env.Reopen leaves that pointer stale, so every test that reopens connects again before it opens
 * a cursor. Cursors are closed (scope end or reset) before structural calls and reopens that need
 * the table unused.
 */
#include "dbengine/storage/TQLMDiskTableData.h"

#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMDiskRecordManager.h"
#include "tests/dbengine/storage/QLMDiskTableTestSupport.h"

#include <gtest/gtest.h>

using namespace disktest;

namespace {

class TQLMDiskTableDataTest : public ::testing::Test {
protected:
    // env is declared before session, so it is built before this initializer calls Connect on it;
    // session is a pointer so tests can reseat it after Reopen.
    TQLMDiskTableDataTest() : session(&env.Connect()) {}

    // Bags: an autoincrement key, a name with its own index, a weight and a photo.
    void CreateBags() {
        TQLMConstraintDefs constraints;
        env.CreateTable(*session, "Bags",
                        {{"ID", aftAutoIncInteger},
                         {"Name", aftString, 40},
                         {"Weight", aftInteger},
                         {"Photo", aftBlob}},
                        {{"PK", {"ID"}, true, true}, {"ByName", {"Name"}}}, constraints);
    }

    void InsertBag(TQLMDiskTestCursor& cursor, const std::string& name, int64_t weight,
                   const std::optional<std::string>& photo = std::nullopt) {
        // Clearing the buffer first means an insert without a photo leaves Photo null (GetBlob
        // later gives nullopt), and ID is never put, so the autoincrement field supplies it.
        cursor.InitRecordBuffer(cursor.RecordBuffer, true);
        PutText(cursor, "Name", name);
        Put(cursor, "Weight", weight);
        if (photo)
            PutBlob(cursor, "Photo", *photo);
        // Inserts post with true after InitRecordBuffer; edits elsewhere post with false after
        // BeginEdit.
        cursor.PostRecord(true);
    }

    // Names in the cursor's order.
    static std::vector<std::string> Names(TQLMDiskTestCursor& cursor) {
        std::vector<std::string> names;
        cursor.SetToBegin();
        while (cursor.GetRecord(grmNext) == grrOK)
            names.push_back(GetText(cursor, "Name").value_or("<null>"));
        return names;
    }

    static std::string Photo(int i) {
        std::string bytes;
        // Gives 700 * i bytes, so Photo(0) is empty. The letters are shifted by i, so photos of
        // different sizes also differ in content: Photo(1) begins 'b', 'i' ((0*7+1)%26 = 1,
        // (1*7+1)%26 = 8).
        for (int k = 0; k < 700 * i; ++k)
            bytes.push_back(static_cast<char>('a' + (k * 7 + i) % 26));
        return bytes;
    }

    TQLMDiskTableTestEnvironment env;
    TQLMDiskTestSession* session;
};

TEST_F(TQLMDiskTableDataTest, KeepsRowsIndexesBlobsAndSequencesAcrossReopen) {
    CreateBags();
    {
        auto bags = env.Open(*session, "Bags");
        // Because 41 is prime, (i * 17) % 41 gives each of 1..40 once in a scrambled order (i = 1,
        // 2, 3 give 17, 34, 10), so ByName order differs from ID order. Every third row, 13 in
        // all, gets a photo.
        for (int i = 1; i <= 40; ++i)
            InsertBag(*bags, "bag" + std::to_string((i * 17) % 41), i * 10,
                      i % 3 == 0 ? std::optional<std::string>(Photo(i)) : std::nullopt);
        // The cursor closes at the end of this scope, before Reopen.
        EXPECT_EQ(bags->GetLastAutoinc(0), 40);
    }
    env.Reopen();
    session = &env.Connect();
    auto bags = env.Open(*session, "Bags");
    EXPECT_EQ(bags->GetRecordCount(), 40);
    int i = 0;
    // Without an index name the walk goes in storage order, which here is insertion order, so IDs
    // and weights run 1..40 and 10..400.
    while (bags->GetRecord(grmNext) == grrOK) {
        ++i;
        EXPECT_EQ(Get(*bags, "ID"), i);
        EXPECT_EQ(Get(*bags, "Weight"), i * 10);
        EXPECT_EQ(GetBlob(*bags, "Photo"),
                  i % 3 == 0 ? std::optional<std::string>(Photo(i)) : std::nullopt)
            << i;
    }
    EXPECT_EQ(i, 40);
    bags->SetIndexName("ByName");
    std::vector<std::string> byName = Names(*bags);
    // Sorted by std::string comparison, so "bag10" comes before "bag2".
    EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end()));
    EXPECT_EQ(byName.size(), 40u);
    // An empty index name goes back to storage order before the insert.
    bags->SetIndexName("");
    InsertBag(*bags, "new", 1);
    EXPECT_EQ(Get(*bags, "ID"), 41); // the sequence went on from the file
}

// A plain value read whole, as a stored item or as the buffer's own new
// value, gives the bytes its stream gives; a compressed one is left to its
// stream, as is a null one.
TEST_F(TQLMDiskTableDataTest, PlainValuesReadWholeGiveWhatTheirStreamsGive) {
    CreateBags();
    env.CreateTable(*session, "Packed", {{"Photo", aftBlob}});
    auto bags = env.Open(*session, "Bags");
    const int32_t photo = bags->FieldDefs->IndexOfName("Photo");
    std::string whole;
    // i = 0 inserts no photo; i = 1 and 3 insert 700 and 2100 bytes. The read returns true only
    // when there is a value.
    for (int i : {0, 1, 3}) {
        SCOPED_TRACE(i);
        bags->InitRecordBuffer(bags->RecordBuffer, true);
        PutText(*bags, "Name", "bag");
        if (i > 0)
            PutBlob(*bags, "Photo", Photo(i));
        // whole is not cleared before this read, so for i = 3 the check also shows that the read
        // replaces the Photo(1) bytes left from the round before.
        EXPECT_EQ(bags->Table().ReadPlainBLOB(*bags, photo, whole), i > 0);
        EXPECT_EQ(whole, i > 0 ? Photo(i) : "") << "the buffer's own value";
        bags->PostRecord(true);
        whole.clear();
        EXPECT_EQ(bags->Table().ReadPlainBLOB(*bags, photo, whole), i > 0);
        EXPECT_EQ(whole, i > 0 ? Photo(i) : "") << "the stored item";
        EXPECT_EQ(GetBlob(*bags, "Photo"), i > 0 ? std::optional(Photo(i)) : std::nullopt);
    }

    // The table is created through a bare cursor so that compression can be set on the blob's
    // field definition before creation.
    TQLMDiskTestCursor creator(*session, "Zipped");
    auto fields = Fields({{"Photo", aftBlob}});
    fields->GetFieldDef(0)->BLOBCompressionAlgorithm = 1;
    fields->GetFieldDef(0)->BLOBCompressionMode = 6;
    creator.CreateTable(*fields, *Indexes({}), TQLMConstraintDefs());
    auto zipped = env.Open(*session, "Zipped");
    zipped->InitRecordBuffer(zipped->RecordBuffer, true);
    PutBlob(*zipped, "Photo", Photo(2));
    zipped->PostRecord(true);
    // For the compressed field both plain calls return false; the value read through its stream
    // afterwards is still Photo(2), so the refused write changed nothing.
    EXPECT_FALSE(zipped->Table().ReadPlainBLOB(*zipped, 0, whole));
    EXPECT_FALSE(zipped->Table().WritePlainBLOB(*zipped, 0, Photo(1)));
    EXPECT_EQ(GetBlob(*zipped, "Photo"), Photo(2));
}

TEST_F(TQLMDiskTableDataTest, CreatingOverAnExistingNameReplacesTheTable) {
    CreateBags();
    {
        auto bags = env.Open(*session, "Bags");
        InsertBag(*bags, "old", 1);
    }
    // "BAGS" differs from "Bags" only in case. Opening "Bags" then finds the new one-field, empty
    // table, and the table list holds the new spelling alone.
    env.CreateTable(*session, "BAGS", {{"Code", aftInteger}});
    auto bags = env.Open(*session, "Bags");
    EXPECT_EQ(bags->GetRecordCount(), 0);
    EXPECT_EQ(bags->FieldDefs->GetCount(), 1);
    std::vector<std::string> names;
    session->GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"BAGS"});
}

TEST_F(TQLMDiskTableDataTest, StructuralOperationsNeedTheTableUnused) {
    CreateBags();
    env.CreateTable(*session, "Lines", {{"No", aftInteger}});
    auto bags = env.Open(*session, "Bags");
    InsertBag(*bags, "a", 1);
    TQLMDiskTestCursor other(*session, "Bags");
    // While bags is open, each structural call on another cursor fails with its own code.
    EXPECT_EQ(CodeOf([&] { other.EmptyTable(); }), 10785);
    EXPECT_EQ(CodeOf([&] { other.DeleteTable(false); }), 10782);
    EXPECT_EQ(CodeOf([&] { other.RenameTable("Sacks"); }), 10789);
    // Closing the open cursor leaves the table unused for the calls below.
    bags.reset();

    session->StartTransaction();
    // Inside a transaction, emptying is refused with yet another code even though no cursor is
    // open.
    EXPECT_EQ(CodeOf([&] { other.EmptyTable(); }), 10836);
    session->Rollback();

    TQLMDiskTestCursor renamer(*session, "Bags");
    // "lines" clashes with the existing "Lines" except for case. The rename is refused and Bags
    // keeps its row.
    EXPECT_EQ(CodeOf([&] { renamer.RenameTable("lines"); }), 11490);
    EXPECT_TRUE(session->TableExists("Bags"));
    EXPECT_EQ(env.Open(*session, "Bags")->GetRecordCount(), 1);

    renamer.RenameTable("Sacks");
    env.Reopen();
    session = &env.Connect();
    EXPECT_FALSE(session->TableExists("Bags"));
    auto sacks = env.Open(*session, "Sacks");
    ASSERT_EQ(sacks->GetRecord(grmNext), grrOK);
    EXPECT_EQ(GetText(*sacks, "Name"), "a");
    sacks.reset();

    TQLMDiskTestCursor emptier(*session, "Sacks");
    emptier.EmptyTable();
    sacks = env.Open(*session, "Sacks");
    EXPECT_EQ(sacks->GetRecordCount(), 0);
    sacks.reset();
    const int32_t freeBefore = env.database->GetFreePageCount(*session);
    emptier.DeleteTable(false);
    EXPECT_FALSE(session->TableExists("Sacks"));
    // Dropping the table returns its pages to the free list, so the free page count rises.
    EXPECT_GT(env.database->GetFreePageCount(*session), freeBefore);
    EXPECT_EQ(CodeOf([&] { env.Open(*session, "Sacks"); }), 10797);
}

TEST_F(TQLMDiskTableDataTest, DeletingAllRecordsEmptiesTheIndexesAndKeepsThem) {
    CreateBags();
    auto bags = env.Open(*session, "Bags");
    for (int i = 0; i < 30; ++i)
        InsertBag(*bags, "n" + std::to_string(i), i, Photo(1));
    // DeleteAllRecords returns the number removed; both index definitions survive, and ByName is
    // empty yet still takes new rows.
    EXPECT_EQ(bags->DeleteAllRecords(), 30);
    EXPECT_EQ(bags->GetRecordCount(), 0);
    EXPECT_EQ(bags->Table().IndexManager()->IndexDefs().GetCount(), 2);
    bags->SetIndexName("ByName");
    EXPECT_TRUE(Names(*bags).empty());
    InsertBag(*bags, "again", 5);
    EXPECT_EQ(Names(*bags), std::vector<std::string>{"again"});
}

TEST_F(TQLMDiskTableDataTest, DeletingStandsOnTheNeighbourAndTheLastRowEmptiesTheIndex) {
    CreateBags();
    auto bags = env.Open(*session, "Bags");
    for (int i = 1; i <= 3; ++i)
        InsertBag(*bags, "n" + std::to_string(i), i);
    // Deleting row 2 of 3 stands on row 3; deleting that, with nothing after it, stands on row 1;
    // deleting the last row leaves the cursor before the first.
    bags->SetRecNo(2);
    ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
    bags->DeleteRecord();
    ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
    EXPECT_EQ(Get(*bags, "Weight"), 3);
    bags->DeleteRecord();
    ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
    EXPECT_EQ(Get(*bags, "Weight"), 1); // no next: the prior one
    bags->DeleteRecord();
    EXPECT_TRUE(bags->BeforeFirst);
    bags.reset();
    env.Reopen();
    session = &env.Connect();
    bags = env.Open(*session, "Bags");
    bags->SetIndexName("ByName");
    EXPECT_TRUE(Names(*bags).empty());
    InsertBag(*bags, "z", 9);
    EXPECT_EQ(Names(*bags), std::vector<std::string>{"z"});
}

// In index order the neighbour is the index's, whatever the storage order.
TEST_F(TQLMDiskTableDataTest, DeletingInIndexOrderStandsOnTheIndexNeighbour) {
    CreateBags();
    auto bags = env.Open(*session, "Bags");
    InsertBag(*bags, "a", 1);
    InsertBag(*bags, "c", 2);
    InsertBag(*bags, "b", 3);
    bags->SetIndexName("ByName");
    // In ByName order, record 1 is "a". After the delete, record 2 is "c" (order b, c), whose
    // delete leaves only "b".
    bags->SetRecNo(1);
    ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
    bags->DeleteRecord();
    ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
    EXPECT_EQ(Get(*bags, "Weight"), 3); // "b", not "c" that follows in storage
    bags->SetRecNo(2);
    ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
    bags->DeleteRecord();
    ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
    EXPECT_EQ(Get(*bags, "Weight"), 3); // no next: the prior one
}

// Runs of deletes in index order over many leaves: each delete stands on the
// row that followed in the index (on the next leaf where the row was a
// leaf's last), else on the one before, and the last delete before the
// start. Equal names run over several leaves.
TEST_F(TQLMDiskTableDataTest, DeletingStandsOnTheIndexNeighbourAcrossLeaves) {
    CreateBags();
    auto bags = env.Open(*session, "Bags");
    // 900 rows share 5 names, 180 rows each, so runs of equal keys span several index leaves.
    constexpr int kRows = 900;
    for (int i = 0; i < kRows; ++i)
        InsertBag(*bags, "name " + std::to_string(i % 5), i);
    for (const char* index : {"ByName", "PK"}) {
        SCOPED_TRACE(index);
        bags->SetIndexName(index);
        // order mirrors the index, and each delete erases the same position, so order[start] is
        // always the row the cursor should stand on.
        std::vector<int64_t> order; // weights in index order
        bags->SetToBegin();
        while (bags->GetRecord(grmNext) == grrOK)
            order.push_back(*Get(*bags, "Weight"));
        // Runs of deletes (start, count), the last one (no start) to the end
        // of the index.
        constexpr size_t kToEnd = SIZE_MAX;
        const std::vector<std::pair<size_t, size_t>> runs = {
            {20, 120}, {150, 60}, {0, 30}, {kToEnd, 90}};
        // On ByName the runs take 900 to 780, 720 and 690 rows. The last run starts at 690 - 90 =
        // 600. Its final delete leaves 600 rows with start = 600, so start steps back to 599, the
        // last row, which is what is checked afterwards.
        for (auto [start, count] : runs) {
            if (start == kToEnd)
                start = order.size() - count;
            bags->SetRecNo(static_cast<int64_t>(start) + 1);
            for (size_t k = 0; k < count; ++k) {
                ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
                ASSERT_EQ(*Get(*bags, "Weight"), order[start]);
                bags->DeleteRecord();
                order.erase(order.begin() + static_cast<ptrdiff_t>(start));
                if (start == order.size() && start > 0)
                    --start; // no next: the prior one
            }
        }
        ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
        EXPECT_EQ(*Get(*bags, "Weight"), order.back());
    }
    // The PK pass leaves 300 rows. Each delete here stands on the prior row until one row is left,
    // and deleting that one leaves BeforeFirst.
    while (bags->GetRecordCount() > 1) {
        ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
        bags->DeleteRecord();
    }
    bags->SetRecNo(1);
    ASSERT_EQ(bags->GetRecord(grmCurrent), grrOK);
    bags->DeleteRecord();
    EXPECT_TRUE(bags->BeforeFirst);
}

TEST_F(TQLMDiskTableDataTest, IndexAndFieldChangesNeedExclusiveUseAndAreStored) {
    CreateBags();
    {
        auto shared = env.Open(*session, "Bags");
        InsertBag(*shared, "b", 2);
        InsertBag(*shared, "a", 1);
        auto byWeight = Indexes({{"ByWeight", {"Weight"}}});
        // On a shared open, AddIndex is refused with 10609.
        EXPECT_EQ(CodeOf([&] { shared->AddIndex(*byWeight->GetIndexDef(0)); }), 10609);
    }
    {
        // The third argument opens the table exclusively, which index changes and field renames
        // need.
        auto own = env.Open(*session, "Bags", true);
        auto byWeight = Indexes({{"ByWeight", {"Weight"}}});
        own->AddIndex(*byWeight->GetIndexDef(0));
        own->DeleteIndex("ByName");
    }
    TQLMDiskTestCursor renamer(*session, "Bags");
    EXPECT_EQ(CodeOf([&] { renamer.RenameField("Photo", "Picture"); }), 10804);
    TQLMDiskTestCursor exclusiveRenamer(*session, "Bags", true);
    exclusiveRenamer.RenameField("Photo", "Picture");
    env.Reopen();
    session = &env.Connect();
    auto bags = env.Open(*session, "Bags");
    // The renamed field keeps its position, 3.
    EXPECT_EQ(bags->FieldDefs->IndexOfName("Picture"), 3);
    EXPECT_EQ(bags->IndexDefs->IndexOfName("ByName"), -1);
    bags->SetIndexName("ByWeight");
    // ByWeight puts "a" (weight 1) before "b" (weight 2), the reverse of insertion order.
    EXPECT_EQ(Names(*bags), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TQLMDiskTableDataTest, AutoincrementValuesAreTheSessionsAndCanBeSet) {
    CreateBags();
    auto bags = env.Open(*session, "Bags");
    // Before any insert, the last autoincrement value fails with 30012; an argument of 9 fails
    // with 10568.
    EXPECT_EQ(CodeOf([&] { bags->GetLastAutoinc(0); }), 30012);
    EXPECT_EQ(CodeOf([&] { bags->GetLastAutoinc(9); }), 10568);
    InsertBag(*bags, "a", 1);
    TQLMDiskTestSession& other = env.Connect();
    auto theirs = env.Open(other, "Bags");
    InsertBag(*theirs, "b", 2);
    // Each session reports the value its own insert took, 1 and 2, not the latest in the table.
    EXPECT_EQ(bags->GetLastAutoinc(0), 1);
    EXPECT_EQ(theirs->GetLastAutoinc(0), 2);
    // A value set through one session drives the other session's next insert, to 101.
    bags->SetLastAutoinc(0, 100);
    InsertBag(*theirs, "c", 3);
    EXPECT_EQ(Get(*theirs, "ID"), 101);
}

TEST_F(TQLMDiskTableDataTest, SelfReferencingForeignKeyWorksOnAnExclusiveTable) {
    TQLMConstraintDefs constraints;
    // The foreign key refers to Nodes itself, and deletes cascade.
    TQLMConstraintDefForeignKey& parent = *constraints.AddForeignKey();
    parent.Name = "FK_Parent";
    parent.Refs[0].Name = "Nodes";
    parent.Columns.push_back({"Parent", -1});
    parent.OnDeleteAction = raCascade;
    env.CreateTable(*session, "Nodes", {{"ID", aftInteger}, {"Parent", aftInteger}},
                    {{"PK", {"ID"}, true, true}}, constraints);
    // The table is opened exclusively for the whole test.
    auto nodes = env.Open(*session, "Nodes", true);
    auto insert = [&](int64_t id, std::optional<int64_t> parentID) {
        nodes->InitRecordBuffer(nodes->RecordBuffer, true);
        Put(*nodes, "ID", id);
        Put(*nodes, "Parent", parentID);
        nodes->PostRecord(true);
    };
    insert(1, std::nullopt);
    insert(2, 1);
    insert(3, 2);
    // Parent 99 does not exist, so the insert fails and the count stays 3.
    EXPECT_NE(CodeOf([&] { insert(4, 99); }), 0);
    EXPECT_EQ(nodes->GetRecordCount(), 3);
    nodes->SetRecNo(1);
    ASSERT_EQ(nodes->GetRecord(grmCurrent), grrOK);
    // Deleting node 1 cascades to node 2, whose parent it is, and on to node 3.
    nodes->DeleteRecord(); // the whole chain goes
    EXPECT_EQ(nodes->GetRecordCount(), 0);
}

TEST_F(TQLMDiskTableDataTest, RowIDsGiveTheRecordIDBack) {
    CreateBags();
    auto bags = env.Open(*session, "Bags");
    TQLMDiskTableData& table = bags->Table();
    const int32_t perPage =
        static_cast<TQLMDiskRecordManager*>(table.RecordManager())->RecordsPerPage();
    int32_t bits = 0;
    // bits is the bit length of perPage; for example perPage 40 gives 6, since 40 >> 6 is 0.
    while ((perPage >> bits) != 0)
        ++bits;
    // The largest page, 2^(31 - bits) - 1 (33554431 for 6 bits), keeps page * 2^bits below 2^31.
    for (int32_t page : {0, 1, 3, 1000, (1 << (31 - bits)) - 1})
        for (int32_t item = 0; item < perPage; item += std::max(1, perPage / 3)) {
            const TQLMRecordID id{page, static_cast<uint16_t>(item)};
            TQLMRecordID back;
            table.RowIDToRecordID(back, table.RecordIDToRowID(id));
            EXPECT_EQ(back, id) << page << "/" << item;
        }
    // The row ID limit lies above the row ID of page 1, item 0.
    EXPECT_GT(table.GetRowIDLimit(), table.RecordIDToRowID({1, 0}));
}

} // namespace
