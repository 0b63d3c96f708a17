// A statement refused memory part way may keep the rows it changed before
// (statements are not atomic), but the open table it leaves goes on working:
// every index finds the rows a scan finds and keeps its shape, and the next
// INSERT, UPDATE and DELETE run.

#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMTableData.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"
#include "tests/platform/os/support/TPowerLossPlan.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using sqlrun::TColumn;

// Limits as fractions of the bytes the statement needs: each fails it at
// another point on its way. Some faults lie in bands a few steps wide (a
// B-tree split refused between its pages and its parent's entry), which a
// coarser sweep steps over. A disk run makes and fills a file a step, so
// its sweep is coarser.
constexpr int kLimitSteps = 96;
constexpr int kDiskLimitSteps = 8;

// "$" stands for the table, which has an index PK on ID and BY$ on S;
// SRC$ holds other rows of the same columns, with longer texts.
struct TStatement {
    const char* name;
    const char* sql;
    // A statement whose faults lie in narrow bands of limits is run under more.
    int limitSteps = kLimitSteps;
    // The test suite runs every share-th limit of a slow sweep, counted down
    // from the highest; the full drill (SKYROW_FULL_DRILL=1, as
    // scripts/kill-sweeps runs it) runs every one.
    int share = 1;
};

std::vector<int> StepsToRun(const TStatement& statement) {
    const int share = TPowerLossPlan::Full() ? 1 : statement.share;
    std::vector<int> steps;
    for (int step = statement.limitSteps - 1; step >= 0; step -= share)
        steps.insert(steps.begin(), step);
    return steps;
}

const TStatement kSweptStatements[] = {
    {"InsertValues", "INSERT INTO $ VALUES (5000, 1, 'xyz')"},
    {"UpdateLonger", "UPDATE $ SET s = s || 'x'"},
    {"UpdateSame", "UPDATE $ SET s = 'same'"},
    {"DeleteSome", "DELETE FROM $ WHERE id > 20"},
    {"DeleteAll", "DELETE FROM $"},
    {"CreateIndex", "CREATE INDEX BYV$ ON $ (V)"},
    {"CreateUniqueIndex", "CREATE UNIQUE INDEX BYI$ ON $ (ID, V)"},
};
// Those of them a disk table goes on working after, refused anywhere.
const TStatement kDiskSweptStatements[] = {
    {"CreateIndex", "CREATE INDEX BYV$ ON $ (V)", kDiskLimitSteps},
    {"CreateUniqueIndex", "CREATE UNIQUE INDEX BYI$ ON $ (ID, V)", kDiskLimitSteps},
    // Refused as its transaction starts, after its table locks. A run takes
    // seconds: the test suite runs a quarter of them, among them the limit
    // at which a start refused part way kept a table lock.
    {"UpdateLonger", "UPDATE $ SET s = s || 'x'", 48, 4},
};
const TStatement kStartedStatements[] = {
    {"InsertSelect", "INSERT INTO $ SELECT * FROM SRC$"},
    {"InsertValues", "INSERT INTO $ VALUES (5000, 1, 'xyz')"},
    {"DeleteSome", "DELETE FROM $ WHERE id > 20"},
    {"DeleteAll", "DELETE FROM $"},
};

std::string ForTable(std::string sql, const std::string& table) {
    for (size_t at; (at = sql.find('$')) != std::string::npos;)
        sql.replace(at, 1, table);
    return sql;
}

bool IsRowCount(const std::string& result) {
    return result.find_first_not_of("0123456789") == std::string::npos;
}

// A statement's outcome under a limit: its rows, or no memory (30014 from a
// block that could not grow), which the table's open reports as 10303 when
// it is refused there.
bool IsRunOrRefused(const std::string& result) {
    return IsRowCount(result) || result == "#30004" || result == "#30014" || result == "#30015" ||
           result == "#10303";
}

