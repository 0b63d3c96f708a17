/*
 * Tests the B-tree index against a plain model. TModelIndex indexes the K and S columns of a test
 * table and keeps a map from each record ID to its row; Insert and Delete change the table, the
 * index and the map together, so that walks, navigation, range scans, seeks, record numbers and
 * counts can be checked against the order the model gives. Pages are tiny (96 bytes, or 18 + 4 *
 * 16 for leaves of four entries) so that a few hundred rows split and merge pages on several
 * levels. Some tests damage page bytes directly and expect an engine error code. Others run the
 * same work with QLMShortcuts::TScope on and off and compare answers, trees and pages touched.
 * Commit commits the session's pages, so that later steps read committed pages.
 */
#include "dbengine/storage/TQLMBTreeIndex.h"

#include "TQLMIndexTestCursor.h"
#include "TQLMIndexTestSession.h"
#include "TQLMIndexTestTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/storage/support/QLMTestConditions.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>

namespace {

using TCondition = TQLMScanSearchCondition;
// The session every index call uses, unless a test names another one.
constexpr int32_t kSession = 1;

// Rows with a nullable integer K and a nullable three-letter text S, indexed
// on (K, S), next to a plain model of what the index must hold.
class TModelIndex {
public:
    // An empty optional stands for a null column.
    struct TRow {
        std::optional<int32_t> K;
        std::optional<std::string> S;
    };

    // The table has K, S of three characters and V; V lies outside the key, so that two records
    // can differ while their keys are equal. The index gets object ID 5 and two key columns, and
    // only K can be descending. Its pointer comes from the manager with a dynamic_cast.
    explicit TModelIndex(int32_t pageSize, bool unique = false, bool descending = false)
        : table({{"K", aftInteger}, {"S", aftChar, 3}, {"V", aftInteger}}, pageSize),
          manager(&table) {
        TQLMIndexDef& definition = *manager.IndexDefs().AddIndexDef();
        definition.Name = "IX";
        definition.ObjectID = 5;
        definition.Unique = unique;
        definition.SetColumnCount(2);
        definition.GetColumn(0) = {"K", descending, false};
        definition.GetColumn(1) = {"S", false, false};
        index = dynamic_cast<TQLMBTreeIndex*>(&manager.GetIndex(5));
        descending_ = descending;
    }

    // Null columns are left as NewRecord made them. V gets `value`, which lets a test build a
    // record whose key equals another's while the record itself differs.
    TQLMMemoryBlock Record(const TRow& row, int32_t value = 0) const {
        auto record = table.NewRecord();
        if (row.K)
            table.SetInt(record.Get(), 0, *row.K);
        if (row.S)
            table.SetText(record.Get(), 1, *row.S);
        table.SetInt(record.Get(), 2, value);
        return record;
    }

    // The row goes to the table first, since the index entry needs its record ID; the model is
    // keyed by Key of that ID.
    TQLMRecordID Insert(const TRow& row) {
        auto record = Record(row);
        TQLMRecordID id = table.AddRow(record.Get());
        index->InsertRecordKey(kSession, id, record.Get());
        model[Key(id)] = row;
        return id;
    }

    // The record is rebuilt from the model's row, because DeleteRecordKey needs the key to find
    // the pair. model.at throws for an ID the model does not hold.
    void Delete(const TQLMRecordID& id) {
        auto record = Record(model.at(Key(id)));
        index->DeleteRecordKey(kSession, id, record.Get());
        table.RemoveRow(id);
        model.erase(Key(id));
    }

    // The model's order of two rows over their first `columns` key columns.
    int Compare(const TRow& a, const TRow& b, int columns = 2) const {
        // A null K sorts below every value: a null K against a K of 5 gives -1. Descending flips
        // the sign, nulls included, so in a descending index nulls come last.
        int byK = a.K == b.K ? 0 : (!a.K ? -1 : (!b.K ? 1 : (*a.K < *b.K ? -1 : 1)));
        if (descending_)
            byK = -byK;
        // With one column S is ignored, so a bound on K alone treats every S as equal.
        if (byK != 0 || columns == 1)
            return byK;
        if (a.S == b.S)
            return 0;
        // S always ascends, with null first, and texts compare as std::string does: "a" < "ab" <
        // "b" < "ba".
        return !a.S ? -1 : (!b.S ? 1 : (*a.S < *b.S ? -1 : 1));
    }

    // The record IDs in index order, walking the leaves through key paths.
    std::vector<TQLMRecordID> Walk(bool forward = true) {
        // PathToFirst and PathToLast return false on an empty index; PathNext and PathPrior return
        // false once they pass an end.
        std::vector<TQLMRecordID> ids;
        TQLMKeyPath path;
        bool more =
            forward ? index->PathToFirst(kSession, path) : index->PathToLast(kSession, path);
        while (more) {
            ids.push_back(index->ReadEntryRecordID(kSession, path));
            more = forward ? index->PathNext(kSession, path) : index->PathPrior(kSession, path);
        }
        return ids;
    }

    // Every pair is there once, in key order.
    void CheckContents() {
        // Beyond the key order it checks that each ID appears once and is known to the model, and
        // that the backward walk is the forward one reversed.
        std::vector<TQLMRecordID> ids = Walk();
        ASSERT_EQ(ids.size(), model.size());
        std::map<uint64_t, int> seen;
        for (size_t i = 0; i < ids.size(); ++i) {
            ASSERT_EQ(++seen[Key(ids[i])], 1);
            ASSERT_TRUE(model.count(Key(ids[i])));
            if (i > 0) {
                ASSERT_LE(Compare(Row(ids[i - 1]), Row(ids[i])), 0) << "at " << i;
            }
        }
        std::vector<TQLMRecordID> backwards = Walk(false);
        std::reverse(backwards.begin(), backwards.end());
        ASSERT_EQ(backwards, ids);
    }

    const TRow& Row(const TQLMRecordID& id) const { return model.at(Key(id)); }
    // The page number goes above the 16-bit item number; page 3, item 2 gives (3 << 16) | 2 =
    // 196610. The cast to uint32_t first stops a negative page number from filling the upper bits
    // with ones.
    static uint64_t Key(const TQLMRecordID& id) {
        return (uint64_t(uint32_t(id.PageNo)) << 16) | id.PageItemNo;
    }
    // Commits only session 1's pages; other sessions commit through table.pages themselves.
    void Commit() { table.pages.CommitSessionPages(kSession); }

    TQLMIndexTestTable table;
    TQLMBaseIndexManager manager;
    TQLMBTreeIndex* index;
    std::map<uint64_t, TRow> model;

private:
    bool descending_ = false;
};

// About one row in ten gets a null K, and the rest get -100 to 199. About one in six gets a null
// S, and the rest get one of five texts, some of which begin with another, so that order on S
// matters.
TModelIndex::TRow RandomRow(std::mt19937& random) {
    static const char* const texts[] = {"a", "ab", "b", "ba", "c"};
    TModelIndex::TRow row;
    if (random() % 10 != 0)
        row.K = static_cast<int32_t>(random() % 300) - 100;
    if (random() % 6 != 0)
        row.S = texts[random() % 5];
    return row;
}

// A row keyed on K alone, with S null.
TModelIndex::TRow IntRow(int32_t k) {
    return {k, std::nullopt};
}

// Steps through the index from one end until a step finds no row, is
// refused, or has found `limit` rows: the refusal's code (0: none) and the
// rows found before it.
struct TWalkToTheEnd {
    // Rows found before the walk stopped; it never goes past the walk's limit.
    int32_t code = 0;
    int32_t steps = 0;
};

// The request starts at the start for Next or at the end for Prior. CodeOf catches an engine error
// and gives its code, or 0 when none is raised. The limit check comes before the count, so a walk
// that would never end stops at `limit` rows without an error.
TWalkToTheEnd WalkToTheEnd(TModelIndex& m, bool forward, int32_t limit) {
    auto buffer = m.table.NewRecord();
    TQLMNavigationRequest request;
    request.RecordBuffer = buffer.Get();
    request.Mode = forward ? nmNext : nmPrior;
    request.FromStart = forward ? 1 : 0;
    request.FromEnd = forward ? 0 : 1;
    TWalkToTheEnd walk;
    walk.code = CodeOf([&] {
        for (;;) {
            m.index->Navigate(kSession, request);
            if (request.Result != nrFound || walk.steps >= limit)
                break;
            ++walk.steps;
        }
    });
    return walk;
}

// An index a test walks and a twin given the same changes, which tells where
// each step of the walk must land.
struct TWalkedAndTwin {
    // Both indexes have 96-byte pages, so the same changes split and merge them alike.
    TModelIndex walked{96};
    TModelIndex twin{96};

