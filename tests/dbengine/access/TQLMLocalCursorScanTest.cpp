// Scans of the local cursor: filters over every kind of column, and walks
// that another session or process changes between their steps.
#include "QLMLocalTestSupport.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TQLMLocalCursorFilters : public ::testing::TestWithParam<TQLMTestDatabaseKind> {
protected:
    TQLMLocalCursorFilters() : db(GetParam()) {}

    TQLMLocalTestDatabase db;
};

INSTANTIATE_TEST_SUITE_P(, TQLMLocalCursorFilters,
                         ::testing::Values(TQLMTestDatabaseKind::Disk, TQLMTestDatabaseKind::Memory,
                                           TQLMTestDatabaseKind::Temp),
                         [](const auto& info) { return KindName(info.param); });

// Each row is read from the values of the row before: a null that follows
// a value, or a wide integer next to a narrow constant, must not borrow
// anything from the row or the comparison before.
TEST_P(TQLMLocalCursorFilters, FilterOverEveryColumnTypeKeepsExactlyTheMatchingRows) {
    db.Cursor("T")->CreateTable(*Fields({{"ID"},
                                         {"Sh", aftShortInt},
                                         {"Sm", aftSmallInt},
                                         {"Bt", aftByte},
                                         {"W", aftWord},
                                         {"Ca", aftCardinal},
                                         {"L", aftLargeInt},
                                         {"Dbl", aftDouble},
                                         {"Bo", aftBoolean},
                                         {"Name", aftString, 10},
                                         {"WName", aftWideString, 10}}),
                                *Indexes({}), TQLMConstraintDefs());
    TQLMTestTable t(db.Cursor("T"));
    const std::vector<TQLMTestRow> rows = {
        Texts({"1", "-5", "-300", "7", "60000", "2000000000", "-9000000000", "1.5", "True", "alpha",
               "Alpha"}),
        Texts({"2", nullptr, "200", "0", "1", "0", "5", "-2.25", "False", nullptr, "beta"}),
        Texts({"3", "100", nullptr, "255", "65535", "2147483647", "9000000000", nullptr, nullptr,
               "gamma", nullptr}),
        Texts({"4", "0", "0", nullptr, nullptr, nullptr, nullptr, "0", "True", "al", "al"}),
        Texts({"5", "-128", "32767", "1", "0", "1", "0", "100", "False", "beta", "Beta"}),
    };
    for (const TQLMTestRow& row : rows)
        ASSERT_EQ(t.Insert(row), 0);

    struct TCase {
        const char* filter;
        std::vector<TQLMTestValue> ids;
    };
    const TCase cases[] = {
        {"Sh < 0", Texts({"1", "5"})},
        {"Sh >= 0", Texts({"3", "4"})},
        {"Sm > 100", Texts({"2", "5"})},
        {"Sm = -300", Texts({"1"})},
        {"-300 = Sm", Texts({"1"})},
        {"0 > Sh", Texts({"1", "5"})},
        {"Sh <> 0", Texts({"1", "2", "3", "5"})},
        {"Sm <= 0", Texts({"1", "4"})},
        {"Bt > 1", Texts({"1", "3"})},
        {"W > -1", Texts({"1", "2", "3", "5"})},
        {"W >= 60000", Texts({"1", "3"})},
        {"Ca > 1999999999", Texts({"1", "3"})},
        {"Ca < 2000000000", Texts({"2", "5"})},
        {"Ca = 2147483647", Texts({"3"})},
        {"L < -2147483649", Texts({"1"})},
        {"L > 4", Texts({"2", "3"})},
        {"L = 0", Texts({"5"})},
        {"L >= -9000000000", Texts({"1", "2", "3", "5"})},
        {"Bt < 300", Texts({"1", "2", "3", "5"})},
        {"Sh > -200", Texts({"1", "3", "4", "5"})},
        {"Ca <> 0", Texts({"1", "3", "4", "5"})},
        {"Dbl < 0", Texts({"2"})},
        {"Dbl >= 1.5", Texts({"1", "5"})},
        {"Bo = True", Texts({"1", "4"})},
        {"Bo = False", Texts({"2", "5"})},
        {"Name = 'beta'", Texts({"5"})},
        {"Name > 'al'", Texts({"1", "3", "5"})},
        {"Name IS NULL", Texts({"2"})},
        {"WName = 'beta'", Texts({"2"})},
        {"WName IS NULL", Texts({"3"})},
        {"Sh < 0 AND L < 0", Texts({"1"})},
        {"Sm = 0 OR Bt = 255", Texts({"3", "4"})},
        {"ID > 5", {}},
    };
    for (const TCase& c : cases) {
        t.cursor->SetFilter(c.filter, false, false);
        EXPECT_EQ(t.Column(0), c.ids) << c.filter;
        EXPECT_EQ(t.cursor->GetRecordCount(), static_cast<int64_t>(c.ids.size())) << c.filter;
    }
    // The rows read through a filter are read whole, also the text columns
    // the filter's test leaves unread.
    const std::pair<const char*, std::vector<TQLMTestRow>> wholeRows[] = {
        {"ID = 3", {rows[2]}},
        {"Sh < 0", {rows[0], rows[4]}},
        {"Sh < 0 AND (Name > 'al' OR WName IS NULL)", {rows[0], rows[4]}},
        {"WName = 'beta'", {rows[1]}},
    };
    for (const auto& [filter, expected] : wholeRows) {
        t.cursor->SetFilter(filter, false, false);
        EXPECT_EQ(t.Rows(), expected) << filter;
    }
    t.cursor->ClearFilter();
    EXPECT_EQ(t.Rows(), rows);
}

