// FROM lists whose links or conditions no key decides, joined through the
// plan: the rows, in their order, must be those of the written joins run
// with every shortcut off.

#include "dbengine/sql/TQLMFromListPlan.h"

#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/sql/TQLMAOJoin.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSQLUnion.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <algorithm>
#include <memory>

namespace {

using sqlrun::TSqlRunTest;

class TQLMFromListPlanTest : public TSqlRunTest {
protected:
    TQLMFromListPlanTest() {
        const TVariant null;
        // Spokes: a FLOAT that is whole, one that is not and a NULL; a
        // CHAR(4).
        MakeTable("MEMORY", "S", {{"ID", ftInteger}, {"F", ftFloat}, {"C", ftFixedChar, 4}},
                  {{2, 2.0, "b"}, {0, 0.0, "a"}, {1, 1.5, "c"}, {3, null, null}});
        // The hub: keys repeated out of order, a NULL, texts that no spoke
        // has. HI holds the same rows under an index on K that is not unique.
        const std::vector<std::vector<TVariant>> hub = {
            {10, 2, "b"}, {11, 0, "a"},  {12, 2, "b"}, {13, null, null},
            {14, 1, "c"}, {15, 2, "bb"}, {16, 0, "a"}, {17, 2, "b"}};
        const std::vector<sqlrun::TColumn> hubColumns = {
            {"ID", ftInteger}, {"K", ftInteger}, {"KV", ftString, 6}};
        MakeTable("MEMORY", "H", hubColumns, hub);
        MakeTable("MEMORY", "HI", hubColumns, hub);
        EXPECT_EQ(Exec("CREATE INDEX HIK ON HI (K)"), "0");
        MakeTable("MEMORY", "E", {{"ID", ftInteger}, {"K", ftInteger}}, {{30, 2}, {31, 5}});
    }

    // The statement's operator tree built and run as the statement runs it:
    // whether its FROM list was found through the plan, and how many
    // conditions the plan tested on the way.
    struct TPlanRun {
        bool planned = false;
        int64_t conditionTests = 0;
    };
    static TPlanRun RunPlan(const std::string& sql) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("MEMORY");
        TQLMLexer lexer(sql, nullptr);
        lexer.NextCommand();
        TQLMSQLUnion statement(lexer, &query);
        statement.Parse();
        const std::unique_ptr<TQLMAO> tree = statement.BuildOperatorTree(&query);
        tree->BeginRead();
        tree->Execute(true);
        tree->EndRead();
        const auto* join = dynamic_cast<const TQLMAOJoin*>(tree.get());
        if (join == nullptr)
            return {};
        return {join->FromListPlanned(), join->FromListConditionTests()};
    }
    static bool Planned(const std::string& sql) { return RunPlan(sql).planned; }

    void ExpectWrittenRows(const std::string& sql, bool planned) {
        const std::string rows = Rows(sql);
        std::string written;
        {
            const QLMShortcuts::TScope off(false);
            written = Rows(sql);
        }
        EXPECT_EQ(rows, written) << sql;
        EXPECT_FALSE(rows.empty() || rows.find('#') != std::string::npos) << sql << ": " << rows;
        if (QLMShortcuts::AllOn()) {
            EXPECT_EQ(Planned(sql), planned) << sql;
        }
    }
};