    void Insert(int32_t k) {
        const TQLMRecordID id = walked.Insert(IntRow(k));
        // The twin's table must hand out the same ID, or the twin's order would say nothing about
        // the walked index; the ASSERT returns only from this helper.
        ASSERT_EQ(twin.Insert(IntRow(k)), id);
    }
    void Delete(const TQLMRecordID& id) {
        walked.Delete(id);
        twin.Delete(id);
    }
};

// Thousands of random inserts and deletes on pages of four leaf entries, so
// that splits and merges reach every level, checked against the model.
TEST(TQLMBTreeIndex, RandomInsertsAndDeletesMatchTheModel) {
    // Ascending and descending K each get their own seed.
    for (bool descending : {false, true}) {
        TModelIndex m(96, false, descending);
        std::mt19937 random(descending ? 11 : 7);
        std::vector<TQLMRecordID> live;
        int maxHeight = 0;
        for (int step = 1; step <= 6000; ++step) {
            // For the first 3000 steps seven changes in ten are inserts and after that three in
            // ten, so the tree grows deep and then shrinks.
            bool grow = step < 3000 ? random() % 10 < 7 : random() % 10 < 3;
            if (grow || live.empty()) {
                live.push_back(m.Insert(RandomRow(random)));
            } else {
                // The removed ID is replaced by the last one, so `live` stays dense without
                // shifting.
                size_t victim = random() % live.size();
                m.Delete(live[victim]);
                live[victim] = live.back();
                live.pop_back();
            }
            // A commit every third step leaves some changes uncommitted at any moment, so both
            // committed and uncommitted pages are split and merged.
            if (step % 3 == 0)
                m.Commit();
            if (step % 500 == 0) {
                ASSERT_NO_FATAL_FAILURE(m.CheckContents());
                // CheckInvariants returns the tree's height, which is used here as the deepest
                // tree seen.
                maxHeight = std::max(maxHeight, m.index->CheckInvariants(kSession));
            }
        }
        EXPECT_GE(maxHeight, 6);
        for (const TQLMRecordID& id : live)
            m.Delete(id);
        m.Commit();
        // Everything merged back into an empty root leaf; no page is lost.
        EXPECT_EQ(m.index->CheckInvariants(kSession), 1);
        EXPECT_EQ(m.table.pages.GetPageCount(), 1);
        EXPECT_TRUE(m.Walk().empty());
    }
}

// Record numbers count from 1 in index order. GetRecNo and SetRecNo must agree on every 37th
// entry, and on the last one.
TEST(TQLMBTreeIndex, RecordNumbersFollowKeyOrder) {
    TModelIndex m(96);
    std::mt19937 random(3);
    for (int i = 0; i < 600; ++i)
        m.Insert(RandomRow(random));
    std::vector<TQLMRecordID> ids = m.Walk();
    for (size_t n = 1; n <= ids.size(); n += 37) {
        auto record = m.Record(m.Row(ids[n - 1]));
        EXPECT_EQ(m.index->GetRecNo(kSession, ids[n - 1], nullptr, record.Get()), int64_t(n));
        TQLMRecordID found;
        m.index->SetRecNo(kSession, nullptr, found, static_cast<int64_t>(n));
        EXPECT_EQ(found, ids[n - 1]);
    }
    TQLMRecordID last;
    m.index->SetRecNo(kSession, nullptr, last, int64_t(ids.size()));
    EXPECT_EQ(last, ids.back());
    // A number one past the last entry raises 20075.
    EXPECT_EQ(CodeOf([&] { m.index->SetRecNo(kSession, nullptr, last, int64_t(ids.size()) + 1); }),
              20075);
    auto absent = m.Record(IntRow(5000));
    // A record ID the index does not hold gives -1, not an error.
    EXPECT_EQ(m.index->GetRecNo(kSession, {999, 1}, nullptr, absent.Get()), -1);
}

// Equal keys spread over many leaves; every pair is still found by its
// record ID, numbered and deleted.
TEST(TQLMBTreeIndex, EqualKeysSpanningLeaves) {
    // Every third of the 80 rows, 27 in all, has key 1 and the other 53 have key 2, so each key
    // spans several leaves of four entries.
    TModelIndex m(96);
    std::vector<TQLMRecordID> ids;
    for (int i = 0; i < 80; ++i)
        ids.push_back(m.Insert(IntRow(i % 3 == 0 ? 1 : 2)));
    EXPECT_GE(m.index->CheckInvariants(kSession), 3);
    std::vector<TQLMRecordID> order = m.Walk();
    for (const TQLMRecordID& id : ids) {
        auto record = m.Record(m.Row(id));
        TQLMKeyPath path;
        // FindKeyPosition must tell equal keys apart by record ID and land on this row's own
        // entry.
        ASSERT_TRUE(m.index->FindKeyPosition(kSession, id, &path, record.Get()));
        EXPECT_EQ(m.index->ReadEntryRecordID(kSession, path), id);
        // The expected number is the row's place in the walk, counted from 1.
        int64_t position = std::find(order.begin(), order.end(), id) - order.begin() + 1;
        EXPECT_EQ(m.index->GetRecNo(kSession, id, nullptr, record.Get()), position);
    }
    // A pair that is not there, under a key that is.
    auto two = m.Record(IntRow(2));
    // Key 2 is there but the pair with ID {777, 0} is not, which raises 20027.
    EXPECT_EQ(CodeOf([&] { m.index->DeleteRecordKey(kSession, {777, 0}, two.Get()); }), 20027);
    for (const TQLMRecordID& id : ids)
        m.Delete(id);
    EXPECT_EQ(m.index->CheckInvariants(kSession), 1);
}

// Damage no page shows alone (links, key order, separators, flags) is
// caught by the structure check, which names the damaged page.
TEST(TQLMBTreeIndex, TheStructureCheckCatchesADamagedPage) {
    using TPage = TQLMBTreePage;
    // `onRoot` tells whether the damage is on the root or on the right leaf, which decides which
    // page number the error must name.
    struct TDamage {
        const char* what;
        std::function<void(TPage& root, TPage& left, TPage& right)> apply;
        bool onRoot;
    };
    const TDamage damages[] = {
        {"a broken back link", [](TPage&, TPage&, TPage& right) { right.SetPriorPage(-1); }, false},
        {"a second root", [](TPage&, TPage&, TPage& right) { right.SetRoot(true); }, false},
        {"keys out of order",
         [](TPage&, TPage&, TPage& right) {
             // The first two keys of the right leaf are swapped; the first is copied out before it
             // is overwritten.
             std::vector<uint8_t> first(right.EntryKey(0), right.EntryKey(0) + right.KeySize());
             right.SetEntryKey(0, right.EntryKey(1));
             right.SetEntryKey(1, first.data());
         },
         false},
        {"a separator above its child's first key",
         [](TPage& root, TPage&, TPage& right) { root.SetEntryKey(1, right.EntryKey(2)); }, true},
        {"a separator below the left child's last key",
         [](TPage& root, TPage& left, TPage&) { root.SetEntryKey(1, left.EntryKey(0)); }, true},
    };
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // Leaves of four entries: the fifth key splits the root leaf.
        TModelIndex m(18 + 4 * 16);
        // 25 comes last so that the split also places a key arriving between existing ones.
        for (int32_t k : {10, 20, 30, 40, 25})
            m.Insert(IntRow(k));
        ASSERT_EQ(m.index->CheckInvariants(kSession), 2);
        int32_t damaged;
        {
            // The block releases the page handles before CheckInvariants reads the pages again.
            auto root = m.index->GetIndexPage(kSession, m.index->RootPageNo());
            auto left = m.index->GetIndexPage(kSession, root->ChildPageAt(0));
            auto right = m.index->GetIndexPage(kSession, root->ChildPageAt(1));
            damage.apply(*root, *left, *right);
            damaged = damage.onRoot ? root->GetPageNo() : right->GetPageNo();
        }
        try {
            m.index->CheckInvariants(kSession);
            ADD_FAILURE() << "not caught";
        } catch (const EQLMException& e) {
            // Each damage must give 20081 with a message naming the damaged page.
            EXPECT_EQ(e.NativeError(), 20081);
            EXPECT_NE(e.Message().find("page number = " + std::to_string(damaged)),
                      std::string::npos)
                << e.Message();
        }
    }
}

TEST(TQLMBTreeIndex, RootSplitsAndCollapses) {
    // Leaves of four entries: the fifth key splits the root leaf.
    TModelIndex m(18 + 4 * 16);
    // The root's page number is taken after the first insert, the one that makes the root.
    const int32_t root = [&] {
        m.Insert(IntRow(10));
        return m.index->RootPageNo();
    }();
    for (int32_t k : {20, 30, 40})
        m.Insert(IntRow(k));
    // Four keys still fit in one leaf, so the root stays a leaf until the fifth.
    EXPECT_TRUE(m.index->GetIndexPage(kSession, root)->IsLeaf());
    TQLMRecordID fifth = m.Insert(IntRow(25));
    auto rootPage = m.index->GetIndexPage(kSession, root);
    // The root keeps its page number across the split: the halves move to pages below it.
    EXPECT_EQ(m.index->RootPageNo(), root);
    ASSERT_FALSE(rootPage->IsLeaf());
    ASSERT_EQ(rootPage->Count(), 2);
    auto left = m.index->GetIndexPage(kSession, rootPage->ChildPageAt(0));
    auto right = m.index->GetIndexPage(kSession, rootPage->ChildPageAt(1));
    // Of the five keys, 10 and 20 go left and 25, 30 and 40 go right, so the key just inserted is
    // the right leaf's first.
    EXPECT_EQ(left->Count(), 2); // 5 div 2, the new key included
    EXPECT_EQ(right->Count(), 3);
    EXPECT_EQ(right->RecordIDAt(0), fifth);
    // The handles are released before the deletes change these pages.
    left.reset();
    right.reset();
    rootPage.reset();

    std::vector<TQLMRecordID> ids = m.Walk();
    // Deleting 10, 20 and 25 leaves two keys, which merge back into the root, which becomes a leaf
    // again.
    m.Delete(ids[0]);
    m.Delete(ids[1]);
    m.Delete(ids[2]);
    rootPage = m.index->GetIndexPage(kSession, root);
    EXPECT_TRUE(rootPage->IsLeaf());
    EXPECT_TRUE(rootPage->IsRoot());
    EXPECT_EQ(rootPage->Count(), 2);
    rootPage.reset();
    // After the commit the freed leaves are gone, leaving one page in the table.
    m.Commit();
    EXPECT_EQ(m.table.pages.GetPageCount(), 1);
}

// Keys that arrive in ascending (descending) order leave every page behind
// them full, on every level: all but the last (first) page of each level;
// keys arriving in any other order still split pages in halves
// (RootSplitsAndCollapses).
TEST(TQLMBTreeIndex, KeysInOrderLeaveFullPagesBehind) {
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        TModelIndex m(96);
        // The descending pass inserts -1 to -300, so each key arrives below every key already
        // there.
        for (int32_t k = 1; k <= 300; ++k)
            m.Insert(IntRow(ascending ? k : -k));
        ASSERT_GE(m.index->CheckInvariants(kSession), 4);
        ASSERT_NO_FATAL_FAILURE(m.CheckContents());
        int32_t first = m.index->RootPageNo();
        while (first != -1) {
            auto page = m.index->GetIndexPage(kSession, first);
            // The capacity is what fits after the 18-byte header; with 16-byte entries a 96-byte
            // page holds (96 - 18) / 16 = 4.
            const int32_t capacity = (page->GetPageSize() - 18) / page->EntrySize();
            int32_t pageNo = first;
            // The leftmost child is the first page of the next level; a leaf level ends the outer
            // loop.
            first = page->IsLeaf() ? -1 : page->ChildPageAt(0);
            while (pageNo != -1) {
                auto onLevel = m.index->GetIndexPage(kSession, pageNo);
                pageNo = onLevel->NextPage();
                // Ascending keys leave full every page that has a next one, descending keys every
                // page that has a prior one, so only the last or first page of a level may be
                // partly full.
                if (ascending ? pageNo != -1 : onLevel->PriorPage() != -1) {
                    EXPECT_EQ(onLevel->Count(), capacity) << "page " << onLevel->GetPageNo();
                }
            }
        }
    }
}