// A filter over rows on many record pages, with the rows of whole pages and
// every seventh row deleted: the rows that pass, in storage order, as many
// as the count gives. The rows are deleted through a second cursor, which a
// temporary table (gone with its last cursor, its one user) leaves out.
TEST(TQLMLocalCursorFilterScan, PassesOverDeletedRowsOnManyPages) {
    for (TQLMTestDatabaseKind kind : {TQLMTestDatabaseKind::Disk, TQLMTestDatabaseKind::Memory}) {
        TQLMLocalTestDatabase db(kind);
        db.Cursor("T")->CreateTable(*Fields({{"ID"}, {"Name", aftString, 20}}), *Indexes({}),
                                    TQLMConstraintDefs());
        constexpr int kRows = 1000;
        auto deleted = [](int id) { return (id >= 250 && id < 700) || id % 7 == 0; };
        {
            TQLMTestTable fill(db.Cursor("T"));
            for (int id = 1; id <= kRows; ++id)
                ASSERT_EQ(fill.Insert(Texts({std::to_string(id).c_str(), "row"})), 0);
        }
        {
            TQLMTestTable thin(db.Cursor("T"));
            for (bool found = thin.First(); found;) {
                if (!deleted(std::stoi(*thin.Get(0)))) {
                    found = thin.Next();
                    continue;
                }
                ASSERT_EQ(thin.Delete(), 0);
                found = thin.Read(grmCurrent) == grrOK;
            }
        }
        std::vector<TQLMTestValue> expected;
        for (int id = 101; id < 950; ++id)
            if (!deleted(id))
                expected.push_back(std::to_string(id));
        TQLMTestTable t(db.Cursor("T"));
        t.cursor->SetFilter("ID > 100 AND ID < 950", false, false);
        EXPECT_EQ(t.Column(0), expected) << KindName(kind);
        EXPECT_EQ(t.cursor->GetRecordCount(), static_cast<int64_t>(expected.size()))
            << KindName(kind);
    }
}

// ---- walks changed by others between their steps

constexpr int kWalkRows = 600; // rows over several record and item pages
constexpr int kReadFirst = 10;

enum class TChanger { Cursor, Session, Process };

struct TWalkCase {
    const char* name;
    const char* index; // "" walks in storage order
    TChanger changer;
};

