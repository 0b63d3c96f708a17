/*
 * Tests the set operator that joins two inputs by UNION, INTERSECT or EXCEPT, with or without
 * dropping duplicates. It pairs columns by position, by shared name or by a given list. The
 * fixture makes L with 1, 2, NULL and R with 2, 3, NULL. Select gives each input its own
 * projection, so All runs the union with an empty item list.
 */
#include "dbengine/sql/TQLMAOUnion.h"

#include "dbengine/sql/TQLMAOSQLTopRowCount.h"
#include "tests/dbengine/sql/TQLMAOTestSupport.h"

#include <algorithm>

using namespace aotest;

namespace {

using TRows = std::vector<std::string>;

class TQLMAOUnionTest : public TAOTest {
protected:
    TQLMAOUnionTest() {
        const TVariant null;
        MakeIntTable("L", {"N"}, {{1}, {2}, {null}});
        MakeIntTable("R", {"N"}, {{2}, {3}, {null}});
    }

    // A select of the listed columns of the table.
    static std::unique_ptr<TQLMAO> Select(const std::string& table,
                                          const std::vector<std::string>& columns) {
        std::unique_ptr<TQLMAO> op = Scan(table);
        op->SetProjection(Items(columns), static_cast<int32_t>(columns.size()) - 1, false);
        return op;
    }

    static TRows All(TQLMAO& op) { return Run(op, {}); }
};

TEST_F(TQLMAOUnionTest, SetOperationsWithAndWithoutAll) {
    struct TCase {
        TQLMAOUnion::TOperation operation;
        bool distinct;
        TRows rows;
    };
    // NULL matches NULL here: UNION without ALL keeps one "-", INTERSECT keeps "-" and 2, and
    // EXCEPT drops L's NULL and 2, which leaves 1; UNION ALL lists L's rows and then R's.
    const std::vector<TCase> cases = {
        {TQLMAOUnion::uoUnion, true, {"-", "1", "2", "3"}},
        {TQLMAOUnion::uoUnion, false, {"1", "2", "-", "2", "3", "-"}},
        {TQLMAOUnion::uoIntersect, true, {"-", "2"}},
        {TQLMAOUnion::uoExcept, true, {"1"}},
        {TQLMAOUnion::uoExcept, false, {"1"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation) * 10 + c.distinct);
        // The fourth argument, false here, pairs columns by position; the fifth decides whether
        // duplicates are dropped.
        TQLMAOUnion op(Select("L", {"N"}), Select("R", {"N"}), c.operation, false, c.distinct,
                       nullptr);
        TRows rows = All(op);
        // Only union results are compared in the order the operator gives them.
        if (c.operation != TQLMAOUnion::uoUnion)
            std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(TQLMAOUnionTest, IntersectWhoseLeftInputIsNoTableScansTheRightInput) {
    MakeIntTable("M", {"N", "K"}, {{3, 1}, {2, 1}, {2, 2}});
    // Any operator that is not a plain table.
    auto left = std::make_unique<TQLMAOSQLTopRowCount>(Scan("L"));
    left->SetProjection(Items({"N"}), 0, false);
    TQLMAOUnion op(std::move(left), Select("M", {"N"}), TQLMAOUnion::uoIntersect, false, false,
                   nullptr);
    // Both rows of M with N = 2 are kept, since the right input is scanned and each of its rows is
    // tested against the left.
    EXPECT_EQ(All(op), (TRows{"2", "2"}));
}

TEST_F(TQLMAOUnionTest, CorrespondingPairsColumnsByName) {
    MakeIntTable("P", {"A", "B"}, {{1, 10}, {2, 20}});
    MakeIntTable("Q", {"B", "C"}, {{20, 7}, {30, 8}});
    TQLMAOUnion byName(Select("P", {"A", "B"}), Select("Q", {"B", "C"}), TQLMAOUnion::uoUnion, true,
                       false, nullptr);
    // Only B is shared, so UNION ALL of P's B values 10, 20 and Q's 20, 30 gives all four.
    EXPECT_EQ(All(byName), (TRows{"10", "20", "20", "30"}));

    const TQLMFields by = Items({"B"});
    TQLMAOUnion byList(Select("P", {"A", "B"}), Select("Q", {"B", "C"}), TQLMAOUnion::uoExcept,
                       false, true, &by);
    // EXCEPT over the listed column B removes 20 and leaves 10.
    EXPECT_EQ(All(byList), (TRows{"10"}));

    const TQLMFields empty;
    // An empty column list raises 10337, and inputs with no column name in common raise 10339;
    // both fail at construction.
    EXPECT_EQ(CodeOf([&] {
                  TQLMAOUnion op(Select("P", {"A"}), Select("Q", {"B"}), TQLMAOUnion::uoUnion, true,
                                 true, &empty);
              }),
              10337);
    EXPECT_EQ(CodeOf([&] {
                  TQLMAOUnion op(Select("P", {"A"}), Select("Q", {"C"}), TQLMAOUnion::uoUnion, true,
                                 true, nullptr);
              }),
              10339);
}

} // namespace

namespace {

TEST_F(TQLMAOUnionTest, ProbeWithAColumnItDoesNotShow) {
    MakeIntTable("RK", {"N", "K"}, {{2, 1}, {1, 0}, {3, 1}});
    // The probe's condition reads K, so its sorted copy holds K too.
    auto probe = Select("RK", {"N"});
    probe->SetCondition(Condition("K > 0"));
    TQLMAOUnion op(Select("L", {"N"}), std::move(probe), TQLMAOUnion::uoExcept, false, true,
                   nullptr);
    TRows rows = All(op);
    std::sort(rows.begin(), rows.end());
    // The RK rows with K > 0 have N 2 and 3, so EXCEPT leaves L's 1 and NULL.
    EXPECT_EQ(rows, (TRows{"-", "1"}));
}

} // namespace