TEST(TQLMBTreeIndex, NavigateInKeyOrder) {
    TModelIndex m(96);
    std::mt19937 random(5);
    for (int i = 0; i < 60; ++i)
        m.Insert(IntRow(static_cast<int32_t>(random() % 1000)));
    std::vector<TQLMRecordID> order = m.Walk();
    auto buffer = m.table.NewRecord();
    TQLMNavigationRequest request;
    request.RecordBuffer = buffer.Get();
    request.Mode = nmNext;
    request.FromStart = 1;
    std::vector<TQLMRecordID> seen;
    for (;;) {
        m.index->Navigate(kSession, request);
        if (request.Result != nrFound)
            break;
        seen.push_back(request.RecordID);
        EXPECT_EQ(request.Mode, nmNext);
        // Navigate also copies the record into the buffer, which must match the table's stored
        // bytes.
        EXPECT_EQ(std::memcmp(buffer.Get(),
                              m.table.rows.at(TModelIndex::Key(request.RecordID)).data(),
                              m.table.rows.begin()->second.size()),
                  0);
    }
    EXPECT_EQ(seen, order);
    // Running off the end gives nrEOF and leaves the request standing at the end, with FromEnd set
    // and FromStart cleared.
    EXPECT_EQ(request.Result, nrEOF);
    EXPECT_TRUE(request.FromEnd);
    EXPECT_FALSE(request.FromStart);

    // Back from the end to the first record, then BOF.
    request.Mode = nmPrior;
    seen.clear();
    for (;;) {
        m.index->Navigate(kSession, request);
        if (request.Result != nrFound)
            break;
        seen.push_back(request.RecordID);
    }
    std::reverse(seen.begin(), seen.end());
    EXPECT_EQ(seen, order);
    EXPECT_EQ(request.Result, nrBOF);
    EXPECT_TRUE(request.FromStart);
    // Nothing lies before the start.
    m.index->Navigate(kSession, request);
    EXPECT_EQ(request.Result, nrBOF);

    request.Mode = nmCurrent;
    // nmCurrent is refused with 20053.
    EXPECT_EQ(CodeOf([&] { m.index->Navigate(kSession, request); }), 20053);
    // The request is reset, so this move starts from a record ID the index does not hold, which
    // gives nrNotApplicable rather than an error.
    request = {};
    request.Mode = nmNext;
    request.RecordID = {4444, 0};
    request.RecordBuffer = buffer.Get();
    m.index->Navigate(kSession, request);
    EXPECT_EQ(request.Result, nrNotApplicable);
}

// A walk over equal keys goes on from where it stands while rows come and go
// around it between its steps, splitting and merging pages. A twin index
// given the same changes tells the order the walk must follow. Mostly
// inserts of one key split the walked page under it again and again, mostly
// deletes merge it into its siblings.
TEST(TQLMBTreeIndex, NavigationGoesOnFromItsPlaceWhileTheTreeChanges) {
    struct TCase {
        const char* name;
        // With one key every row is equal, so the walk moves only by record ID among equal keys.
        int32_t keys;       // inserted keys are 0 .. keys-1
        int32_t insertsIn4; // of four changes
        // With a reach, deletes fall among the entries just before and after the walk's place, so
        // they merge its own leaf.
        int32_t reach;      // deletes within this many entries of the walk's, 0: anywhere
    };
    for (const TCase& c : {TCase{"two keys, as many inserts as deletes", 2, 2, 0},
                           TCase{"one key, mostly inserts", 1, 3, 0},
                           TCase{"one key, mostly deletes next to the walk", 1, 1, 3}}) {
        SCOPED_TRACE(c.name);
        TWalkedAndTwin indexes;
        TModelIndex& walked = indexes.walked;
        TModelIndex& twin = indexes.twin;
        std::mt19937 random(9);
        auto insert = [&](int32_t k) { indexes.Insert(k); };
        for (int i = 0; i < 80; ++i)
            insert(i % c.keys);
        auto buffer = walked.table.NewRecord();
        TQLMNavigationRequest request;
        request.RecordBuffer = buffer.Get();
        request.Mode = nmNext;
        request.FromStart = 1;
        // The first step puts the walk on the first row before any change.
        walked.index->Navigate(kSession, request);
        ASSERT_EQ(request.Result, nrFound);
        int steps = 0;
        for (; steps < 300; ++steps) {
            // The table never drops below 20 rows, so deletes do not empty the walk's
            // surroundings.
            if (static_cast<int32_t>(random() % 4) < c.insertsIn4 || walked.model.size() < 20) {
                insert(static_cast<int32_t>(random() % c.keys));
            } else {
                auto victim = walked.model.begin();
                std::advance(victim, static_cast<long>(random() % walked.model.size()));
                // The record ID is rebuilt from the model's key by reversing Key.
                TQLMRecordID id{static_cast<int32_t>(victim->first >> 16),
                                static_cast<uint16_t>(victim->first & 0xFFFF)};
                if (c.reach > 0) {
                    const std::vector<TQLMRecordID> order = twin.Walk();
                    // The walk's place in the twin's order, moved by -reach to +reach; a place off
                    // either end skips the change, and that step still counts.
                    const auto at = std::find(order.begin(), order.end(), request.RecordID) -
                                    order.begin() +
                                    static_cast<long>(random() % (2 * c.reach + 1)) - c.reach;
                    if (at < 0 || at >= static_cast<long>(order.size()))
                        continue;
                    id = order[static_cast<size_t>(at)];
                }
                // The row the walk stands on is never deleted, since the next step starts from it.
                if (id == request.RecordID)
                    continue;
                indexes.Delete(id);
            }
            // The twin holds the same rows, so the entry after the walk's in its order is where
            // the next step must land.
            const std::vector<TQLMRecordID> order = twin.Walk();
            auto at = std::find(order.begin(), order.end(), request.RecordID);
            ASSERT_NE(at, order.end());
            walked.index->Navigate(kSession, request);
            // When the walk stood on the last row, the step must report nrEOF, which ends the
            // case.
            if (at + 1 == order.end()) {
                EXPECT_EQ(request.Result, nrEOF);
                break;
            }
            ASSERT_EQ(request.Result, nrFound) << "step " << steps;
            ASSERT_EQ(request.RecordID, *(at + 1)) << "step " << steps;
        }
        // More than 50 steps ensures the walk met many changes before reaching the end.
        EXPECT_GT(steps, 50);
        walked.CheckContents();
    }
}

// A walk that turns between Next and Prior, on leaves of four entries so
// that turns fall on page boundaries as often as within a page, while the
// same session adds and removes keys next to where it stands, committed or
// not (or changes nothing). A twin index given the same changes tells where
// each step must land.
TEST(TQLMBTreeIndex, AWalkTurningBackAndForthLandsWhereTheOrderSays) {
    struct TCase {
        const char* name;
        bool changes;
    };
    for (const TCase& c : {TCase{"nothing changes", false}, TCase{"keys come and go", true}}) {
        SCOPED_TRACE(c.name);
        TWalkedAndTwin indexes;
        TModelIndex& walked = indexes.walked;
        TModelIndex& twin = indexes.twin;
        std::mt19937 random(21);
        auto insert = [&](int32_t k) { indexes.Insert(k); };
        // 60 rows over twelve keys, five rows for each key.
        for (int i = 0; i < 60; ++i)
            insert(i % 12);
        // Committed pages are read from the walk's own copy of its leaf.
        walked.Commit();
        auto buffer = walked.table.NewRecord();
        TQLMNavigationRequest request;
        request.RecordBuffer = buffer.Get();
        request.Mode = nmNext;
        request.FromStart = 1;
        walked.index->Navigate(kSession, request);
        ASSERT_EQ(request.Result, nrFound);
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(step);
            std::vector<TQLMRecordID> order = twin.Walk();
            if (c.changes && random() % 2 == 0) {
                // A key equal to the walk's, or just beside it, in or out.
                const int32_t k =
                    *twin.Row(request.RecordID).K + static_cast<int32_t>(random() % 3) - 1;
                // A place up to two entries from the walk's, used to choose a row to delete.
                const long at = std::find(order.begin(), order.end(), request.RecordID) -
                                order.begin() + static_cast<long>(random() % 5) - 2;
                // Inserts take half the changes, and every change while fewer than 30 rows remain;
                // a delete is skipped off the ends or at the walk's own row.
                if (random() % 2 == 0 || walked.model.size() < 30) {
                    insert(k);
                } else if (at >= 0 && at < static_cast<long>(order.size()) &&
                           !(order[static_cast<size_t>(at)] == request.RecordID)) {
                    indexes.Delete(order[static_cast<size_t>(at)]);
                }
                // Half the changes stay uncommitted for a while.
                if (random() % 2 == 0)
                    walked.Commit();
                // The order is taken again after the change, since the next step must follow it.
                order = twin.Walk();
            }
            const auto at = std::find(order.begin(), order.end(), request.RecordID);
            ASSERT_NE(at, order.end());
            // Mostly onwards, turning back now and then, and never off an end.
            bool forward = random() % 3 != 0;
            // At the last row the walk must turn back and at the first it must go on, so no step
            // falls off an end.
            if (at + 1 == order.end())
                forward = false;
            if (at == order.begin())
                forward = true;
            request.Mode = forward ? nmNext : nmPrior;
            walked.index->Navigate(kSession, request);
            ASSERT_EQ(request.Result, nrFound);
            ASSERT_EQ(request.RecordID, forward ? *(at + 1) : *(at - 1));
            // Each step must also copy the record it lands on into the buffer.
            EXPECT_EQ(std::memcmp(buffer.Get(),
                                  walked.table.rows.at(TModelIndex::Key(request.RecordID)).data(),
                                  walked.table.rows.begin()->second.size()),
                      0);
        }
        walked.CheckContents();
    }
}