TEST_F(TQLMFromListPlanTest, ShapesNoKeyDecidesGiveTheWrittenRows) {
    const struct {
        const char* sql;
        bool planned;
    } cases[] = {
        // FLOAT = INTEGER, the hub searched with the spokes' floats and the
        // spokes with the hub's integers.
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE S1.F = H.K AND S2.ID = H.K", true},
        {"SELECT H.ID, E.ID, S1.ID FROM H, E, S S1 WHERE S1.F = H.K", true},
        // CHAR = VARCHAR, the spokes searched with the hub's texts and the
        // hub with the spokes' CHARs.
        {"SELECT H.ID, E.ID, S1.ID FROM H, E, S S1 WHERE H.KV = S1.C", true},
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE S1.C = H.KV AND S2.ID = H.K", true},
        // A non-unique index on the hub's link column: the search lists the
        // rows of a key in the index's order; the hub last, then first.
        {"SELECT S1.ID, S2.ID, HI.ID FROM S S1, S S2, HI WHERE S1.ID = HI.K AND S2.ID = HI.K",
         true},
        {"SELECT S1.ID, HI.ID, E.ID FROM S S1, E, HI WHERE HI.K = S1.ID AND HI.ID > 11", true},
        {"SELECT HI.ID, S1.ID, E.ID FROM HI, S S1, E WHERE S1.ID = HI.K", true},
        {"SELECT S1.ID, HI.ID, H.ID FROM S S1, E, HI, H WHERE HI.K = S1.ID AND H.K = E.K", true},
        // Comparisons across spokes, with a sum and a difference.
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE S1.ID = H.K AND S1.ID <= S2.ID + 1",
         true},
        {"SELECT S1.ID, S2.ID, S3.ID, H.ID FROM S S1, S S2, S S3, H WHERE S1.ID = H.K AND "
         "S2.ID - 1 < S3.ID AND S3.ID * 2 > S1.ID",
         true},
        // Join items: LEFT JOIN in the list and first, an inner join, a
        // condition on the item's NULL side, a link to its NULL side.
        {"SELECT S1.ID, S2.ID, E.ID, H.ID FROM S S1, S S2 LEFT JOIN E ON S2.ID = E.K, H "
         "WHERE S1.ID = H.K AND S2.ID = H.K",
         true},
        {"SELECT S1.ID, E.ID, S2.ID, H.ID FROM S S1 LEFT JOIN E ON S1.ID = E.K, S S2, H "
         "WHERE E.ID IS NULL AND S2.ID = H.K",
         true},
        {"SELECT S1.ID, S2.ID, S3.ID, H.ID FROM S S1, S S2 JOIN S S3 ON S2.ID = S3.ID, H "
         "WHERE S1.ID = H.K AND S3.ID = H.K",
         true},
        {"SELECT S1.ID, E.ID, H.ID FROM S S1, S S2 LEFT JOIN E ON S2.ID = E.K, H "
         "WHERE E.K = H.K AND S1.ID = H.K",
         true},
        // Links that no key decides to an indexed table: the search lists
        // the rows of a value in the index's order, on either side of a
        // step; an index on another column only.
        {"SELECT S1.ID, HI.ID, E.ID FROM S S1, E, HI WHERE S1.F = HI.K", true},
        {"SELECT S1.ID, S2.ID, HI.ID FROM S S1, S S2, HI WHERE S1.F = HI.K AND S2.ID = HI.K", true},
        {"SELECT HI.ID, S1.ID, E.ID FROM HI, S S1, E WHERE S1.F = HI.K", true},
        {"SELECT S1.ID, S2.ID, HI.ID FROM S S1, S S2, HI WHERE S1.C = HI.KV AND S2.ID = HI.K",
         true},
        {"SELECT S1.ID, S2.ID, HI.ID FROM S S1, S S2, HI WHERE S1.C = HI.KV AND S2.F = HI.K", true},
        // Conditions across spokes that may fail for a row: a division, a
        // CAST, UPPER; and a chain of comparisons from spoke to spoke.
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE S1.ID = H.K AND S1.ID / (S2.ID + 1) > "
         "0",
         true},
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE S1.ID = H.K AND S2.ID = H.K AND "
         "CAST(S1.F AS INTEGER) = S2.ID",
         true},
        {"SELECT S1.ID, S2.ID, HI.ID FROM S S1, S S2, HI WHERE S1.ID = HI.K AND S2.ID = HI.K AND "
         "UPPER(S1.C) = UPPER(S2.C)",
         true},
        {"SELECT S1.ID, S2.ID, S3.ID, H.ID FROM S S1, S S2, S S3, S S4, H WHERE S1.ID = H.K AND "
         "S1.ID <= S2.ID + 1 AND S2.ID <= S3.ID + 1 AND S3.ID <= S4.ID + 1 AND S4.ID = H.K",
         true},
        // A FLOAT link to the indexed hub, then a division.
        {"SELECT S1.ID, S2.ID, HI.ID FROM S S1, HI, S S2 WHERE S1.F = HI.K AND "
         "S1.ID / (S2.ID + 1) >= 0 AND S2.ID = HI.K",
         true},
        // Left to the written joins: a condition with a subquery.
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE S1.ID = H.K AND S1.ID + S2.ID IN "
         "(SELECT E.K FROM E)",
         false},
    };
    for (const auto& [sql, planned] : cases)
        ExpectWrittenRows(sql, planned);
}