// Table T of rows (n, "row n"), n = 1 to kWalkRows, with a primary index.
void CreateWalkTable(TQLMLocalTestDatabase& db) {
    db.Cursor("T")->CreateTable(*Fields({{"ID"}, {"Name", aftString, 20}}),
                                *Indexes({{"PK", {"ID"}, true, true}}), TQLMConstraintDefs());
    TQLMTestTable fill(db.Cursor("T"));
    for (int id = 1; id <= kWalkRows; ++id)
        ASSERT_EQ(
            fill.Insert(Texts({std::to_string(id).c_str(), ("row " + std::to_string(id)).c_str()})),
            0);
}

// The other side: row 20 gets a new ID and name, row 21 goes, row 22 gets
// a longer name; all of them lie ahead of the walk, on the pages it reads.
void ChangeAhead(TQLMLocalTestDatabase& db, TQLMLocalSession& session) {
    TQLMTestTable t(db.Cursor("T", false, &session));
    const auto at = [&](const char* id) {
        for (bool found = t.First(); found; found = t.Next())
            if (t.Get(0) == id)
                return true;
        return false;
    };
    ASSERT_TRUE(at("20"));
    ASSERT_EQ(t.Update(Texts({"1020", "changed"})), 0);
    ASSERT_TRUE(at("21"));
    ASSERT_EQ(t.Delete(), 0);
    ASSERT_TRUE(at("22"));
    ASSERT_EQ(t.Update(Texts({"22", "a longer name"})), 0);
}

std::vector<TQLMTestRow> ExpectedAfterChange(bool indexOrder) {
    std::vector<TQLMTestRow> rows;
    for (int id = 1; id <= kWalkRows; ++id) {
        if (id == 21 || (id == 20 && indexOrder))
            continue;
        const std::string name = id == 20   ? "changed"
                                 : id == 22 ? "a longer name"
                                            : "row " + std::to_string(id);
        rows.push_back(Texts({id == 20 ? "1020" : std::to_string(id).c_str(), name.c_str()}));
    }
    if (indexOrder)
        rows.push_back(Texts({"1020", "changed"}));
    return rows;
}

// Table F of rows (n, n % 10, "row"), n = 1 to kWalkRows, with a primary
// index, for walks through the filter "Val < 3".
TQLMTestRow FilterRow(int id, int val, const char* name) {
    return Texts({std::to_string(id).c_str(), std::to_string(val).c_str(), name});
}

void CreateFilterWalkTable(TQLMLocalTestDatabase& db) {
    db.Cursor("F")->CreateTable(*Fields({{"ID"}, {"Val"}, {"Name", aftString, 20}}),
                                *Indexes({{"PK", {"ID"}, true, true}}), TQLMConstraintDefs());
    TQLMTestTable fill(db.Cursor("F"));
    for (int id = 1; id <= kWalkRows; ++id)
        ASSERT_EQ(fill.Insert(FilterRow(id, id % 10, "row")), 0);
}

// Ahead of the walk: row 101 comes to fail the filter, row 102 goes, row
// 105 comes to pass it, row 110 still passes under a new name.
void ChangeFilteredAhead(TQLMLocalTestDatabase& db, TQLMLocalSession& session) {
    TQLMTestTable t(db.Cursor("F", false, &session));
    const auto at = [&](const char* id) {
        for (bool found = t.First(); found; found = t.Next())
            if (t.Get(0) == id)
                return true;
        return false;
    };
    ASSERT_TRUE(at("101"));
    ASSERT_EQ(t.Update(FilterRow(101, 9, "no longer passes")), 0);
    ASSERT_TRUE(at("102"));
    ASSERT_EQ(t.Delete(), 0);
    ASSERT_TRUE(at("105"));
    ASSERT_EQ(t.Update(FilterRow(105, 0, "passes now")), 0);
    ASSERT_TRUE(at("110"));
    ASSERT_EQ(t.Update(FilterRow(110, 0, "still passes")), 0);
}