TEST(TQLMBTreeIndex, IndexWithoutPages) {
    // A unique index whose pages are dropped, which leaves no root.
    TModelIndex m(96, true);
    m.index->DropIndex(kSession);
    ASSERT_EQ(m.index->RootPageNo(), -1);
    auto record = m.Record(IntRow(1));
    TQLMNavigationRequest request;
    request.Mode = nmNext;
    request.FromStart = 1;
    request.RecordBuffer = record.Get();
    // From the start of an index with no pages, Next reports nrEOF.
    m.index->Navigate(kSession, request);
    EXPECT_EQ(request.Result, nrEOF);
    // A move from a record that is gone goes nowhere, as in a tree with keys.
    request = {};
    request.Mode = nmNext;
    request.RecordID = {4444, 0};
    request.RecordBuffer = record.Get();
    m.index->Navigate(kSession, request);
    EXPECT_EQ(request.Result, nrNotApplicable);
    TQLMKeyPath path;
    // Every query gives its empty answer: no position, any key unique, no record number, SetRecNo
    // raising 20074 and a count of 0.
    EXPECT_FALSE(m.index->FindKeyPosition(kSession, {0, 0}, &path, record.Get()));
    EXPECT_TRUE(m.index->IsKeyUnique(kSession, record.Get()));
    EXPECT_EQ(m.index->GetRecNo(kSession, {0, 0}, nullptr, record.Get()), -1);
    TQLMRecordID id;
    EXPECT_EQ(CodeOf([&] { m.index->SetRecNo(kSession, nullptr, id, 1); }), 20074);
    TCondition all;
    all.Kind = TCondition::sckGreaterOrEqual;
    all.KeyBuffer = record.Get();
    EXPECT_EQ(m.index->CountInRange(kSession, all, all, 100), 0);
    // The first insert makes the root again.
    m.Insert(IntRow(3));
    EXPECT_NE(m.index->RootPageNo(), -1);
    EXPECT_EQ(m.Walk().size(), 1u);
}

TEST(TQLMBTreeIndex, UniquenessTests) {
    TModelIndex unique(96, true);
    TModelIndex plain(96, false);
    for (TModelIndex* m : {&unique, &plain})
        for (int32_t k : {1, 2, 3})
            m->Insert(IntRow(k));
    auto two = unique.Record(IntRow(2));
    auto four = unique.Record(IntRow(4));
    // Equal to `two` in K and S; only V, outside the key, differs.
    auto twoOther = unique.Record(IntRow(2), 99); // only a column outside the key differs
    // Only the unique index answers false for a key it holds; the plain index calls every key
    // unique.
    EXPECT_FALSE(unique.index->IsKeyUnique(kSession, two.Get()));
    EXPECT_TRUE(unique.index->IsKeyUnique(kSession, four.Get()));
    EXPECT_TRUE(plain.index->IsKeyUnique(kSession, two.Get()));
    // A record changed to one with the same key passes, while one changed to the key of another
    // row fails.
    EXPECT_TRUE(unique.index->IsKeyUniqueForUpdate(kSession, two.Get(), twoOther.Get()));
    EXPECT_FALSE(unique.index->IsKeyUniqueForUpdate(kSession, four.Get(), two.Get()));
}

TEST(TQLMBTreeIndex, KeyUpkeepThroughTheCursor) {
    TModelIndex m(96);
    TQLMIndexTestSession session(kSession);
    TQLMIndexTestCursor cursor;
    // The cursor carries the session that its key changes run under.
    cursor.Session = &session;
    std::vector<TQLMRecordID> ids;
    for (int32_t k = 0; k < 30; ++k)
        ids.push_back(m.Insert(IntRow(k)));
    m.Commit();

    // The old and new records share the key and differ only in V.
    auto oldRecord = m.Record(IntRow(7));
    auto newRecord = m.Record(IntRow(7), 5);
    cursor.CurrentRecordID = ids[7];
    cursor.OldRecordBuffer = oldRecord.Get();
    cursor.RecordBuffer = newRecord.Get();
    int64_t touched = m.table.PagesTouched();
    m.index->UpdateKey(cursor); // same key: no page is fetched
    EXPECT_EQ(m.table.PagesTouched(), touched);

    // The row moves to key 100, above every other; the model is updated by hand because UpdateKey
    // bypasses TModelIndex.
    auto moved = m.Record(IntRow(100));
    cursor.RecordBuffer = moved.Get();
    m.index->UpdateKey(cursor);
    m.model[TModelIndex::Key(ids[7])] = IntRow(100);
    EXPECT_EQ(m.Walk().back(), ids[7]);
    m.index->DeleteKey(cursor);
    // A second delete of the same pair finds nothing to delete and raises 20027.
    EXPECT_EQ(CodeOf([&] { m.index->DeleteKey(cursor); }), 20027);
    m.index->InsertKey(cursor);
    EXPECT_EQ(m.Walk().back(), ids[7]);
    ASSERT_NO_FATAL_FAILURE(m.CheckContents());

    cursor.Session = nullptr;
    // Without a session on the cursor, InsertKey raises 20082.
    EXPECT_EQ(CodeOf([&] { m.index->InsertKey(cursor); }), 20082);
}

TEST(TQLMBTreeIndex, CollectRecordIDsKeepsTheFirstOfEqualKeys) {
    // A bitmap table that reports three rows and is neither a memory table nor a temporary one.
    struct TBitmapTable : TQLMRecordBitmapTable {
        bool IsMemoryTable() const override { return false; }
        bool IsTemporaryTable() const override { return false; }
        int64_t GetPhysicalRecordCount() override { return 3; }
    } bitmapTable;
    TModelIndex m(96);
    // Two rows with the equal key (1, "a") and one with (1, "b"); the IDs of the A rows are kept
    // only for the casts at the end.
    TQLMRecordID a1 = m.Insert({1, "a"});
    TQLMRecordID a2 = m.Insert({1, "a"});
    TQLMRecordID b = m.Insert({1, "b"});
    std::vector<TQLMRecordID> order = m.Walk(); // the A pairs in index order
    TQLMRecordBitmap everything(&bitmapTable);
    everything.SetCollectAll(true);
    m.index->CollectRecordIDs(kSession, &everything);
    // Collecting every row keeps one entry for each distinct key: the first A in index order, then
    // B.
    ASSERT_EQ(everything.GetRecordCount(), 2);
    EXPECT_EQ(everything.GetRecordID(1), order[0]);
    EXPECT_EQ(everything.GetRecordID(2), b);

    // Only members take part: the second A stays when the first is no member.
    TQLMRecordBitmap some(&bitmapTable);
    // Here the first A is not a member, so the second A is the first of its key among members and
    // stays, with B.
    some.AddRecordID(order[1]);
    some.AddRecordID(b);
    m.index->CollectRecordIDs(kSession, &some);
    EXPECT_EQ(some.GetRecordCount(), 2);
    // Without a bitmap CollectRecordIDs raises 20076.
    EXPECT_EQ(CodeOf([&] { m.index->CollectRecordIDs(kSession, nullptr); }), 20076);

    // Numbers count members of an active bitmap only.
    some.SetActive(true);
    some.AddRecordID(order[1]);
    some.AddRecordID(b);
    auto record = m.Record({1, "b"});
    EXPECT_EQ(m.index->GetRecNo(kSession, b, &some, record.Get()), 2);
    EXPECT_EQ(m.index->GetRecNo(kSession, b, nullptr, record.Get()), 3);
    TQLMRecordID second;
    // SetRecNo with the bitmap finds the second member, B.
    m.index->SetRecNo(kSession, &some, second, 2);
    EXPECT_EQ(second, b);
    (void)a1;
    (void)a2;
}

// A condition on the first `columns` key columns.
struct TBound {
    uint8_t Kind;
    TModelIndex::TRow Row;
    int Columns;
};

// Compares with the bound over the bound's number of columns and asks TestConditionHolds whether
// that result satisfies its kind.
bool Satisfies(const TModelIndex& m, const TModelIndex::TRow& row, const TBound& bound) {
    return TestConditionHolds(bound.Kind, m.Compare(row, bound.Row, bound.Columns));
}

std::vector<TQLMRecordID> Scan(TModelIndex& m, const TBound* first, const TBound* second,
                               bool forward) {
    // Up to two conditions, the first being the bound that starts the scan and the second its
    // partner, which limits the far end.
    TQLMMemoryBlock keys[2];
    TCondition conditions[2];
    const TBound* bounds[2] = {first, second};
    for (int i = 0; i < 2; ++i)
        if (bounds[i]) {
            keys[i] = m.Record(bounds[i]->Row);
            conditions[i].Kind = bounds[i]->Kind;
            conditions[i].KeyBuffer = keys[i].Get();
            conditions[i].KeyFieldCount = bounds[i]->Columns;
        }
    std::vector<TQLMRecordID> found;
    auto state = m.index->BeginScan();
    TQLMRecordID id;
    for (bool firstCall = true;; firstCall = false) {
        // The first call gets an empty record. Later calls get the record of the row found last,
        // from which the scan goes on.
        auto record = found.empty() ? m.table.NewRecord() : m.Record(m.Row(found.back()));
        // ScanNext takes the partner before the primary condition. A false return ends the scan.
        if (!m.index->ScanNext(kSession, firstCall, state.get(), id, record.Get(),
                               second ? &conditions[1] : nullptr, first ? &conditions[0] : nullptr,
                               forward))
            break;
        found.push_back(id);
    }
    // EndScan is given the state BeginScan returned.
    m.index->EndScan(state);
    return found;
}