// A list whose lower condition can fail is left to the written joins before
// any of its tables runs: a join item that fails too must not fail first.
TEST_F(TQLMFromListPlanTest, ErrorsComeAsTheWrittenJoinsRaiseThem) {
    const std::string sql = "SELECT S1.ID FROM S S1, S S2, E LEFT JOIN H ON E.K = H.K AND "
                            "H.KV * 2 > 0 WHERE S1.ID / (S2.ID - S2.ID) > 0";
    std::string written;
    {
        const QLMShortcuts::TScope off(false);
        written = Rows(sql);
    }
    EXPECT_EQ(written, "#30128") << "division by zero, in the first step";
    EXPECT_EQ(Rows(sql), written);
}

// A condition of a lower step that may fail is tried on the rows its step
// meets, before a later table is read: the written joins' error, or none
// where no row it meets fails (the failing rows fall to an earlier link, or
// the step meets no row). Where rows fail with different errors the written
// joins tell which comes first: here P leads the first step, so the CAST of
// its first row fails before the division of its second.
TEST_F(TQLMFromListPlanTest, ConditionsThatMayFailGiveTheWrittenErrorOrRows) {
    MakeTable("MEMORY", "P", {{"ID", ftInteger}, {"K", ftInteger}, {"T", ftString, 4}},
              {{40, 3, "x"}, {41, 2, "5"}});
    MakeTable("MEMORY", "Z", {{"ID", ftInteger}, {"K", ftInteger}}, {});
    const std::pair<const char*, const char*> cases[] = {
        // The table after the failing step has no rows.
        {"SELECT S1.ID, S2.ID, Z.ID FROM S S1, S S2, Z WHERE S1.ID / S2.ID > 0 AND S1.ID = Z.K",
         "#30128"},
        // A FLOAT link to the indexed hub before the failing step.
        {"SELECT S1.ID, S2.ID, HI.ID FROM S S1, HI, S S2 WHERE S1.F = HI.K AND S1.ID / S2.ID > 0",
         "#30128"},
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE S1.ID = H.K AND S2.ID = H.K AND "
         "S1.ID / S2.ID >= 0",
         "#30128"},
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, E, S S2, H WHERE S2.ID = E.K AND S1.ID / S2.ID > 0 "
         "AND S1.ID = H.K",
         "2|2|10; 2|2|12; 2|2|15; 2|2|17"},
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, E, S S2, H WHERE E.ID > 100 AND "
         "S1.ID / (S2.ID - S2.ID) > 0 AND S1.ID = H.K",
         ""},
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE S1.ID = H.K AND "
         "CAST(S1.C AS INTEGER) = S2.ID",
         "#30051"},
        // The later table fails too, after the lower step.
        {"SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE S1.ID = H.K AND "
         "CAST(S1.C AS INTEGER) = S2.ID AND H.ID / (H.ID - H.ID) > 0",
         "#30051"},
        {"SELECT S1.ID, P.ID, H.ID FROM S S1, P, E, H WHERE S1.ID = P.K AND "
         "S1.ID / (S1.ID - 2) + CAST(P.T AS INTEGER) > 0 AND S1.ID = H.K",
         "#30051"},
    };
    for (const auto& [sql, result] : cases) {
        std::string written;
        {
            const QLMShortcuts::TScope off(false);
            written = Rows(sql);
        }
        EXPECT_EQ(written, result) << sql;
        EXPECT_EQ(Rows(sql), written) << sql;
    }
}

