/*
 * Tests that a table's constraint definitions are checked when records are posted and resolved
 * when the table is created. CreateCheckedTable builds table T with a primary key, a unique key, a
 * not-null column and a range check, each tied to an index or column by name. The insert cases
 * share one opened cursor, so the rows that pass pile up and later cases see them. Failures are
 * judged by searching the raised message for both the expected phrase and the numeric code.
 */
#include "dbengine/storage/TQLMBaseConstraintManager.h"

#include "QLMTableTestSupport.h"
#include "dbengine/storage/TQLMTableData.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using TEnv = TQLMTableTestEnvironment;

// T: ID primary key, U unique, N not null, R checked to lie in 10..20.
void CreateCheckedTable(TEnv& env) {
    TQLMConstraintDefs constraints;
    AddKeyConstraint(constraints, "PK_T", "PK", {"ID"}, true);
    AddKeyConstraint(constraints, "U_T", "ByU", {"U"}, false);
    constraints.AddNotNull()->Refs[2].Name = "N";
    TQLMConstraintDefCheck& range = *constraints.AddCheck();
    range.Name = "R_Range";
    range.Refs[2].Name = "R";
    range.MinValue.SetAsInteger(10);
    range.MaxValue.SetAsInteger(20);
    // The key constraints refer to indexes "PK" and "ByU" by name, so both must be created over ID
    // and U with the table; the last test shows that naming a missing index makes creation fail.
    env.CreateTable("T", {{"ID"}, {"U"}, {"N"}, {"R"}},
                    {{"PK", {"ID"}, true, true}, {"ByU", {"U"}, true}}, constraints);
}

TEST(TQLMBaseConstraintManager, EveryKindOfConstraintChecksTheNewRecord) {
    TEnv env;
    CreateCheckedTable(env);
    auto t = env.Open("T");
    // The seed row takes ID 1 and U 1, so the first case collides on the primary key and the third
    // on the unique key.
    Insert(*t, {{"ID", 1}, {"U", 1}, {"N", 1}, {"R", 15}});
    struct TCase {
        TQLMTestRow row;
        int32_t code;
        const char* message;
    };
    // Every passing row uses a new ID and U, and 10 and 20 pass as the inclusive bounds of the
    // range; a row with R left unset also passes the check.
    const std::vector<TCase> cases = {
        {{{"ID", 1}, {"U", 2}, {"N", 1}}, 30319, "Primary Key constraint 'PK_T' violated"},
        {{{"U", 2}, {"N", 1}},
         30330,
         "Constraint 'PK_T' violated. Value in field 'ID' cannot be null"},
        {{{"ID", 2}, {"U", 1}, {"N", 1}}, 30320, "Constraint unique 'U_T' violated"},
        {{{"ID", 2}, {"U", 2}}, 30026, "Constraint '$C_NotNull$T$N' violated. Value in field 'N'"},
        {{{"ID", 2}, {"U", 2}, {"N", 1}, {"R", 9}},
         30029,
         "Value in field 'R' cannot be lower then '10'"},
        {{{"ID", 2}, {"U", 2}, {"N", 1}, {"R", 21}},
         30030,
         "Value in field 'R' cannot be greater then '20'"},
        {{{"ID", 2}, {"U", 2}, {"N", 1}, {"R", 10}}, 0, ""},
        {{{"ID", 3}, {"U", 3}, {"N", 1}, {"R", 20}}, 0, ""},
        {{{"ID", 4}, {"U", 4}, {"N", 1}}, 0, ""},
    };
    for (const TCase& c : cases) {
        // The code == 0 branch expects an empty string, so MessageOf yields "" when the insert
        // raises nothing.
        const std::string message = MessageOf([&] { Insert(*t, c.row); });
        if (c.code == 0) {
            EXPECT_EQ(message, "");
        } else {
            // Both checks are substring searches, so other text around the phrase and the code
            // does not matter.
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_NE(message.find(std::to_string(c.code)), std::string::npos) << message;
        }
    }
    // Four rows: the seed plus the three passing cases, so no rejected insert left a record
    // behind.
    EXPECT_EQ(env.Table("T").GetPhysicalRecordCount(), 4);
}

TEST(TQLMBaseConstraintManager, AnUpdateKeepingItsKeyIsNoDuplicate) {
    TEnv env;
    CreateCheckedTable(env);
    auto t = env.Open("T");
    Insert(*t, {{"ID", 1}, {"U", 1}, {"N", 1}});
    Insert(*t, {{"ID", 2}, {"U", 2}, {"N", 1}});
    ASSERT_EQ(t->GetRecord(grmCurrent), grrOK);
    // Copying the freshly read record into OldRecordBuffer gives the post the values from before
    // the edit, so it can tell whether the key changed.
    std::memcpy(t->OldRecordBuffer, t->RecordBuffer, static_cast<size_t>(t->RecordBufferSize));
    Put(*t, "N", 5);
    // Only N changed and ID is still 2, so the record must not count as a duplicate of itself.
    t->PostRecord(false);
    Put(*t, "ID", 1);
    // ID 1 belongs to the first row, so this post is rejected.
    EXPECT_EQ(CodeOf([&] { t->PostRecord(false); }), 30319);
    // Without the values before the edit, the stored record stands in.
    TQLMTableData& table = env.Table("T");
    // With ID back at 2 and no old buffer passed, the check must succeed; an exception here fails
    // the test.
    Put(*t, "ID", 2);
    table.CheckConstraints(*t, t->Session, false, t->CurrentRecordID, false, nullptr,
                           t->RecordBuffer);
}

TEST(TQLMBaseConstraintManager, ResolvingNamesUnknownColumnsAndIndexes) {
    struct TCase {
        std::function<void(TQLMConstraintDefs&)> add;
        int32_t code;
    };
    // Each case adds one definition that names an index or column missing from a table that has
    // only column A and index ByA. A primary and a unique key with the same fault expect different
    // codes, and the last case names the index ByA where a column is expected.
    const std::vector<TCase> cases = {
        {[](TQLMConstraintDefs& c) { AddKeyConstraint(c, "K", "Nope", {"A"}, true); }, 30325},
        {[](TQLMConstraintDefs& c) { AddKeyConstraint(c, "K", "ByA", {"Nope"}, true); }, 30331},
        {[](TQLMConstraintDefs& c) { AddKeyConstraint(c, "K", "Nope", {"A"}, false); }, 30326},
        {[](TQLMConstraintDefs& c) { AddKeyConstraint(c, "K", "ByA", {"Nope"}, false); }, 30332},
        {[](TQLMConstraintDefs& c) { c.AddNotNull()->Refs[2].Name = "Nope"; }, 30027},
        {[](TQLMConstraintDefs& c) { c.AddCheck()->Refs[2].Name = "Nope"; }, 30027},
        {[](TQLMConstraintDefs& c) { c.AddPrimary()->Refs[2].Name = "ByA"; }, 30038},
    };
    for (const TCase& c : cases) {
        // Each case gets a fresh environment and definition list, so the earlier table T does not
        // exist when the next case creates it.
        TEnv env;
        TQLMConstraintDefs constraints;
        c.add(constraints);
        EXPECT_EQ(CodeOf([&] {
                      env.CreateTable("T", {{"A"}}, {{"ByA", {"A"}, true}}, constraints);
                  }),
                  c.code);
    }
}

} // namespace