TEST(TQLMBTreeIndex, RangeScansMatchTheModel) {
    TModelIndex m(96);
    std::mt19937 random(9);
    for (int i = 0; i < 800; ++i)
        m.Insert(RandomRow(random));
    const std::vector<TQLMRecordID> order = m.Walk();
    const uint8_t lowerKinds[] = {TCondition::sckGreater, TCondition::sckGreaterOrEqual,
                                  TCondition::sckEqual};
    const uint8_t upperKinds[] = {TCondition::sckLess, TCondition::sckLessOrEqual};
    for (int trial = 0; trial < 60; ++trial) {
        // Each bound covers either K alone or K and S, chosen at random.
        TBound lower{lowerKinds[random() % 3], RandomRow(random), 1 + int(random() % 2)};
        TBound upper{upperKinds[random() % 2], RandomRow(random), 1 + int(random() % 2)};
        // An equal bound never gets an upper partner; other lower bounds get one three times in
        // four.
        bool both = lower.Kind != TCondition::sckEqual && random() % 4 != 0;
        std::vector<TQLMRecordID> expected;
        for (const TQLMRecordID& id : order)
            if (Satisfies(m, m.Row(id), lower) && (!both || Satisfies(m, m.Row(id), upper)))
                expected.push_back(id);
        EXPECT_EQ(Scan(m, &lower, both ? &upper : nullptr, true), expected) << trial;
        std::reverse(expected.begin(), expected.end());
        // A backward scan starts from the upper bound when there is one, with the lower bound as
        // its partner, and must give the forward result reversed.
        const TBound* primary = both ? &upper : &lower;
        const TBound* partner = both ? &lower : nullptr;
        EXPECT_EQ(Scan(m, primary, partner, false), expected) << trial;
    }
    // With no bound the scan must return the whole walk.
    EXPECT_EQ(Scan(m, nullptr, nullptr, true), order);
}

// A seek by one bound finds what a scan with that bound reports first, also
// where equal keys reach over several leaves and into separators.
TEST(TQLMBTreeIndex, SeeksFindTheFirstEntryThatSatisfiesTheBound) {
    TModelIndex m(96);
    std::mt19937 random(11);
    for (int i = 0; i < 800; ++i)
        m.Insert(RandomRow(random));
    const std::vector<TQLMRecordID> order = m.Walk();
    for (int trial = 0; trial < 40; ++trial)
        for (uint8_t kind = TCondition::sckEqual; kind <= TCondition::sckGreaterOrEqual; ++kind) {
            // Half of the bounds are rows of the index, so that equal keys are met.
            const TModelIndex::TRow row =
                trial % 2 == 0 ? m.Row(order[random() % order.size()]) : RandomRow(random);
            const TBound bound{kind, row, 1 + int(random() % 2)};
            std::optional<TQLMRecordID> expected;
            // The expected hit is the first row, in walk order, that satisfies the bound, or none.
            for (const TQLMRecordID& id : order)
                if (!expected && Satisfies(m, m.Row(id), bound))
                    expected = id;
            TQLMMemoryBlock key = m.Record(bound.Row);
            TCondition condition;
            condition.Kind = kind;
            condition.KeyBuffer = key.Get();
            condition.KeyFieldCount = bound.Columns;
            TQLMRecordID found;
            const bool hit = m.index->SeekFirst(kSession, condition, found);
            ASSERT_EQ(hit, expected.has_value()) << trial << " kind " << int(kind);
            if (hit) {
                EXPECT_EQ(found, *expected) << trial << " kind " << int(kind);
            }
        }
}

// A key removed right after the seek that found it starts at that seek's
// leaf while no page changed since; an insert between the two (which may
// split that leaf) sends it back to the root. Either way the tree stays
// sound and holds what the model holds, as with the shortcut off, which
// touches more pages.
TEST(TQLMBTreeIndex, ARemovalRightAfterItsSeekLeavesASoundTree) {
    std::vector<std::vector<TQLMRecordID>> walks;
    std::vector<int64_t> touched;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // The same seeds run with the shortcuts on and off; the two runs must leave equal trees.
        const QLMShortcuts::TScope shortcuts(on);
        TModelIndex m(96, true);
        std::mt19937 random(5);
        std::vector<TQLMRecordID> live;
        int32_t next = 0;
        for (; next < 600; ++next)
            live.push_back(m.Insert(IntRow(next)));
        m.Commit();
        for (int step = 1; step <= 500; ++step) {
            const size_t victim = random() % live.size();
            // A seek on the full key of a unique index must find exactly the row about to be
            // deleted.
            TQLMMemoryBlock key = m.Record(m.Row(live[victim]));
            TCondition condition;
            condition.Kind = TCondition::sckEqual;
            condition.KeyBuffer = key.Get();
            condition.KeyFieldCount = 2;
            TQLMRecordID found;
            ASSERT_TRUE(m.index->SeekFirst(kSession, condition, found));
            ASSERT_EQ(found, live[victim]);
            // Every fourth step inserts a new key between the seek and the delete, so the delete
            // cannot start at the seek's leaf.
            if (step % 4 == 0)
                live.push_back(m.Insert(IntRow(next++)));
            m.Delete(live[victim]);
            live[victim] = live.back();
            live.pop_back();
            if (step % 7 == 0)
                m.Commit();
            if (step % 100 == 0) {
                ASSERT_NO_FATAL_FAILURE(m.CheckContents());
                m.index->CheckInvariants(kSession);
            }
        }
        m.Commit();
        touched.push_back(m.table.PagesTouched());
        walks.push_back(m.Walk());
    }
    EXPECT_EQ(walks[0], walks[1]);
    // Starting at the seek's leaf must touch fewer pages than the run with the shortcuts off.
    EXPECT_LT(touched[0], touched[1]);
}

// Rows added through a unique index as a table adds them: the key checked,
// then inserted when no row holds it. Every answer is noted.
struct TCheckedAdds {
    // A unique index with pages of four leaf entries.
    TModelIndex m{96, true};
    std::vector<bool> answers;

    bool Add(int32_t k, int32_t session = kSession) {
        auto record = m.Record(IntRow(k));
        // The check comes first and the insert only when it passes, so a duplicate changes neither
        // table nor index.
        const bool unique = m.index->IsKeyUnique(session, record.Get());
        answers.push_back(unique);
        if (unique) {
            const TQLMRecordID id = m.table.AddRow(record.Get());
            m.index->InsertRecordKey(session, id, record.Get());
            m.model[TModelIndex::Key(id)] = IntRow(k);
        }
        return unique;
    }
    // Reverses Key: 196610 gives page 3, item 2.
    static TQLMRecordID IdOf(uint64_t key) {
        return {static_cast<int32_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)};
    }
    // Removes the first row in the model with key k, if any.
    void Remove(int32_t k) {
        for (const auto& [key, row] : m.model)
            if (row.K == k) {
                m.Delete(IdOf(key));
                return;
            }
    }
    // The session's index pages go back to its last commit, and the rows
    // added since with them.
    void Rollback(const std::map<uint64_t, TModelIndex::TRow>& committed) {
        // Rolling back restores only the index pages, so rows added since the commit are removed
        // from the table and the model by hand.
        m.table.pages.RollbackSessionPages(kSession);
        for (const auto& entry : m.model)
            if (!committed.count(entry.first))
                m.table.RemoveRow(IdOf(entry.first));
        m.model = committed;
    }
    // Each page of the tree, level by level: number and bytes in use.
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> Pages() {
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> pages;
        std::vector<int32_t> level;
        if (m.index->RootPageNo() != -1)
            level.push_back(m.index->RootPageNo());
        while (!level.empty()) {
            std::vector<int32_t> below;
            for (const int32_t pageNo : level) {
                auto page = m.index->GetIndexPage(kSession, pageNo);
                const uint8_t* bytes = page->GetBuffer();
                pages.emplace_back(
                    pageNo, std::vector<uint8_t>(bytes, bytes + page->EntriesOffset() +
                                                            page->Count() * page->EntrySize()));
                // Inner pages give the next level's pages, in order.
                for (int32_t i = 0; !page->IsLeaf() && i < page->Count(); ++i)
                    below.push_back(page->ChildPageAt(i));
            }
            level = std::move(below);
        }
        return pages;
    }
};