// Chains of conditions from spoke to spoke: with every spoke linked to the
// hub by value (FLOAT = INTEGER, CHAR = VARCHAR), the hub written last,
// after two spokes or indexed; and with key links and a chain of divisions, which may
// fail for a row, one that never divides by zero where an earlier step's
// condition keeps the zero out (spokes S2 and S4 linked by conditions
// only), and one linking spokes two apart.
TEST_F(TQLMFromListPlanTest, ChainsBetweenSpokesGiveTheWrittenRows) {
    const std::string spokes = "S S1, S S2, S S3, S S4, S S5";
    const std::string valueLinks = "S1.F = H.K AND S2.C = H.KV AND S3.F = H.K AND S4.C = H.KV "
                                   "AND S5.F = H.K";
    const std::string keyLinks =
        "S1.ID = H.K AND S2.ID = H.K AND S3.ID = H.K AND S4.ID = H.K AND S5.ID = H.K";
    const std::string chain = " AND S1.ID <= S2.ID + 1 AND S2.ID <= S3.ID + 1 AND "
                              "S3.ID <= S4.ID + 1 AND S4.ID <= S5.ID + 1";
    // Each spoke's ID at most the one before's.
    const std::string divisions = " AND S2.ID / (S1.ID + 1) < 1 AND S3.ID / (S2.ID + 1) < 1 AND "
                                  "S4.ID / (S3.ID + 1) < 1 AND S5.ID / (S4.ID + 1) < 1";
    const std::string select = "SELECT S1.ID, S3.ID, S5.ID, H.ID FROM ";
    std::string indexedLinks = valueLinks;
    for (size_t at = 0; (at = indexedLinks.find("H.", at)) != std::string::npos; at += 3)
        indexedLinks.replace(at, 2, "HI.");
    const std::string cases[] = {
        select + spokes + ", H WHERE " + valueLinks + chain,
        select + "S S1, S S2, H, S S3, S S4, S S5 WHERE " + valueLinks + chain,
        "SELECT S1.ID, S3.ID, S5.ID, HI.ID FROM " + spokes + ", HI WHERE " + indexedLinks + chain,
        select + spokes + ", H WHERE " + valueLinks + divisions,
        select + spokes + ", H WHERE " + keyLinks + divisions,
        select + "S S1, S S2, H, S S3, S S4, S S5 WHERE " + keyLinks + divisions,
        select + spokes +
            ", H WHERE S1.ID = H.K AND S3.ID = H.K AND S5.ID = H.K AND "
            "S1.ID < S2.ID - 1 AND S3.ID / (S2.ID - 1) >= 0 AND "
            "S3.ID / (S4.ID + 1) < 9",
        select + spokes + ", H WHERE " + keyLinks +
            " AND S1.ID <= S3.ID + 1 AND S4.ID / (S2.ID + 1) < 1 AND S5.ID / (S3.ID + 1) < 1",
    };
    for (const std::string& sql : cases)
        ExpectWrittenRows(sql, true);
}

// An application's hub query: thirteen spokes, each linked to the hub
// written last by value (FLOAT = INTEGER and CHAR = VARCHAR in turn) and
// chained to the next. Joined along the value links first, the rows so far
// stay as few as the hub's and each condition is tested a few times per
// hub row; joined along the chain, as plain conditions, the rows so far
// grow about threefold a spoke, and so do the tests.
TEST_F(TQLMFromListPlanTest, ValueLinksKeepTheConditionTestsOfAHubQueryFew) {
    // Without the plan the written joins pair every spoke's rows: minutes.
    if (!QLMShortcuts::AllOn())
        GTEST_SKIP() << "counts the tests of the plan, which the shortcuts make";
    constexpr int kSpokes = 13;
    std::string tables;
    std::string links;
    std::string chain;
    for (int k = 1; k <= kSpokes; ++k) {
        const std::string spoke = "S" + std::to_string(k);
        tables += "S " + spoke + ", ";
        links += (k > 1 ? " AND " : "") + spoke + (k % 2 == 1 ? ".F = H.K" : ".C = H.KV");
        if (k < kSpokes)
            chain += " AND " + spoke + ".ID <= S" + std::to_string(k + 1) + ".ID + 1";
    }
    const std::string sql =
        "SELECT S1.ID, S13.ID, H.ID FROM " + tables + "H WHERE " + links + chain;
    const TPlanRun run = RunPlan(sql);
    EXPECT_TRUE(run.planned);
    EXPECT_LT(run.conditionTests, 5000);
    EXPECT_EQ(Rows(sql), "2|2|10; 0|0|11; 2|2|12; 0|0|16; 2|2|17");
}

