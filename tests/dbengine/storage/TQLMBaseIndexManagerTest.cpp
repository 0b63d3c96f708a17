/*
 * Tests the index manager over a two-column integer test table: building indexes over rows already
 * stored, keeping keys current as rows come and go, walking an index in order, clearing and
 * dropping indexes together with their pages, comparing records by an index's key, and indexes
 * kept in temporary pages. TTable joins a table, a manager bound to it and a cursor of session 1.
 * Post stores a row and then has the manager add its keys from the cursor. Order walks an index
 * from its start through repeated next requests.
 */
#include "dbengine/storage/TQLMBaseIndexManager.h"

#include "TQLMIndexTestCursor.h"
#include "TQLMIndexTestSession.h"
#include "TQLMIndexTestTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMTemporaryPageManager.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds a definition with one column per name, in the given order. Names are not checked here, so
// a column the table lacks only fails when CreateIndex builds the index. notStored selects the
// temporary pages exercised in the last test.
std::unique_ptr<TQLMIndexDef> Definition(const std::string& name,
                                         const std::vector<std::string>& columns,
                                         bool notStored = false) {
    auto definition = std::make_unique<TQLMIndexDef>();
    TQLMIndexDef& d = *definition;
    d.Name = name;
    d.NotStored = notStored;
    d.SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i)
        d.GetColumn(static_cast<int32_t>(i)).FieldName = columns[i];
    return definition;
}

// A table of (A, B) integer rows with a cursor of session 1 on it.
struct TTable {
    // The cursor needs the session and the record size because the manager reads through the
    // cursor when it inserts and deletes keys.
    TTable() : table({{"A", aftInteger}, {"B", aftInteger}}, 128), manager(&table) {
        cursor.Session = &session;
        cursor.RecordBufferSize = table.GetRecordBufferSize();
    }

    // The returned block owns the bytes, so a caller must keep it alive while any pointer taken
    // from it is in use.
    TQLMMemoryBlock Record(int32_t a, int32_t b) const {
        auto record = table.NewRecord();
        table.SetInt(record.Get(), 0, a);
        table.SetInt(record.Get(), 1, b);
        return record;
    }

    // Stores the row and, through the cursor, its keys.
    TQLMRecordID Post(int32_t a, int32_t b) {
        // The row is stored first so the cursor holds its record ID when the keys are added. The
        // buffer pointer is reset afterwards because the block is freed when Post returns.
        auto record = Record(a, b);
        cursor.CurrentRecordID = table.AddRow(record.Get());
        cursor.RecordBuffer = record.Get();
        manager.InsertRecordKeys(cursor);
        cursor.RecordBuffer = nullptr;
        return cursor.CurrentRecordID;
    }

    // Record IDs in the index's order, through the manager's navigation.
    std::vector<TQLMRecordID> Order(int32_t indexID) {
        // Navigate writes each found record into this scratch buffer.
        std::vector<TQLMRecordID> ids;
        auto buffer = table.NewRecord();
        TQLMNavigationRequest request;
        request.IndexID = indexID;
        request.Mode = nmNext;
        request.FromStart = 1;
        request.RecordBuffer = buffer.Get();
        // The same request goes back each round, so each call moves on from what the previous one
        // left in it. The walk ends at the first result other than nrFound, and an empty index
        // gives an empty list.
        for (;;) {
            manager.Navigate(1, request);
            if (request.Result != nrFound)
                return ids;
            ids.push_back(request.RecordID);
        }
    }

    TQLMIndexTestTable table;
    TQLMBaseIndexManager manager;
    // Session number 1 matches the session passed to Navigate, ClearIndex and the page commits
    // below.
    TQLMIndexTestSession session{1};
    TQLMIndexTestCursor cursor;
};