// A key's check and its insert start at the leaf the last search from the
// root found, while the key lies between the separators passed on the way
// and no page was added, freed, committed, rolled back or read again since;
// a key above what that leaf held needs no page at all. Each case gives the
// same answers, tree and page bytes as with the shortcuts off, which search
// from the root every time.
TEST(TQLMBTreeIndex, KeyChecksAndInsertsFromTheKeptLeafMatchTheSearchFromTheRoot) {
    // A second session, whose uncommitted keys session 1 does not see.
    constexpr int32_t kOther = 2;
    struct TCase {
        const char* name;
        std::function<void(TCheckedAdds&)> run;
        // Whether the shortcut run must touch fewer pages; only keys arriving in order are
        // expected to gain.
        bool fewerPages;
    };
    const TCase cases[] = {
        {"ascending, each with a key already there",
         [](TCheckedAdds& t) {
             for (int32_t k = 0; k < 300; ++k) {
                 EXPECT_TRUE(t.Add(k));
                 // k / 2 is always there by now (0 was just added), so this check must answer
                 // false.
                 EXPECT_FALSE(t.Add(k / 2));
                 // Pages fetched from the cache are counted.
                 if (k % 20 == 19)
                     t.m.Commit();
             }
         },
         true},
        {"descending",
         [](TCheckedAdds& t) {
             // Keys fall from 300 to 1, and only successful adds at multiples of 20 commit.
             for (int32_t k = 300; k > 0; --k)
                 if (t.Add(k) && k % 20 == 0)
                     t.m.Commit();
         },
         true},
        {"random, with repeats",
         [](TCheckedAdds& t) {
             std::mt19937 random(11);
             for (int step = 0; step < 600; ++step)
                 t.Add(static_cast<int32_t>(random() % 400) - 100);
         },
         false},
        {"ascending with removals that merge leaves",
         [](TCheckedAdds& t) {
             std::mt19937 random(3);
             for (int32_t k = 0; k < 400; ++k) {
                 t.Add(k);
                 if (k % 3 == 0)
                     t.Remove(static_cast<int32_t>(random() % (k + 1)));
                 // k - 5 is usually there, unless a removal took it, so answers mix true and
                 // false; below zero it is new.
                 t.Add(k - 5);
             }
         },
         false},
        {"rolled back past the leaf's last key and splits",
         [](TCheckedAdds& t) {
             for (int32_t k = 0; k < 60; ++k)
                 t.Add(k);
             t.m.Commit();
             const auto committed = t.m.model;
             // These adds are undone by the rollback. The adds from 140 down then answer true down
             // to 60 and false from 59 to 50.
             for (int32_t k = 60; k < 140; ++k)
                 t.Add(k);
             t.Rollback(committed);
             for (int32_t k = 140; k >= 50; --k)
                 t.Add(k);
         },
         false},
        {"another session's keys committed above the leaf's last",
         [](TCheckedAdds& t) {
             for (int32_t k = 0; k < 40; ++k)
                 t.Add(k);
             t.m.Commit();
             for (int32_t k = 40; k < 60; ++k)
                 t.Add(k, kOther);
             // Session 2's keys 40 to 59 are committed, so session 1's adds of 30 to 59 must fail,
             // keys above its kept leaf included.
             t.m.table.pages.CommitSessionPages(kOther);
             for (int32_t k = 30; k < 80; ++k)
                 t.Add(k);
         },
         false},
        {"a check by another session, which sees none of the keys added since",
         [](TCheckedAdds& t) {
             for (int32_t k = 0; k < 39; ++k)
                 t.Add(k);
             t.m.Commit();
             for (int32_t k = 39; k < 46; ++k)
                 t.Add(k);
             // Its own search finds the leaf it sees last, which holds up to 38.
             auto record = t.m.Record(IntRow(40));
             // Session 2 sees only the committed keys 0 to 38, so 40 is unique for it; afterwards
             // session 1's adds of 39 to 45 still fail.
             EXPECT_TRUE(t.m.index->IsKeyUnique(kOther, record.Get()));
             for (int32_t k = 39; k < 50; ++k)
                 t.Add(k);
         },
         false},
        {"a key inserted with the shortcuts off in the kept leaf",
         [](TCheckedAdds& t) {
             // Four entries a leaf: 36 to 38 stand in the last one, with room.
             for (int32_t k = 0; k < 39; ++k)
                 t.Add(k);
             {
                 const QLMShortcuts::TScope off(false);
                 t.Add(39);
             }
             for (int32_t k = 39; k < 50; ++k)
                 t.Add(k);
         },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // runs[0] runs with the shortcuts on and runs[1] with them off.
        std::vector<TCheckedAdds> runs(2);
        for (const bool on : {true, false}) {
            const QLMShortcuts::TScope shortcuts(on);
            TCheckedAdds& t = runs[on ? 0 : 1];
            EXPECT_NO_THROW(c.run(t));
            EXPECT_NO_THROW(t.m.index->CheckInvariants(kSession));
            EXPECT_NO_FATAL_FAILURE(t.m.CheckContents());
        }
        // Answers, page numbers and page bytes must be the same both ways.
        EXPECT_EQ(runs[0].answers, runs[1].answers);
        const auto pagesOn = runs[0].Pages();
        const auto pagesOff = runs[1].Pages();
        EXPECT_EQ(pagesOn.size(), pagesOff.size());
        const auto differs =
            std::mismatch(pagesOn.begin(), pagesOn.end(), pagesOff.begin(), pagesOff.end());
        // The index of the first page that differs is shown when any does.
        EXPECT_TRUE(differs.first == pagesOn.end())
            << "tree page " << (differs.first - pagesOn.begin()) << " differs";
        if (c.fewerPages) {
            EXPECT_LT(runs[0].m.table.PagesTouched(), runs[1].m.table.PagesTouched());
        }
    }
}

TEST(TQLMBTreeIndex, ScansStartingFromARecord) {
    TModelIndex m(96);
    std::vector<TQLMRecordID> ids;
    for (int32_t k = 0; k < 40; ++k)
        ids.push_back(m.Insert(IntRow(k)));
    auto ten = m.Record(IntRow(10));
    auto thirty = m.Record(IntRow(30));
    // 40 rows keyed 0 to 39, with a lower bound of at least 10 and an upper bound of at most 30.
    TCondition from10;
    from10.Kind = TCondition::sckGreaterOrEqual;
    from10.KeyBuffer = ten.Get();
    TCondition to30;
    to30.Kind = TCondition::sckLessOrEqual;
    to30.KeyBuffer = thirty.Get();
    struct TCase {
        // In these cases start 3 moves up to the range's first row, 10, and start 30 forwards
        // finds 31, beyond the upper bound, so nothing.
        int32_t start; // the record a scan that has not started continues from
        bool forward;
        const TCondition* first;
        const TCondition* second;
        int32_t expected; // -1: none
    };
    const TCase cases[] = {
        {20, true, &from10, nullptr, 21},  {3, true, &from10, &to30, 10},
        {0, true, &from10, nullptr, 10},   {39, true, &from10, nullptr, -1},
        {30, true, &from10, &to30, -1},    {20, false, &to30, &from10, 19},
        {35, false, &to30, &from10, 30},   {10, false, &to30, &from10, -1},
        {20, false, nullptr, nullptr, 19},
    };
    for (const TCase& c : cases) {
        auto state = m.index->BeginScan();
        auto record = m.Record(IntRow(c.start));
        TQLMRecordID id = ids[c.start];
        // firstCall false makes the scan go on from record `start`, as if it had just reported it.
        bool found = m.index->ScanNext(kSession, false, state.get(), id, record.Get(), c.second,
                                       c.first, c.forward);
        EXPECT_EQ(found ? m.Row(id).K.value() : -1, c.expected) << c.start;
    }
    auto state = m.index->BeginScan();
    TQLMRecordID id;
    EXPECT_TRUE(
        m.index->ScanNext(kSession, true, state.get(), id, ten.Get(), nullptr, &from10, true));
    // A second first call on a state that has already begun raises 20078.
    EXPECT_EQ(CodeOf([&] {
                  m.index->ScanNext(kSession, true, state.get(), id, ten.Get(), nullptr, &from10,
                                    true);
              }),
              20078);
    // A first call without a scan state raises 20077.
    EXPECT_EQ(CodeOf([&] {
                  m.index->ScanNext(kSession, true, nullptr, id, ten.Get(), nullptr, &from10, true);
              }),
              20077);
}

TEST(TQLMBTreeIndex, CountInRangeEstimates) {
    // 4096-byte pages keep all 100 keys in one leaf.
    TModelIndex m(4096);
    for (int32_t k = 1; k <= 100; ++k)
        m.Insert(IntRow(k));
    auto ten = m.Record(IntRow(10));
    auto twenty = m.Record(IntRow(20));
    TCondition from{TCondition()};
    from.Kind = TCondition::sckGreaterOrEqual;
    from.KeyBuffer = ten.Get();
    TCondition to;
    to.Kind = TCondition::sckLessOrEqual;
    to.KeyBuffer = twenty.Get();
    EXPECT_EQ(m.index->CountInRange(kSession, from, to, 100), 10);
    // Swapping the two conditions gives the same count.
    EXPECT_EQ(m.index->CountInRange(kSession, to, from, 100), 10);
    // The fourth argument changes the answer for the same range.
    EXPECT_EQ(m.index->CountInRange(kSession, from, to, 10), 1);
    EXPECT_EQ(m.index->CountInRange(kSession, to, to, 100), 19);
    auto far = m.Record(IntRow(500));
    TCondition beyond;
    beyond.Kind = TCondition::sckGreater;
    beyond.KeyBuffer = far.Get();
    EXPECT_EQ(m.index->CountInRange(kSession, beyond, to, 100), 0);
    // GetScanDirection gives -1 for an at-least condition, 1 for an at-most condition and 0 for a
    // default one.
    EXPECT_EQ(m.index->GetScanDirection(from), -1);
    EXPECT_EQ(m.index->GetScanDirection(to), 1);
    EXPECT_EQ(m.index->GetScanDirection(TCondition()), 0);
}

// Keys of whole-number columns compare as the engine's value comparison
// orders the values: signed and unsigned of every width, the sign and the
// top bit, nulls below every value, descending columns the other way.
TEST(TQLMBTreeIndex, IntegerKeysCompareAsTheirValues) {
    struct TCase {
        uint8_t type;
        int32_t size;
        int64_t a;
        int64_t b;
    };
    const TCase cases[] = {
        {bftSignedInt8, 1, -1, 1},
        {bftSignedInt16, 2, -300, 2},
        {bftSignedInt32, 4, -5, 3},
        {bftSignedInt32, 4, INT32_MIN, INT32_MAX},
        {bftDate, 4, 700000, -1},
        {bftTime, 4, -1, 0},
        {bftSignedInt64, 8, -(1LL << 40), 1},
        {bftSignedInt64, 8, 7, 7},
        {bftUnsignedInt8, 1, 0xFF, 1},
        {bftUnsignedInt16, 2, 0x8000, 0x7FFF},
        {bftUnsignedInt32, 4, 0x80000000LL, 1},
        {bftSingle, 4, 0x3F800000, 0xBF800000},
    };
    for (const TCase& c : cases) {
        for (bool descending : {false, true}) {
            TQLMBTreeKeyRef keyRef;
            TQLMBTreeKeyColumn column;
            // Each key part is a null flag byte followed by the value's bytes, one byte more than
            // the value.
            column.PartSize = c.size + 1;
            column.DataType = c.type;
            column.Descending = descending;
            keyRef.Columns = {column};
            keyRef.KeySize = column.PartSize;
            keyRef.CompareColumnCount = 1;
            uint8_t a[9] = {};
            uint8_t b[9] = {};
            // The first `size` bytes of the int64 are copied after the flag byte; on a
            // little-endian machine these are its low bytes.
            std::memcpy(a + 1, &c.a, static_cast<size_t>(c.size));
            std::memcpy(b + 1, &c.b, static_cast<size_t>(c.size));
            const int sign = descending ? -1 : 1;
            // The expected order is the engine's value comparison of the same bytes; a descending
            // column flips its sign.
            const int expected = CompareValueBuffers(a + 1, b + 1, c.type, c.type, false, false, -1,
                                                     false, c.size, c.size);
            SCOPED_TRACE(testing::Message() << int{c.type} << " " << c.a << " " << c.b);
            EXPECT_EQ(keyRef.CompareKeys(a, b), sign * expected);
            EXPECT_EQ(keyRef.CompareKeys(b, a), -sign * expected);
            EXPECT_EQ(keyRef.CompareKeys(a, a), 0);
            // Setting b's null flag byte makes b null. A value then compares above null in an
            // ascending column, which gives `sign`.
            b[0] = 1; // b is null
            EXPECT_EQ(keyRef.CompareKeys(a, b), sign);
            a[0] = 1;
            // Two nulls compare equal.
            EXPECT_EQ(keyRef.CompareKeys(a, b), 0);
        }
    }
}

TEST(TQLMBTreeIndex, KeyPathComparisons) {
    TModelIndex m(96);
    std::vector<TQLMRecordID> ids;
    for (int32_t k = 0; k < 50; ++k)
        ids.push_back(m.Insert(IntRow(k)));
    auto low = m.Record(IntRow(3));
    auto high = m.Record(IntRow(40));
    auto a = m.index->CreateKeyPath();
    auto b = m.index->CreateKeyPath();
    // Paths to the entries of keys 3 and 40, which compare in key order.
    ASSERT_TRUE(m.index->FindKeyPosition(kSession, ids[3], a.get(), low.Get()));
    ASSERT_TRUE(m.index->FindKeyPosition(kSession, ids[40], b.get(), high.Get()));
    EXPECT_EQ(m.index->CompareKeyPaths(a.get(), b.get()), -1);
    EXPECT_EQ(m.index->CompareKeyPaths(b.get(), a.get()), 1);
    EXPECT_EQ(m.index->CompareKeyPaths(a.get(), a.get()), 0);
    // A null first path raises 10384 and a null second path 10385.
    EXPECT_EQ(CodeOf([&] { m.index->CompareKeyPaths(nullptr, b.get()); }), 10384);
    EXPECT_EQ(CodeOf([&] { m.index->CompareKeyPaths(a.get(), nullptr); }), 10385);
    // Popping a level leaves the paths of different depth, which raises 20051.
    b->Pop();
    EXPECT_EQ(CodeOf([&] { m.index->CompareKeyPaths(a.get(), b.get()); }), 20051);
    TQLMKeyPath empty;
    // Both stepping and reading from an empty path are refused, with their own codes.
    EXPECT_EQ(CodeOf([&] { m.index->PathNext(kSession, empty); }), 20069);
    EXPECT_EQ(CodeOf([&] { m.index->ReadEntryRecordID(kSession, empty); }), 20068);
    // FreeKeyPath also clears the caller's pointer.
    m.index->FreeKeyPath(a);
    EXPECT_EQ(a, nullptr);
}

// Damaged pages raise engine errors; none crashes or loops.
// A walk that stood still while another session committed changes above
// its leaf (here the root splitting under keys added far behind it) goes on
// through the tree as it now is, though its leaf did not change.
TEST(TQLMBTreeIndex, AWalkGoesOnThroughATreeAnotherSessionReshaped) {
    constexpr int32_t kOther = 2;
    TModelIndex m(96);
    // Twelve committed rows give a root with leaves below it.
    for (int32_t k = 0; k < 12; ++k)
        m.Insert(IntRow(k));
    m.Commit();
    auto buffer = m.table.NewRecord();
    TQLMNavigationRequest request;
    request.RecordBuffer = buffer.Get();
    request.Mode = nmNext;
    request.FromStart = 1;
    // Onto the last entry of the first leaf, so that the next step leaves it.
    TQLMRecordID lastOfFirstLeaf;
    int32_t rootCount = 0;
    {
        auto root = m.index->GetIndexPage(kSession, m.index->RootPageNo());
        ASSERT_FALSE(root->IsLeaf());
        rootCount = root->Count();
        auto leaf = m.index->GetIndexPage(kSession, root->ChildPageAt(0));
        // The last entry of the first leaf, where the walk will stand when the other session
        // changes the tree.
        lastOfFirstLeaf = leaf->RecordIDAt(leaf->Count() - 1);
    }
    std::vector<TQLMRecordID> seen;
    do {
        m.index->Navigate(kSession, request);
        ASSERT_EQ(request.Result, nrFound);
        seen.push_back(request.RecordID);
    } while (!(request.RecordID == lastOfFirstLeaf));
    // Session 2 adds 100 keys above all the others, far from the walk; the model gets them too.
    for (int32_t k = 1000; k < 1100; ++k) {
        auto record = m.Record(IntRow(k));
        const TQLMRecordID id = m.table.AddRow(record.Get());
        m.index->InsertRecordKey(kOther, id, record.Get());
        m.model[TModelIndex::Key(id)] = IntRow(k);
    }
    m.table.pages.CommitSessionPages(kOther);
    {
        auto root = m.index->GetIndexPage(kSession, m.index->RootPageNo());
        // The root has changed, though the walk's leaf holds what it held.
        ASSERT_TRUE(root->IsLeaf() || root->Count() != rootCount); // the root did change
    }
    for (;;) {
        m.index->Navigate(kSession, request);
        if (request.Result != nrFound)
            break;
        seen.push_back(request.RecordID);
    }
    EXPECT_EQ(request.Result, nrEOF);
    // The rest of the walk must give what a fresh walk gives, the new keys included, and end at
    // nrEOF.
    EXPECT_EQ(seen, m.Walk());
}

TEST(TQLMBTreeIndex, DamagedPagesGiveEngineErrors) {
    struct TCase {
        const char* name;
        std::function<void(TModelIndex&, TQLMBTreePage& root, TQLMBTreePage& leaf)> damage;
    };
    // Per the layout IndexPagesOnDisk reads, bytes 12 and 14 hold the key size and the entry
    // count, and byte 1 the flag that is 0 on an inner page.
    const TCase cases[] = {
        {"key size", [](auto&, auto&, auto& leaf) { PutLE<uint16_t>(leaf.GetBuffer() + 12, 3); }},
        {"count beyond the page",
         [](auto&, auto&, auto& leaf) { PutLE<uint16_t>(leaf.GetBuffer() + 14, 500); }},
        {"leaf flag", [](auto&, auto&, auto& leaf) { leaf.GetBuffer()[1] = 7; }},
        {"inner page without entries",
         [](auto&, auto& root, auto&) { PutLE<uint16_t>(root.GetBuffer() + 14, 0); }},
        {"child is the root",
         [](auto& m, auto& root, auto&) {
             // The second child pointer of the root is set to the root's own page.
             PutLE<int32_t>(root.PayloadAddress(1), m.index->RootPageNo());
         }},
        {"negative child",
         [](auto&, auto& root, auto&) { PutLE<int32_t>(root.PayloadAddress(0), -5); }},
        {"leaf chain in a circle",
         [](auto&, auto&, auto& leaf) { leaf.SetPriorPage(leaf.GetPageNo()); }},
        {"page points down to itself",
         [](auto&, auto&, auto& leaf) {
             leaf.SetLeaf(false);
             PutLE<uint16_t>(leaf.GetBuffer() + 14, 1);
             // The leaf is turned into an inner page with one entry that points to itself.
             PutLE<int32_t>(leaf.PayloadAddress(0), leaf.GetPageNo());
         }},
    };
    for (const TCase& c : cases) {
        TModelIndex m(96);
        std::vector<TQLMRecordID> ids;
        for (int32_t k = 0; k < 12; ++k)
            ids.push_back(m.Insert(IntRow(k)));
        m.Commit();
        // The damage is to the root's second child.
        TQLMRecordID probed; // the first record of the damaged leaf
        {
            auto root = m.index->GetIndexPage(kSession, m.index->RootPageNo());
            ASSERT_FALSE(root->IsLeaf());
            auto leaf = m.index->GetIndexPage(kSession, root->ChildPageAt(1));
            probed = leaf->RecordIDAt(0);
            c.damage(m, *root, *leaf);
        }
        // The probed record is rebuilt from the model so that each operation looks for a key the
        // damaged leaf held.
        auto record = m.Record(m.Row(probed));
        const int32_t codes[] = {
            CodeOf([&] { m.Walk(); }),
            CodeOf([&] { m.Walk(false); }),
            CodeOf([&] { m.index->GetRecNo(kSession, probed, nullptr, record.Get()); }),
            CodeOf([&] {
                m.index->InsertRecordKey(kSession, {900, 0}, record.Get());
            }),
            CodeOf([&] { m.index->DeleteRecordKey(kSession, probed, record.Get()); }),
            CodeOf([&] {
                TQLMScanSearchCondition seek;
                seek.Kind = TQLMScanSearchCondition::sckEqual;
                seek.KeyBuffer = record.Get();
                TQLMRecordID found;
                m.index->SeekFirst(kSession, seek, found);
            }),
            CodeOf([&] { m.index->DropIndex(kSession); }),
        };
        bool reported = false;
        for (int32_t code : codes) {
            // Each operation may succeed, be refused with 20080 or 20081, or miss the pair with
            // 20027, but at least one must report the damage.
            reported = reported || code == 20080 || code == 20081;
            EXPECT_TRUE(code == 0 || code == 20080 || code == 20081 || code == 20027)
                << c.name << " " << code;
        }
        EXPECT_TRUE(reported) << c.name;
        // The rollback drops the session's damaged pages.
        m.table.pages.RollbackSessionPages(kSession);
    }
}

// A walk through Navigate over an index whose damage sends it back to
// entries it has passed ends with 20081 instead of going round for ever.
TEST(TQLMBTreeIndex, AWalkThatWouldComeRoundAgainStopsWithAnError) {
    using TPage = TQLMBTreePage;
    struct TCase {
        const char* name;
        bool forward;
        std::function<void(TPage& first, TPage& second, TPage& third)> damage;
    };
    // The entry after a record's own names that record again.
    auto twice = [](TPage&, TPage& second, TPage&) {
        // Entry 1's record ID is overwritten with entry 0's, so the same record appears twice in a
        // row.
        std::memcpy(second.PayloadAddress(1), second.PayloadAddress(0), QLMRecordIDSize);
    };
    const TCase cases[] = {
        {"a record indexed twice, forwards", true, twice},
        {"a record indexed twice, backwards", false, twice},
        {"a leaf linked on to the leaf before it", true,
         [](TPage& first, TPage& second, TPage&) { second.SetNextPage(first.GetPageNo()); }},
        {"a leaf linked back to the leaf after it", false,
         [](TPage&, TPage& second, TPage& third) { second.SetPriorPage(third.GetPageNo()); }},
    };
    constexpr int kRows = 10;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool forward = c.forward;
        TModelIndex m(96);
        for (int32_t k = 0; k < kRows; ++k)
            m.Insert(IntRow(k));
        {
            auto root = m.index->GetIndexPage(kSession, m.index->RootPageNo());
            // Ten rows in leaves of four give a root with at least three children.
            ASSERT_GE(root->Count(), 3);
            auto first = m.index->GetIndexPage(kSession, root->ChildPageAt(0));
            auto second = m.index->GetIndexPage(kSession, root->ChildPageAt(1));
            auto third = m.index->GetIndexPage(kSession, root->ChildPageAt(2));
            ASSERT_TRUE(second->IsLeaf());
            c.damage(*first, *second, *third);
        }
        // The limit of kRows + 1 stops a walk that went round without an error, which then fails
        // the check of the code.
        const TWalkToTheEnd walk = WalkToTheEnd(m, forward, kRows + 1);
        EXPECT_EQ(walk.code, 20081) << "after " << walk.steps << " rows";
        m.table.pages.RollbackSessionPages(kSession);
    }
}