// A division by zero in a chain of divisions: the written joins meet it at
// the step of the spoke whose row 1 makes the divisor 0, wherever that
// spoke sits in the chain, or not at all where no row so far reaches it.
TEST_F(TQLMFromListPlanTest, ADivisionByZeroInAChainIsTheWrittenJoinsError) {
    const std::string select = "SELECT S1.ID, S4.ID, H.ID FROM S S1, S S2, S S3, S S4, H WHERE "
                               "S1.ID = H.K AND S2.ID = H.K AND S3.ID = H.K AND S4.ID = H.K";
    const std::pair<std::string, const char*> cases[] = {
        {select + " AND S1.ID / (S2.ID + 1) >= 0 AND S2.ID / (S3.ID + 1) >= 0 AND "
                  "S3.ID / (S4.ID - 1) >= 0",
         "#30128"},
        {select + " AND S1.ID / (S2.ID - 1) >= 0 AND S2.ID / (S3.ID + 1) >= 0", "#30128"},
        // S1 has no row above 3: no row reaches the last step.
        {select + " AND S1.ID > S2.ID + 3 AND S2.ID / (S3.ID + 1) >= 0 AND "
                  "S3.ID / (S4.ID - 1) >= 0",
         ""},
        // A value link to the hub before the chain.
        {"SELECT S1.ID, S3.ID, H.ID FROM S S1, H, S S2, S S3 WHERE S1.F = H.K AND S2.ID = H.K "
         "AND S1.ID / (S2.ID + 1) >= 0 AND S2.ID / (S3.ID - 1) >= 0",
         "#30128"},
    };
    for (const auto& [sql, result] : cases) {
        std::string written;
        {
            const QLMShortcuts::TScope off(false);
            written = Rows(sql);
        }
        EXPECT_EQ(written, result) << sql;
        EXPECT_EQ(Rows(sql), written) << sql;
    }
}

// The written list joins H after the spokes, searching it per row when the
// spokes give fewer rows than H has, and reading it row by row otherwise:
// the spokes' rows are counted as far as H's rows, however many they are.
// Strictly rising spokes give four rows, rising ones more than H's eight.
TEST_F(TQLMFromListPlanTest, RowsSoFarCountedAsFarAsTheNextTableDecideTheOrder) {
    for (const char* rising : {" < ", " <= "}) {
        const std::string sql =
            std::string("SELECT S1.ID, S2.ID, S3.ID, H.ID FROM S S1, S S2, S S3, H WHERE S1.ID = "
                        "H.K AND S1.ID") +
            rising + "S2.ID AND S2.ID" + rising + "S3.ID";
        ExpectWrittenRows(sql, true);
    }
}

// A subquery's FROM list is planned as the statement's: aliases of a
// spoke, a FLOAT link to the indexed hub.
TEST_F(TQLMFromListPlanTest, FromListsInSubqueriesGiveTheWrittenRows) {
    const char* sql = "SELECT E.ID, (SELECT COUNT(*) FROM S S1, S S2, S S3, HI WHERE S1.F = HI.K "
                      "AND S2.ID = HI.K AND S3.ID = HI.K) FROM E WHERE E.K IN (SELECT HI.K FROM "
                      "S S1, S S2, HI WHERE S1.F = HI.K AND S2.ID = HI.K)";
    std::string written;
    {
        const QLMShortcuts::TScope off(false);
        written = Rows(sql);
    }
    EXPECT_EQ(written, "30|6");
    EXPECT_EQ(Rows(sql), written);
}

