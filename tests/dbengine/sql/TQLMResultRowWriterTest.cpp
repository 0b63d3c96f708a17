// Rows appended to a result table read back as the table's own dataset
// would have written them, whichever way the writer takes.

#include "dbengine/sql/TQLMResultRowWriter.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/TQLMVariant.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using sqlrun::TColumn;
using TValue = std::function<void(TQLMVariant&)>; // empty: NULL

TValue Int(int32_t v) {
    return [v](TQLMVariant& value) { value.SetAsInteger(v); };
}
TValue Big(int64_t v) {
    return [v](TQLMVariant& value) { value.SetAsLargeInt(v); };
}
TValue Word(uint16_t v) {
    return [v](TQLMVariant& value) { value.SetAsWord(v); };
}
TValue Text(const std::string& v) {
    return [v](TQLMVariant& value) { value.SetAsString(v); };
}
TValue Real(double v) {
    return [v](TQLMVariant& value) { value.SetAsDouble(v); };
}

class TQLMResultRowWriterTest : public sqlrun::TSqlRunTest {
protected:
    TQLMTable& ResultTable(const std::string& name, const std::vector<TColumn>& columns) {
        TQLMTable& table = Table("TEMP", name);
        table.SetTemporary(true);
        for (const TColumn& column : columns)
            table.FieldDefs().Add(column.name, column.type, column.size);
        table.CreateTable();
        table.Open();
        return table;
    }

    static void Fill(TQLMVariant& value, const TValue& source) {
        value.Clear(0);
        if (source)
            source(value);
    }

    // The rows through the writer, or the error it raised.
    static std::string Written(TQLMTable& table, const std::vector<std::vector<TValue>>& rows) {
        try {
            TQLMResultRowWriter writer(table, table.FieldCount());
            for (const auto& row : rows) {
                for (size_t i = 0; i < row.size(); ++i)
                    Fill(writer.Value(static_cast<int32_t>(i)), row[i]);
                writer.Append();
            }
        } catch (const Exception& e) {
            table.Cancel();
            return "error: " + e.Message();
        }
        return RowsOf(table);
    }

    // The rows through the dataset's Insert and Post, or its error.
    static std::string Posted(TQLMTable& table, const std::vector<std::vector<TValue>>& rows) {
        try {
            TQLMVariant value;
            for (const auto& row : rows) {
                table.Insert();
                for (size_t i = 0; i < row.size(); ++i) {
                    Fill(value, row[i]);
                    table.SetFieldValue(value, static_cast<int32_t>(i), true);
                }
                table.Post();
            }
        } catch (const Exception& e) {
            table.Cancel();
            return "error: " + e.Message();
        }
        return RowsOf(table);
    }
};

TEST_F(TQLMResultRowWriterTest, RowsReadBackAsTheDataSetWritesThem) {
    const std::vector<TColumn> plain = {{"ID", ftInteger},
                                        {"BIG", ftLargeint},
                                        {"W", ftWord},
                                        {"NAME", ftString, 5},
                                        {"F", ftFloat}};
    const std::vector<TColumn> dated = {{"ID", ftInteger}, {"D", ftDate}};
    struct TCase {
        const char* what;
        const std::vector<TColumn>& columns;
        std::vector<std::vector<TValue>> rows;
    };
    const TCase cases[] = {
        {"values of the fields' own types",
         plain,
         {{Int(1), Big(-9000000000LL), Word(65535), Text("Anna"), Real(-0.5)},
          {Int(-2), Big(0), Word(0), Text(""), Real(1e300)}}},
        {"nulls among them", plain, {{Int(3), {}, {}, Text("x"), {}}, {{}, {}, {}, {}, {}}}},
        {"text longer than its field", plain, {{Int(4), Big(1), Word(1), Text("Bertram"), {}}}},
        // Other types go through the dataset's conversions, row by row.
        {"values of other types",
         plain,
         {{Big(5), Int(7), Int(8), Int(42), Int(3)},
          {Int(6), Big(1), Word(2), Text("ok"), Real(2.25)},
          {Text("7"), Text("8"), Real(9.0), Real(1.5), Text("2.5")}}},
        {"a value that does not convert", plain, {{Int(1), {}, {}, {}, {}}, {Text("abc")}}},
        {"a field of another type",
         dated,
         {{Int(1), [](TQLMVariant& value) { value.SetAsNativeDate(738000); }}, {Int(2), {}}}},
    };
    int n = 0;
    for (const TCase& c : cases) {
        ++n;
        TQLMTable& viaWriter = ResultTable("W" + std::to_string(n), c.columns);
        TQLMTable& viaDataSet = ResultTable("D" + std::to_string(n), c.columns);
        const std::string expected = Posted(viaDataSet, c.rows);
        EXPECT_EQ(Written(viaWriter, c.rows), expected) << c.what;
    }
}

// Record events of the database see the result rows as before, and can
// still refuse them.
TEST_F(TQLMResultRowWriterTest, RowsReachTheDatabasesRecordEvents) {
    std::vector<std::string> seen;
    bool refuse = false;
    temp->BeforeInsertRecord = [&](TQLMDataSet*, const std::string&,
                                   const TQLMArrayOfTQLMVariant& values, bool& abort) {
        seen.push_back(values.empty() || !values[0] ? "?" : values[0]->GetAsString());
        abort = refuse;
    };
    TQLMTable& table = ResultTable("E", {{"ID", ftInteger}});
    EXPECT_EQ(Written(table, {{Int(1)}, {Int(2)}}), "1; 2");
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
    refuse = true;
    EXPECT_EQ(Written(table, {{Int(3)}}), "error: T1: Insert record is blocked by database event");
}

} // namespace