// A range scan over the same damage ends with 20081 instead of reporting a
// record twice, which would send whoever steps on by record ID round for ever;
// a scan that reads the records also catches an entry under another key.
TEST(TQLMBTreeIndex, ARangeScanOverARecordIndexedTwiceStopsWithAnError) {
    using TPage = TQLMBTreePage;
    struct TCase {
        const char* name;
        bool readRecords;
        std::function<void(TPage& leaf)> damage;
    };
    auto twice = [](TPage& leaf) {
        std::memcpy(leaf.PayloadAddress(1), leaf.PayloadAddress(0), QLMRecordIDSize);
    };
    const TCase cases[] = {
        {"a record indexed twice", false, twice},
        {"a record indexed twice, records read", true, twice},
        {"an entry under another key than its record's", true,
         [](TPage& leaf) { leaf.SetEntryKey(0, leaf.EntryKey(1)); }},
    };
    constexpr int kRows = 10;
    for (const TCase& c : cases) {
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (forward ? ", forwards" : ", backwards"));
            TModelIndex m(96);
            for (int32_t k = 0; k < kRows; ++k)
                m.Insert(IntRow(k));
            int32_t damaged;
            {
                auto root = m.index->GetIndexPage(kSession, m.index->RootPageNo());
                ASSERT_GE(root->Count(), 3);
                // The second leaf is damaged, so the scan meets the damage after rows it has
                // already reported.
                auto leaf = m.index->GetIndexPage(kSession, root->ChildPageAt(1));
                ASSERT_TRUE(leaf->IsLeaf());
                c.damage(*leaf);
                damaged = leaf->GetPageNo();
            }
            auto bound = m.Record(IntRow(forward ? 0 : kRows - 1));
            TCondition range;
            range.Kind = forward ? TCondition::sckGreaterOrEqual : TCondition::sckLessOrEqual;
            range.KeyBuffer = bound.Get();
            auto state = m.index->BeginScan();
            auto buffer = m.table.NewRecord();
            if (c.readRecords)
                state->RecordBuffer = buffer.Get();
            TQLMRecordID id;
            int steps = 0;
            std::string message;
            try {
                // The count stops the loop after kRows rows, so a scan that goes round does not
                // run for ever.
                for (bool firstCall = true;
                     m.index->ScanNext(kSession, firstCall, state.get(), id, buffer.Get(), nullptr,
                                       &range, forward) &&
                     ++steps <= kRows;
                     firstCall = false) {
                }
            } catch (const EQLMException& e) {
                message = e.what();
                EXPECT_EQ(e.NativeError(), 20081);
            }
            // The message must name the damaged leaf, whichever way the scan went.
            EXPECT_NE(message.find("page number = " + std::to_string(damaged)), std::string::npos)
                << "after " << steps << " rows: " << message;
            m.index->EndScan(state);
            m.table.pages.RollbackSessionPages(kSession);
        }
    }
}