// A link of two types matches as the engine compares the two values: as
// the same equality does over all pairs of rows.
TEST_F(TQLMFromListPlanTest, LinksOfTwoTypesMatchAsTheEngineComparesThem) {
    const auto sorted = [this](const std::string& sql) {
        std::string rows = Rows(sql);
        std::vector<std::string> split;
        for (size_t at = 0; at < rows.size();) {
            const size_t end = std::min(rows.find("; ", at), rows.size());
            split.push_back(rows.substr(at, end - at));
            at = end + 2;
        }
        std::sort(split.begin(), split.end());
        return split;
    };
    for (const char* link : {"S1.F = H.K", "S1.C = H.KV"}) {
        const std::string list =
            std::string("SELECT S1.ID, S2.ID, H.ID FROM S S1, S S2, H WHERE ") + link +
            " AND S2.ID = H.K";
        const std::string pairs =
            std::string("SELECT S1.ID, S2.ID, H.ID FROM S S1 CROSS JOIN S S2 CROSS JOIN H WHERE ") +
            link + " AND S2.ID = H.K";
        EXPECT_EQ(sorted(list), sorted(pairs)) << link;
    }
}

// A FROM list's joins keep their column lookups while it is built: names
// found through the joins, the names the joins made unique, ambiguous names
// refused at the step that first meets them twice, aliases of one table.
TEST_F(TQLMFromListPlanTest, NamesResolveAsWithoutKeptLookups) {
    const char* const cases[] = {
        "SELECT S1.ID, S2.ID, S3.ID, H.ID FROM S S1, S S2, S S3, H WHERE S1.ID = H.K AND "
        "S2.ID = H.K AND S3.ID = H.K",
        // ID_1 and ID_12 are the names the first two joins give S2.ID and
        // S3.ID; F_1 is S2.F's.
        "SELECT S1.ID, H.ID FROM S S1, S S2, S S3, H WHERE ID_1 = H.K AND S1.ID = H.K AND "
        "ID_12 = ID_1",
        "SELECT S1.ID, H.ID FROM S S1, S S2, H WHERE F_1 = H.K AND S1.ID = H.K",
        "SELECT KV, E.ID FROM S S1, E, H WHERE S1.ID = H.K AND E.K = H.K",
        // ID is in S1 and E: the second step meets it twice.
        "SELECT S1.ID FROM S S1, E, H WHERE ID = H.K",
        "SELECT S1.ID FROM S S1, E, H WHERE H.K = ID",
        "SELECT S1.ID FROM S S1, E, H WHERE S1.ID = H.K AND KV = S1.C AND E.K = H.K",
        "SELECT S1.ID FROM S S1, S S2, H WHERE S1.ID = H.K AND S.ID = H.K",
    };
    for (const char* sql : cases) {
        const std::string kept = Rows(sql);
        const TShortcutOff off(QLMShortcuts::TShortcut::KeptLookups);
        EXPECT_EQ(kept, Rows(sql)) << sql;
    }
    EXPECT_EQ(Rows(cases[0]),
              "2|2|2|10; 0|0|0|11; 2|2|2|12; 1|1|1|14; 2|2|2|15; 0|0|0|16; 2|2|2|17");
    EXPECT_EQ(Rows(cases[4]), "#10404");
    EXPECT_EQ(Rows(cases[5]), "#10405");
}

// Seventy tables of three rows linked in the written order, each searched
// through a non-unique index, and one unlinked table of two rows: no table
// count is too large for the plan. Of the two rows of a key 0, one leads
// on and one to no row of the next table.
TEST_F(TQLMFromListPlanTest, FromListOfSeventyTablesIsPlanned) {
    constexpr int kTables = 70;
    std::string columns;
    std::string tables;
    std::string links;
    for (int k = 1; k <= kTables; ++k) {
        const std::string name = "G" + std::to_string(k);
        MakeTable("MEMORY", name, {{"ID", ftInteger}, {"NXT", ftInteger}},
                  {{1, 1}, {0, 5}, {0, 0}});
        EXPECT_EQ(Exec("CREATE INDEX " + name + "ID ON " + name + " (ID)"), "0");
        columns += (k > 1 ? ", " : "") + name + ".ID";
        tables += (k > 1 ? ", " : "") + name + (k == 35 ? ", E" : "");
        if (k > 1)
            links += (k > 2 ? " AND G" : "G") + std::to_string(k - 1) + ".NXT = " + name + ".ID";
    }
    ExpectWrittenRows("SELECT " + columns + ", E.ID FROM " + tables + " WHERE " + links, true);
}