class TQLMStatementWithoutMemoryTest
    : public sqlrun::TSqlRunTest,
      public testing::WithParamInterface<std::tuple<const char*, TStatement>> {
protected:
    const std::string db = std::get<0>(GetParam());
    const std::string statement = std::get<1>(GetParam()).sql;
    const int limitSteps = std::get<1>(GetParam()).limitSteps;
    const std::vector<int> steps = StepsToRun(std::get<1>(GetParam()));

    // Fresh tables for one run; the name of the one the statement changes.
    std::string MakeTables() {
        const std::string name = "T" + std::to_string(++tablesMade_);
        std::vector<std::vector<TVariant>> source, rows;
        for (int i = 0; i < 100; ++i)
            source.push_back({i + 1000, i % 7,
                              std::string(50, static_cast<char>('a' + i % 26)) +
                                  std::to_string((i * 7919) % 1000)});
        for (int i = 0; i < 40; ++i)
            rows.push_back({i, i % 5, "r" + std::to_string((i * 7919) % 1000)});
        const std::vector<TColumn> columns = {
            {"ID", ftInteger}, {"V", ftInteger}, {"S", ftString, 200}};
        MakeTable(db, "SRC" + name, columns, source);
        MakeTable(db, name, columns, rows, true);
        EXPECT_EQ(Exec("CREATE INDEX BY" + name + " ON " + name + " (S)", db), "0");
        return name;
    }

    // The statement's result on fresh tables with a byte limit `extra`
    // bytes above what the engine holds before it.
    std::string RunLimited(const std::string& table, int32_t extra) {
        MemoryManager().SetByteLimit(static_cast<int32_t>(MemoryManager().AllocatedBytes()) +
                                     extra);
        const std::string result = Exec(ForTable(statement, table), db);
        MemoryManager().SetByteLimit(0);
        return result;
    }

    // About the fewest bytes above those held that the statement runs in.
    int32_t BytesNeeded() {
        const auto runs = [&](int32_t extra) {
            return IsRowCount(RunLimited(MakeTables(), extra));
        };
        int32_t low = 0;
        int32_t high = 4096;
        while (!runs(high)) {
            low = high;
            high *= 2;
        }
        while (high - low > high / 64) {
            const int32_t middle = low + (high - low) / 2;
            (runs(middle) ? high : low) = middle;
        }
        return high;
    }

    // The statement under the limit, then what must work after it.
    void RunAndGoOn(int32_t extra) {
        SCOPED_TRACE("limit +" + std::to_string(extra));
        const std::string t = MakeTables();
        const std::string result = RunLimited(t, extra);
        EXPECT_TRUE(IsRunOrRefused(result)) << result;
        EXPECT_EQ(Problems(t), "");
        EXPECT_EQ(Exec(ForTable("INSERT INTO $ SELECT id + 6000, v, s FROM SRC$", t), db), "100");
        EXPECT_EQ(Exec(ForTable("UPDATE $ SET s = s || 'y', v = v + 1 WHERE id >= 6000", t), db),
                  "100");
        EXPECT_EQ(Exec(ForTable("DELETE FROM $ WHERE id >= 6000", t), db), "100");
        EXPECT_EQ(Problems(t), "");
    }

    // What is wrong with the table: every index must keep its shape and
    // find the rows a scan finds.
    std::string Problems(const std::string& name) {
        TQLMTable& table = Table(db, name);
        std::string problems;
        try {
            table.Open();
            const std::vector<std::string> scanned = Column(table, "ID");
            const std::multiset<std::string> rows(scanned.begin(), scanned.end());
            CheckShapes(dynamic_cast<TQLMLocalCursor&>(*table.Handle()));
            table.Close();
            for (int32_t i = 0; i < table.IndexDefs().Count(); ++i) {
                const std::string index = table.IndexDefs()[i].Name;
                table.SetIndexName(index);
                table.Open();
                const std::vector<std::string> found = Column(table, "ID");
                if (std::multiset<std::string>(found.begin(), found.end()) != rows)
                    problems += " index " + index + " finds " + std::to_string(found.size()) +
                                " of " + std::to_string(rows.size()) + " rows";
                table.Close();
            }
        } catch (const std::exception& e) {
            problems += std::string(" ") + e.what();
        }
        table.Close();
        return problems;
    }

    static void CheckShapes(TQLMLocalCursor& cursor) {
        TQLMTableData& data = *cursor.TableData();
        TQLMBaseIndexManager& indexes = *data.IndexManager();
        const int32_t session = data.TakeSession(cursor);
        for (int32_t i = 0; i < indexes.IndexDefs().GetCount(); ++i) {
            TQLMIndex& index = indexes.GetIndex(indexes.IndexDefs().GetIndexDef(i)->ObjectID);
            if (auto* tree = dynamic_cast<TQLMBTreeIndex*>(&index))
                tree->CheckInvariants(session);
        }
    }

private:
    int tablesMade_ = 0;
};

TEST_P(TQLMStatementWithoutMemoryTest, LeavesTheTableWorking) {
    const int32_t needed = BytesNeeded();
    for (const int step : steps)
        RunAndGoOn(std::max(16, needed * step / limitSteps));
}

class TQLMStatementRefusedAtItsStartTest : public TQLMStatementWithoutMemoryTest {};

// Limits so low that the statement is refused where it starts, at the open
// of its tables.
TEST_P(TQLMStatementRefusedAtItsStartTest, LeavesTheTableWorking) {
    for (const int32_t extra : {16, 64, 256})
        RunAndGoOn(extra);
}

std::string CaseName(const testing::TestParamInfo<std::tuple<const char*, TStatement>>& info) {
    return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Statements, TQLMStatementWithoutMemoryTest,
                         testing::Combine(testing::Values("MEMORY"),
                                          testing::ValuesIn(kSweptStatements)),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(DiskStatements, TQLMStatementWithoutMemoryTest,
                         testing::Combine(testing::Values("DISK"),
                                          testing::ValuesIn(kDiskSweptStatements)),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(Statements, TQLMStatementRefusedAtItsStartTest,
                         testing::Combine(testing::Values("DISK", "MEMORY"),
                                          testing::ValuesIn(kStartedStatements)),
                         CaseName);

} // namespace