TEST(TQLMBaseIndexManager, CreatesIndexesOverExistingRowsAndKeepsThemCurrent) {
    TTable t;
    // These rows bypass the manager, so the indexes created next must be built from rows already
    // in the table.
    TQLMRecordID first = t.table.AddRow(t.Record(3, 30).Get());
    TQLMRecordID second = t.table.AddRow(t.Record(1, 10).Get());
    int32_t byA = t.manager.CreateIndex(t.cursor, *Definition("ByA", {"A"}));
    int32_t byB = t.manager.CreateIndex(t.cursor, *Definition("ByB", {"B"}));
    EXPECT_NE(byA, byB);
    // Definition 0 is ByA, and a root page other than -1 shows that the build wrote pages.
    EXPECT_NE(t.manager.IndexDefs().GetIndexDef(0)->RootPageNo, -1);
    // A=1 (second) sorts before A=3 (first).
    EXPECT_EQ(t.Order(byA), (std::vector<TQLMRecordID>{second, first}));

    // The row (2, 5) lands in the middle by A (1 < 2 < 3) but first by B (5 < 10 < 30).
    TQLMRecordID third = t.Post(2, 5);
    EXPECT_EQ(t.Order(byA), (std::vector<TQLMRecordID>{second, third, first}));
    EXPECT_EQ(t.Order(byB), (std::vector<TQLMRecordID>{third, second, first}));

    // Deleting removes the stored keys, whatever the cursor's buffer holds.
    auto stale = t.Record(99, 99);
    t.cursor.CurrentRecordID = second;
    t.cursor.RecordBuffer = stale.Get();
    t.manager.DeleteRecordKeys(t.cursor);
    t.table.RemoveRow(second);
    EXPECT_EQ(t.Order(byA), (std::vector<TQLMRecordID>{third, first}));
    // A row that is gone has no keys left to remove.
    t.manager.DeleteRecordKeys(t.cursor);
    t.cursor.RecordBuffer = nullptr;

    // Moving from a record reads its stored values first; a record that is
    // gone is not applicable.
    auto buffer = t.table.NewRecord();
    TQLMNavigationRequest request;
    request.IndexID = byA;
    request.Mode = nmNext;
    request.RecordID = third;
    request.RecordBuffer = buffer.Get();
    // Starting from third (A=2), the next key by A is A=3, which belongs to first.
    t.manager.Navigate(1, request);
    EXPECT_EQ(request.Result, nrFound);
    EXPECT_EQ(request.RecordID, first);
    request.RecordID = second;
    t.manager.Navigate(1, request);
    EXPECT_EQ(request.Result, nrNotApplicable);
}

TEST(TQLMBaseIndexManager, FailedBuildLeavesNoDefinition) {
    TTable t;
    t.table.AddRow(t.Record(1, 1).Get());
    EXPECT_EQ(CodeOf([&] {
                  // Column Z is not in the table, so the build fails after the table already holds
                  // a row to index.
                  t.manager.CreateIndex(t.cursor, *Definition("Bad", {"A", "Z"}));
              }),
              20043);
    // The failed build keeps neither a definition nor an open index.
    EXPECT_EQ(t.manager.IndexDefs().GetCount(), 0);
    EXPECT_EQ(t.manager.OpenIndexCount(), 0);
    // An unknown index ID raises its own code.
    EXPECT_EQ(CodeOf([&] { t.manager.GetIndex(12345); }), 20018);
}