// The rows of F through the filter after the change: as the walk that
// began before it goes on, or through the filter set again.
std::vector<TQLMTestRow> ExpectedThroughFilter(bool setAgain) {
    std::vector<TQLMTestRow> rows;
    for (int id = 1; id <= kWalkRows; ++id) {
        if (id == 101 && !setAgain)
            rows.push_back(FilterRow(101, 9, "no longer passes"));
        else if (id == 105 && setAgain)
            rows.push_back(FilterRow(105, 0, "passes now"));
        else if (id == 110)
            rows.push_back(FilterRow(110, 0, "still passes"));
        else if (id % 10 < 3 && id != 101 && id != 102)
            rows.push_back(FilterRow(id, id % 10, "row"));
    }
    return rows;
}

// Table W of rows (n, n % 150, "row", "note n"), n = 1 to 2400, with an
// index on the second column: neighbours in the index lie 150 rows apart, and the rows
// (their names stored in them) fill more pages than the cache holds, so an
// index walk reads most rows from pages it does not find in the cache.
constexpr int kScatteredRows = 2400;
constexpr int kScatteredGroups = 150;

void CreateScatteredTable(TQLMLocalTestDatabase& db) {
    db.Cursor("W")->CreateTable(
        *Fields({{"ID"}, {"Grp"}, {"Name", aftChar, 100}, {"Note", aftString, 40}}),
        *Indexes({{"PK", {"ID"}, true, true}, {"ByGrp", {"Grp"}}}), TQLMConstraintDefs());
    db.session->StartTransaction();
    TQLMTestTable fill(db.Cursor("W"));
    for (int id = 1; id <= kScatteredRows; ++id) {
        const std::string note = "note " + std::to_string(id);
        ASSERT_EQ(fill.Insert(
                      Texts({std::to_string(id).c_str(),
                             std::to_string(id % kScatteredGroups).c_str(), "row", note.c_str()})),
                  0);
    }
    db.session->Commit(true);
}

bool ChangedRow(int id) {
    return id % 97 == 0;
}

// Renames the rows ChangedRow names.
void ChangeScattered(TQLMLocalTestDatabase& db, TQLMLocalSession& session) {
    TQLMTestTable t(db.Cursor("W", false, &session));
    for (bool found = t.First(); found; found = t.Next())
        if (ChangedRow(std::stoi(*t.Get(0)))) {
            ASSERT_EQ(
                t.Update(Texts({t.Get(0)->c_str(), t.Get(1)->c_str(), "changed", "changed note"})),
                0);
        }
}

// Memory both processes see: the walk has read its first rows, the change
// is committed.
struct TWalkSignals {
    std::atomic<bool> Walking{false};
    std::atomic<bool> Changed{false};
};

bool WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 20000 && !flag; ++i)
        usleep(1000);
    return flag;
}

