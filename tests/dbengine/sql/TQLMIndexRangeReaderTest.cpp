// A walk of an index range that is offered its rows as the bytes the
// table's cursor reads: every row of the range comes once, in key order,
// whichever rows are taken so, and the table moves on from where it stands.

#include "dbengine/sql/TQLMIndexRangeReader.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class TQLMIndexRangeReaderTest : public sqlrun::TSqlRunTest {
protected:
    static TQLMKeyBound Bound(uint8_t op, int32_t value) {
        auto variant = std::make_shared<TQLMVariant>();
        variant->SetAsInteger(value);
        return {"ID", op, std::move(variant), nullptr};
    }
};

// The rows, as "ID" with "b" for one taken as bytes and "t" for one visited
// on the table; the offered rows are refused from the `refuseAt`th on (-1:
// none). A table whose moves are watched is moved to each row.
TEST_F(TQLMIndexRangeReaderTest, RowsRefusedAsBytesAreVisitedOnTheTableFromThereOn) {
    std::vector<std::vector<TVariant>> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back({(i * 7) % 30, i});
    MakeTable("DISK", "W", {{"ID", ftInteger}, {"V", ftInteger}}, rows, true);
    TQLMTable& table = Table("DISK", "W");
    table.SetIndexName("PK");
    table.Open();
    const std::vector<TQLMKeyBound> bounds = {Bound(eoGreater, 4), Bound(eoLess, 9)};
    const struct {
        int refuseAt;
        bool watched; // the table's moves are watched: it is moved to each row
        const char* rows;
    } cases[] = {
        {-1, false, "5b 6b 7b 8b"}, {0, false, "5t 6t 7t 8t"}, {2, false, "5b 6b 7t 8t"},
        {3, false, "5b 6b 7b 8t"},  {-1, true, "5t 6t 7t 8t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuseAt);
        std::string seen;
        int offered = 0;
        TQLMVariant id;
        table.AfterScroll = c.watched ? [](TDataSet*) {} : TDataSetNotifyEvent();
        const auto note = [&](const std::string& way) {
            seen += (seen.empty() ? "" : " ") + id.GetAsString() + way;
        };
        ASSERT_TRUE(TQLMIndexRangeReader::VisitInTableOrder(
            table, bounds,
            [&] {
                table.GetFieldValue(id, 0, true, true);
                note("t");
            },
            {},
            [&](const uint8_t* row) {
                if (offered++ >= c.refuseAt && c.refuseAt >= 0)
                    return false;
                table.Handle()->ReadStoredValue(id, 0, row, true);
                note("b");
                return true;
            }));
        EXPECT_EQ(seen, c.rows);
        if (c.refuseAt < 0 && !c.watched) {
            // Left where the walk started, on the key the strict bound
            // leaves out, the table moves on from there.
            EXPECT_EQ(table.FieldByName("ID").AsInteger(), 4);
            table.Next();
            EXPECT_EQ(table.FieldByName("ID").AsInteger(), 5);
        }
    }
    table.Close();
}

} // namespace