TEST(TQLMBaseIndexManager, ClearAndDropIndexes) {
    TTable t;
    int32_t byA = t.manager.CreateIndex(t.cursor, *Definition("ByA", {"A"}));
    int32_t byB = t.manager.CreateIndex(t.cursor, *Definition("ByB", {"B"}));
    // B = -i, so ByB holds the keys in the reverse of ByA's order.
    for (int32_t i = 0; i < 40; ++i)
        t.Post(i, -i);
    // Pages are committed before each count so that the counts compare settled page totals.
    t.table.pages.CommitSessionPages(1);
    const int32_t pagesOfTwo = t.table.pages.GetPageCount();

    // Clearing empties the index and closes it but keeps its definition, as the Order check below
    // shows.
    t.manager.ClearIndex(1, byA);
    t.table.pages.CommitSessionPages(1);
    EXPECT_EQ(t.manager.IndexDefs().GetIndexDef(0)->RootPageNo, -1);
    EXPECT_EQ(t.manager.FindOpenIndex(byA), nullptr);
    // The halving relies on the two indexes taking equal page counts, each holding 40
    // single-integer keys.
    EXPECT_EQ(t.table.pages.GetPageCount(), pagesOfTwo / 2);
    EXPECT_TRUE(t.Order(byA).empty());

    t.manager.DropAllIndexes(1);
    t.table.pages.CommitSessionPages(1);
    EXPECT_EQ(t.manager.IndexDefs().GetCount(), 0);
    EXPECT_EQ(t.manager.OpenIndexCount(), 0);
    // Dropping every index frees all pages of the table's page manager.
    EXPECT_EQ(t.table.pages.GetPageCount(), 0);
    (void)byB;
}

TEST(TQLMBaseIndexManager, CompareRecordKeysByIndex) {
    TTable t;
    int32_t both = t.manager.CreateIndex(t.cursor, *Definition("AB", {"A", "B"}));
    auto a = t.Record(1, 2);
    auto b = t.Record(1, 3);
    // The records differ only in B, so comparing all columns (0) gives -1, while a limit of 1
    // column compares A alone and finds the records equal.
    EXPECT_EQ(t.manager.CompareRecordKeys(both, a.Get(), b.Get(), 0), -1); // all columns
    EXPECT_EQ(t.manager.CompareRecordKeys(both, a.Get(), b.Get(), 1), 0);
    // Comparing uses the definition only and leaves the index closed.
    EXPECT_EQ(t.manager.FindOpenIndex(both), nullptr);
    // An unknown index ID raises a different code.
    EXPECT_EQ(CodeOf([&] { t.manager.CompareRecordKeys(777, a.Get(), b.Get(), 0); }), 11497);
}

TEST(TQLMBaseIndexManager, NotStoredIndexesLiveInTheirOwnPages) {
    TTable t;
    // The row is posted before the index exists, so the temporary index is built from the stored
    // row.
    t.Post(5, 5);
    int32_t sorted = t.manager.CreateIndex(t.cursor, *Definition("Sort", {"B"}, true));
    TQLMTemporaryPageManager& temporary = t.manager.GetTemporaryPageManager();
    // All of the index's pages sit in the temporary page manager, and none are in the table's
    // pages.
    EXPECT_EQ(t.table.pages.GetPageCount(), 0);
    EXPECT_GT(temporary.GetPageCount(), 0);

    // Outside a transaction each change commits the working pages at once.
    temporary.CommitSessionPages(1);
    t.Post(4, 4);
    // Outside a transaction the working pages are committed at once, so no dirty pages remain.
    EXPECT_EQ(temporary.SessionPages(1)->DirtyPages.size(), 0u);
    t.session.inTransaction = true;
    t.Post(3, 3);
    // Inside a transaction the changed pages stay dirty.
    EXPECT_GT(temporary.SessionPages(1)->DirtyPages.size(), 0u);
    t.session.inTransaction = false;
    // All three rows, with B values 5, 4 and 3, are in the sorted index.
    EXPECT_EQ(t.Order(sorted).size(), 3u);

    // They never reach the table's metadata.
    TQLMMemoryStream stream;
    t.manager.SaveToStream(stream);
    stream.SetPosition(0);
    TQLMIndexDefs loaded;
    loaded.LoadFromStream(stream);
    // The manager holds one definition, yet the saved stream loads with none.
    EXPECT_EQ(loaded.GetCount(), 0);

    // Dropping session 1's temporary indexes also removes their definition.
    t.manager.DropTemporaryIndexes(1);
    EXPECT_EQ(t.manager.IndexDefs().GetCount(), 0);
}

} // namespace