class TQLMLocalCursorChangedWalk : public ::testing::TestWithParam<TWalkCase> {
protected:
    TQLMLocalCursorChangedWalk() : db(TQLMTestDatabaseKind::Disk) {
        void* shared = mmap(nullptr, sizeof(TWalkSignals), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        signals_ = new (shared) TWalkSignals;
    }
    ~TQLMLocalCursorChangedWalk() override { munmap(signals_, sizeof(TWalkSignals)); }

    // A process of its own that changes the rows once the walk has begun;
    // forked while this one has the file closed, so that it shares no open
    // file or lock with it.
    using TChange = std::function<void(TQLMLocalTestDatabase&, TQLMLocalSession&)>;
    pid_t StartChanger(const TChange& change = ChangeAhead) {
        const pid_t child = fork();
        if (child != 0)
            return child;
        int code = 1;
        if (WaitFor(signals_->Walking)) {
            try {
                auto session = db.NewSession();
                change(db, *session);
                code = ::testing::Test::HasFailure() ? 1 : 0;
                session->SetConnected(false);
            } catch (...) {
            }
        }
        signals_->Changed = true;
        _exit(code);
    }

    // The changer of the case, when it is another process: started with
    // this one's file closed (-1 for none).
    pid_t StartChangerOf(const TWalkCase& c, const TChange& change) {
        if (c.changer != TChanger::Process)
            return -1;
        db.session->SetConnected(false);
        const pid_t changer = StartChanger(change);
        db.session->SetConnected(true);
        return changer;
    }

    // The rows a walk of table T (in the case's index order) meets when
    // `change` is made after its first kReadFirst rows.
    void WalkChangedAfterFirstRows(const TWalkCase& c, const TChange& change,
                                   std::vector<TQLMTestRow>& seen) {
        const pid_t changer = StartChangerOf(c, change);
        ASSERT_TRUE(c.changer != TChanger::Process || changer > 0);
        TQLMTestTable walk(db.Cursor("T"));
        if (*c.index)
            walk.cursor->SetIndexName(c.index);
        ASSERT_TRUE(walk.First());
        seen.push_back(walk.Row());
        while (seen.size() < kReadFirst && walk.Next())
            seen.push_back(walk.Row());
        ASSERT_EQ(seen.size(), static_cast<size_t>(kReadFirst));
        ASSERT_NO_FATAL_FAILURE(ChangeNow(c, changer, change));
        while (walk.Next())
            seen.push_back(walk.Row());
    }

    // The change made now, through the case's changer.
    void ChangeNow(const TWalkCase& c, pid_t changer, const TChange& change) {
        if (c.changer == TChanger::Cursor) {
            change(db, *db.session);
        } else if (c.changer == TChanger::Session) {
            auto other = db.NewSession();
            change(db, *other);
        } else {
            signals_->Walking = true;
            ASSERT_TRUE(WaitFor(signals_->Changed));
            int status = 0;
            ASSERT_EQ(waitpid(changer, &status, 0), changer);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the changer failed";
        }
    }

    TQLMLocalTestDatabase db;
    TWalkSignals* signals_ = nullptr;
};

const TWalkCase kWalkCases[] = {
    {"StorageOrderOtherCursor", "", TChanger::Cursor},
    {"IndexOrderOtherCursor", "PK", TChanger::Cursor},
    {"StorageOrderOtherSession", "", TChanger::Session},
    {"IndexOrderOtherSession", "PK", TChanger::Session},
    {"StorageOrderOtherProcess", "", TChanger::Process},
    {"IndexOrderOtherProcess", "PK", TChanger::Process},
};

INSTANTIATE_TEST_SUITE_P(, TQLMLocalCursorChangedWalk, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each step reads the rows as they are now: changes made between two steps
// on a page the walk already stands on are seen, a deleted row is not met.
TEST_P(TQLMLocalCursorChangedWalk, StepsSeeChangesCommittedSinceTheStepBefore) {
    const TWalkCase& c = GetParam();
    CreateWalkTable(db);
    std::vector<TQLMTestRow> seen;
    ASSERT_NO_FATAL_FAILURE(WalkChangedAfterFirstRows(c, ChangeAhead, seen));
    EXPECT_EQ(seen, ExpectedAfterChange(*c.index != 0));
}

// A text met on an item page the walk read before, after steps over rows
// without texts (which read no item page) in which another cursor, session
// or process gave it a new value and the walk's other pages were kept anew:
// the walk reads the new value.
TEST_P(TQLMLocalCursorChangedWalk, ATextMetAfterRowsWithoutTextsIsReadAsChanged) {
    const TWalkCase& c = GetParam();
    auto changeText = [](TQLMLocalTestDatabase& db, TQLMLocalSession& session) {
        TQLMTestTable t(db.Cursor("T", false, &session));
        bool found = t.First();
        while (found && t.Get(0) != "30")
            found = t.Next();
        ASSERT_TRUE(found);
        ASSERT_EQ(t.Update(Texts({"30", "new"})), 0);
    };
    db.Cursor("T")->CreateTable(*Fields({{"ID"}, {"Name", aftString, 20}}),
                                *Indexes({{"PK", {"ID"}, true, true}}), TQLMConstraintDefs());
    std::vector<TQLMTestRow> expected;
    {
        TQLMTestTable fill(db.Cursor("T"));
        for (int id = 1; id <= 40; ++id) {
            const std::string name = "row " + std::to_string(id);
            const bool named = id <= kReadFirst || id >= 30;
            const TQLMTestRow row =
                Texts({std::to_string(id).c_str(), named ? name.c_str() : nullptr});
            ASSERT_EQ(fill.Insert(row), 0);
            expected.push_back(id == 30 ? Texts({"30", "new"}) : row);
        }
    }
    std::vector<TQLMTestRow> seen;
    ASSERT_NO_FATAL_FAILURE(WalkChangedAfterFirstRows(c, changeText, seen));
    EXPECT_EQ(seen, expected);
}

// A walk that reads each row's MEMO value reads it as it is when the walk
// reads the row: values another cursor, session or process changed after
// the walk began, in the row right after the ones read and far ahead (to a
// longer one), are read as changed, each row's value as its own.
TEST_P(TQLMLocalCursorChangedWalk, AMemoValueIsReadAsItIsWhenItsRowIsRead) {
    const TWalkCase& c = GetParam();
    db.Cursor("T")->CreateTable(*Fields({{"ID"}, {"Note", aftMemo}}),
                                *Indexes({{"PK", {"ID"}, true, true}}), TQLMConstraintDefs());
    const auto note = [](int id) {
        return id == kReadFirst + 1 ? "changed"
               : id == 300          ? "a longer note for row 300"
                                    : "note " + std::to_string(id);
    };
    std::vector<TQLMTestRow> expected;
    {
        TQLMTestTable fill(db.Cursor("T"));
        for (int id = 1; id <= kWalkRows; ++id) {
            const std::string first = "note " + std::to_string(id);
            ASSERT_EQ(
                fill.Insert(Texts({std::to_string(id).c_str()}), [&] { fill.SetBlob(1, first); }),
                0);
            expected.push_back(Texts({std::to_string(id).c_str(), note(id).c_str()}));
        }
    }
    auto changeNotes = [note](TQLMLocalTestDatabase& db, TQLMLocalSession& session) {
        TQLMTestTable t(db.Cursor("T", false, &session));
        for (bool found = t.First(); found; found = t.Next()) {
            const int id = std::stoi(*t.Get(0));
            if (id == kReadFirst + 1 || id == 300) {
                ASSERT_EQ(t.Update({}, [&] { t.SetBlob(1, note(id)); }), 0);
            }
        }
    };
    std::vector<TQLMTestRow> seen;
    ASSERT_NO_FATAL_FAILURE(WalkChangedAfterFirstRows(c, changeNotes, seen));
    EXPECT_EQ(seen, expected);
}

// Seeks by key, repeated as a join's are (so that what they keep of the
// index pages and of the item pages is in use), see the rows as they are
// after another cursor, session or process changed them: a key changed, a
// row gone, a longer name on an item page the seeks read before.
TEST_P(TQLMLocalCursorChangedWalk, SeeksSeeChangesCommittedSinceTheSeekBefore) {
    const TWalkCase& c = GetParam();
    if (!*c.index)
        GTEST_SKIP() << "seeks go by the index";
    CreateWalkTable(db);
    const pid_t changer = StartChangerOf(c, ChangeAhead);
    ASSERT_TRUE(c.changer != TChanger::Process || changer > 0);
    TQLMTestTable t(db.Cursor("T"));
    t.cursor->SetIndexName(c.index);
    // The name of the row found by its ID, none when no row has it.
    auto seek = [&](int id) -> std::optional<std::string> {
        TQLMMemoryBlock key = t.Key({{0, std::to_string(id)}});
        t.cursor->SeekKeyBuffer = key.Get();
        t.cursor->SeekKeyFieldCount = 0;
        if (t.cursor->SeekKeyRecord(TQLMScanSearchCondition::sckEqual) != grrOK)
            return std::nullopt;
        EXPECT_EQ(t.Get(0), std::to_string(id));
        return *t.Get(1);
    };
    auto expectSeeks = [&](const std::vector<std::pair<int, std::optional<std::string>>>& rows) {
        for (int round = 0; round < 3; ++round)
            for (const auto& [id, name] : rows)
                EXPECT_EQ(seek(id), name) << "ID " << id << ", round " << round;
    };
    expectSeeks({{20, "row 20"},
                 {21, "row 21"},
                 {1, "row 1"},
                 {22, "row 22"},
                 {1020, std::nullopt},
                 {300, "row 300"},
                 {kWalkRows, "row 600"}});
    ASSERT_NO_FATAL_FAILURE(ChangeNow(c, changer, ChangeAhead));
    expectSeeks({{20, std::nullopt},
                 {21, std::nullopt},
                 {1, "row 1"},
                 {22, "a longer name"},
                 {1020, "changed"},
                 {300, "row 300"},
                 {kWalkRows, "row 600"}});
}

// A filtered walk changed by another cursor, session or process between
// two steps goes on over the rows that passed at its first step, as they
// are now (also one that no longer passes), passing over the row deleted
// meanwhile and without the row that came to pass; the filter set again
// takes the rows that pass now.
TEST_P(TQLMLocalCursorChangedWalk, AFilteredWalkGoesOnOverTheRowsThatPassedAtItsFirstStep) {
    const TWalkCase& c = GetParam();
    CreateFilterWalkTable(db);
    const pid_t changer = StartChangerOf(c, ChangeFilteredAhead);
    ASSERT_TRUE(c.changer != TChanger::Process || changer > 0);
    TQLMTestTable walk(db.Cursor("F"));
    if (*c.index)
        walk.cursor->SetIndexName(c.index);
    walk.cursor->SetFilter("Val < 3", false, false);
    std::vector<TQLMTestRow> seen;
    ASSERT_TRUE(walk.First());
    seen.push_back(walk.Row());
    while (seen.size() < kReadFirst && walk.Next())
        seen.push_back(walk.Row());
    ASSERT_NO_FATAL_FAILURE(ChangeNow(c, changer, ChangeFilteredAhead));
    while (walk.Next())
        seen.push_back(walk.Row());
    EXPECT_EQ(seen, ExpectedThroughFilter(false));
    walk.cursor->SetFilter("Val < 3", false, false);
    EXPECT_EQ(walk.Rows(), ExpectedThroughFilter(true));
    EXPECT_EQ(walk.cursor->GetRecordCount(),
              static_cast<int64_t>(ExpectedThroughFilter(true).size()));
}

using TQLMLocalCursorScatteredWalk = TQLMLocalCursorChangedWalk;

const TWalkCase kScatteredCases[] = {
    {"OtherSession", "ByGrp", TChanger::Session},
    {"OtherProcess", "ByGrp", TChanger::Process},
};

INSTANTIATE_TEST_SUITE_P(, TQLMLocalCursorScatteredWalk, ::testing::ValuesIn(kScatteredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows read from the pages the walk does not find in the cache are read as
// they are now: renamed by another session or process since the walk began.
TEST_P(TQLMLocalCursorScatteredWalk, RowsReadOutsideTheCacheSeeChangesCommittedMeanwhile) {
    const TWalkCase& c = GetParam();
    CreateScatteredTable(db);
    const pid_t changer = StartChangerOf(c, ChangeScattered);
    ASSERT_TRUE(c.changer != TChanger::Process || changer > 0);
    TQLMTestTable walk(db.Cursor("W"));
    walk.cursor->SetIndexName(c.index);
    // Over every page once before the change, so that the walk has read them.
    int read = 0;
    for (bool found = walk.First(); found && read < kScatteredRows / 2; found = walk.Next()) {
        ASSERT_EQ(walk.Get(2), "row");
        ++read;
    }
    ASSERT_NO_FATAL_FAILURE(ChangeNow(c, changer, ChangeScattered));
    int rows = 0;
    int renamed = 0;
    for (bool found = walk.First(); found; found = walk.Next(), ++rows) {
        const bool changed = ChangedRow(std::stoi(*walk.Get(0)));
        renamed += changed;
        EXPECT_EQ(walk.Get(2), changed ? "changed" : "row") << *walk.Get(0);
        EXPECT_EQ(walk.Get(3), changed ? "changed note" : "note " + *walk.Get(0));
    }
    EXPECT_EQ(rows, kScatteredRows);
    EXPECT_EQ(renamed, kScatteredRows / 97);
}

// Two sessions walk the table in turns of a few steps, one of them inside a
// transaction that changed a row: each reads its own version of the page.
TEST(TQLMLocalCursorTwoWalks, EachSessionReadsItsOwnVersionOfAPageBetweenTheOthersSteps) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Disk);
    CreateWalkTable(db);
    auto otherSession = db.NewSession();
    db.session->StartTransaction();
    TQLMTestTable mine(db.Cursor("T"));
    for (bool found = mine.First(); found; found = mine.Next())
        if (mine.Get(0) == "30") {
            ASSERT_EQ(mine.Update(Texts({"30", "mine"})), 0);
            break;
        }
    TQLMTestTable other(db.Cursor("T", false, otherSession.get()));
    std::vector<TQLMTestValue> mineSeen;
    std::vector<TQLMTestValue> otherSeen;
    bool mineMore = mine.First();
    bool otherMore = other.First();
    for (int turn = 0; mineMore || otherMore; ++turn) {
        TQLMTestTable& walk = turn % 2 ? other : mine;
        bool& more = turn % 2 ? otherMore : mineMore;
        std::vector<TQLMTestValue>& seen = turn % 2 ? otherSeen : mineSeen;
        for (int step = 0; step < 4 && more; ++step, more = walk.Next())
            if (walk.Get(0) == "30")
                seen.push_back(walk.Get(1));
    }
    EXPECT_EQ(mineSeen, Texts({"mine"}));
    EXPECT_EQ(otherSeen, Texts({"row 30"}));
    db.session->Rollback();
    EXPECT_EQ(mine.Column(1)[29], "row 30");
}

// An index walk over table W: the session that changed rows in its
// transaction reads its own version of them, another session the committed
// one, in turns and after the rollback.
TEST(TQLMLocalCursorTwoWalks, AnIndexWalkOverMorePagesThanTheCacheReadsEachSessionsVersion) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Disk);
    CreateScatteredTable(db);
    auto otherSession = db.NewSession();
    db.session->StartTransaction();
    TQLMTestTable mine(db.Cursor("W"));
    mine.cursor->SetIndexName("ByGrp");
    std::vector<std::string> changed;
    for (bool found = mine.First(); found; found = mine.Next())
        if (ChangedRow(std::stoi(*mine.Get(0)))) {
            changed.push_back(*mine.Get(0));
            ASSERT_EQ(mine.Update(
                          Texts({mine.Get(0)->c_str(), mine.Get(1)->c_str(), "mine", "mine note"})),
                      0);
        }
    ASSERT_GT(changed.size(), 10u);
    TQLMTestTable other(db.Cursor("W", false, otherSession.get()));
    other.cursor->SetIndexName("ByGrp");
    std::vector<std::string> mineSeen;
    std::vector<std::string> otherSeen;
    bool mineMore = mine.First();
    bool otherMore = other.First();
    for (int turn = 0; mineMore || otherMore; ++turn) {
        TQLMTestTable& walk = turn % 2 ? other : mine;
        bool& more = turn % 2 ? otherMore : mineMore;
        std::vector<std::string>& seen = turn % 2 ? otherSeen : mineSeen;
        for (int step = 0; step < 7 && more; ++step, more = walk.Next())
            if (walk.Get(2) == "mine" || walk.Get(3) == "mine note")
                seen.push_back(*walk.Get(0) + " " + *walk.Get(2) + " " + *walk.Get(3));
    }
    std::sort(mineSeen.begin(), mineSeen.end());
    std::sort(changed.begin(), changed.end());
    for (std::string& id : changed)
        id += " mine mine note";
    EXPECT_EQ(mineSeen, changed);
    EXPECT_TRUE(otherSeen.empty());
    db.session->Rollback();
    std::vector<std::string> afterRollback;
    for (bool found = mine.First(); found; found = mine.Next())
        if (mine.Get(2) == "mine" || mine.Get(3) == "mine note")
            afterRollback.push_back(*mine.Get(0));
    EXPECT_TRUE(afterRollback.empty());
}

} // namespace