// Plans over spokes of four rows, counting the conditions they test. The
// rows of a spoke are 0 .. 3; a chain condition compares spoke k - 1 with
// spoke k.
class TQLMFromListPlanTests : public ::testing::Test {
protected:
    static constexpr int32_t kRows = 4;

    // A condition of the tables a and b that counts its tests.
    TQLMFromListPlan::THolds Counted(int32_t a, int32_t b, bool (*holds)(int32_t, int32_t)) {
        return [this, a, b, holds](const int32_t* tuple) {
            ++tests_;
            return holds(tuple[a], tuple[b]);
        };
    }
    static TQLMNumberSet Pair(int32_t a, int32_t b) {
        TQLMNumberSet tables = TQLMNumberSet::Of(a);
        tables.Add(b);
        return tables;
    }

    TQLMFromListPlan plan_;
    int64_t tests_ = 0;
};

// Every spoke equal in value to the hub written last, and a chain that
// holds for most pairs of rows: joined along the equalities, the rows so
// far stay four, where joined along the chain they grew x3.25 a spoke.
TEST_F(TQLMFromListPlanTests, ValueLinksAreJoinedBeforeAChainOfConditions) {
    constexpr int32_t kSpokes = 8;
    for (int32_t k = 0; k < kSpokes; ++k) {
        plan_.AddTable(kRows, kRows,
                       k == 0 ? TQLMFromListPlan::ldByCount : TQLMFromListPlan::ldTableFollows);
        if (k > 0)
            plan_.AddCondition(Pair(k - 1, k), k,
                               Counted(k - 1, k, [](int32_t a, int32_t b) { return a <= b + 1; }));
    }
    const int32_t hub = plan_.AddTable(kRows, kRows);
    for (int32_t k = 0; k < kSpokes; ++k)
        plan_.AddCondition(Pair(k, hub), hub,
                           Counted(k, hub, [](int32_t a, int32_t b) { return a == b; }), true);
    std::vector<std::vector<int32_t>> rows;
    ASSERT_TRUE(plan_.OrderedRows({}, rows));
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    for (int32_t r = 0; r < kRows; ++r)
        EXPECT_EQ(rows[static_cast<size_t>(r)], std::vector<int32_t>(kSpokes + 1, r));
    EXPECT_LT(tests_, 2000);
}

// A chain of conditions that keeps many rows (a spoke's row at most the
// one before's) from a first spoke cut to rows 0 .. 2: the pairs of rows
// each new spoke's condition would meet, asked as its step is added (the
// rows of the spoke before that some chain reaches, with every row of the
// new one), are found from a few rows per spoke, where listing the chain's
// rows so far grew with the square of the spokes, and with the cube
// without the cut.
TEST_F(TQLMFromListPlanTests, PairsAStepMeetsAreFoundWithoutListingTheChain) {
    constexpr int32_t kSpokes = 24;
    plan_.AddTable(kRows, kRows);
    plan_.AddCondition(TQLMNumberSet::Of(0), 0,
                       Counted(0, 0, [](int32_t a, int32_t) { return a <= 2; }));
    for (int32_t k = 1; k < kSpokes; ++k) {
        plan_.AddTable(kRows, kRows, TQLMFromListPlan::ldTableFollows);
        const std::vector<std::vector<int32_t>> pairs = plan_.Projections(k + 1, Pair(k - 1, k));
        ASSERT_EQ(pairs.size(), static_cast<size_t>(3 * kRows)) << k;
        for (const std::vector<int32_t>& tuple : pairs) {
            ASSERT_LE(tuple[static_cast<size_t>(k - 1)], 2) << k;
            ASSERT_EQ(std::count(tuple.begin(), tuple.end(), -1), k - 1) << k;
        }
        plan_.AddCondition(Pair(k - 1, k), k,
                           Counted(k - 1, k, [](int32_t a, int32_t b) { return a >= b; }));
    }
    EXPECT_LT(tests_, 20000);
}

} // namespace