// Steps over committed pages go on in a private copy of their leaf; an
// entry whose key is not its record's is refused there too, at that entry,
// whichever part of the key differs.
TEST(TQLMBTreeIndex, AStepInTheKeptLeafRefusesAnEntryUnderAnotherKey) {
    // Without the shortcuts there is no private copy of the leaf to test.
    SKIP_WITHOUT_SHORTCUTS();
    using TPage = TQLMBTreePage;
    struct TCase {
        const char* name;
        std::function<void(TPage& leaf, int32_t entry)> damage;
    };
    const TCase cases[] = {
        {"another number", [](TPage& leaf, int32_t entry) { leaf.EntryAddress(entry)[1] ^= 0x40; }},
        {"a null number", [](TPage& leaf, int32_t entry) { leaf.EntryAddress(entry)[0] = 1; }},
        {"another text", [](TPage& leaf, int32_t entry) { leaf.EntryAddress(entry)[6] = 'z'; }},
    };
    constexpr int32_t kRows = 12;
    constexpr int32_t kDamaged = 6; // well past the steps that make the copy
    for (const TCase& c : cases) {
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (forward ? ", forwards" : ", backwards"));
            // 1024-byte pages keep all twelve rows in the root leaf.
            TModelIndex m(1024);
            for (int32_t k = 0; k < kRows; ++k)
                m.Insert({k, "abc"});
            // The commit makes the leaf's pages committed, so the walk steps through its own copy.
            m.Commit();
            {
                auto leaf = m.index->GetIndexPage(kSession, m.index->RootPageNo());
                ASSERT_TRUE(leaf->IsLeaf());
                ASSERT_EQ(leaf->Count(), kRows);
                // The damaged entry is the seventh the walk meets in either direction: entry 6
                // forwards, entry 12 - 1 - 6 = 5 backwards.
                c.damage(*leaf, forward ? kDamaged : kRows - 1 - kDamaged);
            }
            const TWalkToTheEnd walk = WalkToTheEnd(m, forward, kRows);
            EXPECT_EQ(walk.code, 20081);
            // Six rows are found before the seventh is refused.
            EXPECT_EQ(walk.steps, kDamaged);
        }
    }
}

} // namespace

namespace {

// On a database file index pages carry their own layout from byte 0, and a
// reopened file gives back the same index.
TEST(TQLMBTreeIndex, IndexPagesOnDisk) {
    TQLMTestFolder folder;
    const std::string file = folder.File("keys.adb");
    const std::vector<TQLMIndexTestTable::TColumn> columns = {{"K", aftInteger}};
    // Defines index 1 on K with the given root page; -1 makes a new index without pages.
    auto openIndex = [](TQLMBaseIndexManager& manager, int32_t root) {
        TQLMIndexDef& definition = *manager.IndexDefs().AddIndexDef();
        definition.Name = "IX";
        definition.ObjectID = 1;
        definition.RootPageNo = root;
        definition.SetColumnCount(1);
        definition.GetColumn(0).FieldName = "K";
        return dynamic_cast<TQLMBTreeIndex*>(&manager.GetIndex(1));
    };
    std::vector<TQLMRecordID> expected;
    int32_t root;
    {
        TQLMDiskPageManager disk;
        disk.CreateFile(file, 512);
        TQLMIndexTestTable table(columns, 512);
        table.storage = &disk;
        TQLMBaseIndexManager manager(&table);
        TQLMBTreeIndex* index = openIndex(manager, -1);
        for (int32_t k = 0; k < 400; ++k) {
            // 37 and 400 share no factor, so keys 0 to 399 each arrive once, out of order.
            int32_t key = (k * 37) % 400;
            auto record = table.NewRecord();
            table.SetInt(record.Get(), 0, key);
            // Each key's record ID is {key, 1}, so the walk must give the IDs in key order.
            index->InsertRecordKey(kSession, {key, 1}, record.Get());
            // A commit every 50 keys writes the pages to the file as the tree grows.
            if (k % 50 == 49)
                disk.CommitSessionPages(kSession);
        }
        root = index->RootPageNo();
        // The tree's root page is read before the file closes, to open the index again later.
        disk.CloseFile();
    }
    for (int32_t key = 0; key < 400; ++key)
        expected.push_back({key, 1});

    TQLMDatabaseImage image(file);
    std::vector<uint8_t> page = image.Page(root);
    EXPECT_EQ(page[0], 1); // root flag where the common header would say "ACSP"
    EXPECT_EQ(page[1], 0); // an inner page by now
    // Bytes 2 to 5 hold -1.
    EXPECT_EQ(GetLE<int32_t>(page.data() + 2), -1);
    // Bytes 12 and 13 give the key size, 5: a null flag byte and the integer.
    EXPECT_EQ(GetLE<uint16_t>(page.data() + 12), 5);
    // Bytes 14 and 15 give the entry count; an inner root has at least two children.
    EXPECT_GE(GetLE<uint16_t>(page.data() + 14), 2);

    TQLMDiskPageManager disk;
    bool readOnly = false;
    // The file is opened again in a new page manager, so the walk reads pages from the file.
    disk.OpenFile(file, readOnly, true, true);
    TQLMIndexTestTable table(columns, 512);
    table.storage = &disk;
    TQLMBaseIndexManager manager(&table);
    TQLMBTreeIndex* index = openIndex(manager, root);
    std::vector<TQLMRecordID> walked;
    TQLMKeyPath path;
    for (bool more = index->PathToFirst(kSession, path); more;
         more = index->PathNext(kSession, path))
        walked.push_back(index->ReadEntryRecordID(kSession, path));
    EXPECT_EQ(walked, expected);
}

} // namespace
