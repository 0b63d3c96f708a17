// Rows appended to a result table read back as the table's own dataset
// would have written them, whichever way the writer takes.

#include "dbengine/sql/TQLMResultRowWriter.h"

#include "dbengine/access/TQLMAdvFieldDef.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMStoredBlob.h"
#include "dbengine/base/TQLMVariant.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <functional>
#include <memory>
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

    // Appends the source's first row's column 0 as the writer takes it:
    // from the stored row where it reads those, else through the source.
    static void AppendFirstRow(TQLMResultRowWriter& writer, TQLMTable& source) {
        source.First();
        writer.TakeStoredColumn(0, &source, 0);
        if (!writer.ReadStoredRows() || !writer.FromStoredRow(0))
            source.GetFieldValue(writer.Value(0), 0, true, true);
        writer.Append();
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

// Dates, times, date-times and logicals are written as the dataset's
// conversions write them, also where those give other bytes than the
// value's own (a date marked as none, a time past midnight, a logical
// stored as 1): the same bytes as through the dataset.
TEST_F(TQLMResultRowWriterTest, ConvertedValuesGetTheDataSetsBytes) {
    const auto typed = [](int type, auto stored) {
        return [type, stored](TQLMVariant& value) { value.SetTypedValue(&stored, type); };
    };
    const std::vector<TColumn> columns = {
        {"D", ftDate}, {"T", ftTime}, {"DT", ftDateTime}, {"L", ftBoolean}};
    const std::vector<std::vector<TValue>> rows = {
        {typed(bftDate, int32_t{738000}), typed(bftTime, int32_t{37800000}),
         typed(bftDateTime, TQLMNativeDateTime{738000, 37800123}), typed(bftLogical, int16_t{-1})},
        {typed(bftDate, QLMNoDate), typed(bftTime, QLMNoTime),
         typed(bftDateTime, TQLMNativeDateTime{-5, 1000}), typed(bftLogical, int16_t{1})},
        {typed(bftDate, int32_t{1}), typed(bftTime, int32_t{90000000}),
         typed(bftDateTime, TQLMNativeDateTime{QLMNoDate, QLMNoTime}),
         typed(bftLogical, int16_t{0})},
        {{}, {}, {}, {}}};
    const auto bytesOf = [](TQLMTable& table) {
        std::vector<std::string> bytes;
        for (table.First(); !table.Eof(); table.Next())
            bytes.emplace_back(reinterpret_cast<const char*>(table.BrowsedRowBytes()),
                               static_cast<size_t>(table.Handle()->RecordSize));
        return bytes;
    };
    TQLMTable& viaWriter = ResultTable("W", columns);
    TQLMTable& viaDataSet = ResultTable("D", columns);
    const std::string expected = Posted(viaDataSet, rows);
    EXPECT_EQ(Written(viaWriter, rows), expected);
    EXPECT_EQ(bytesOf(viaWriter), bytesOf(viaDataSet));
}

// A field taken from a browsed table's stored column gets the bytes the
// column's value would have put there: each row as written from values.
TEST_F(TQLMResultRowWriterTest, StoredColumnsOfABrowsedRowReadBackAsTheirValues) {
    const std::vector<TColumn> plain = {{"ID", ftInteger},
                                        {"BIG", ftLargeint},
                                        {"W", ftWord},
                                        {"NAME", ftString, 5},
                                        {"F", ftFloat}};
    const std::vector<std::vector<TValue>> sourceRows = {
        {Int(1), Big(-9000000000LL), Word(65535), Text("Anna"), Real(-0.5)},
        {Int(-2), {}, Word(0), Text(""), {}},
        {{}, Big(7), {}, Text("Bert"), Real(1e300)}};
    TQLMTable& source = ResultTable("S", plain);
    ASSERT_EQ(Written(source, sourceRows), "1|-9000000000|65535|Anna|-0.5; -2|NULL|0|NULL|NULL; "
                                           "NULL|7|NULL|Bert|1E300");
    struct TCase {
        const char* what;
        std::vector<TColumn> columns;
        // Per field the source column taken (-1: none) and else its value.
        std::vector<int32_t> taken;
        std::vector<TValue> values;
        // Whether the rows can also be given as bytes (the leading stored
        // columns taken from a row the source does not stand on, the other
        // fields set as values).
        bool walked = false;
    };
    const TCase cases[] = {
        {"every field a stored column", plain, {0, 1, 2, 3, 4}, {{}, {}, {}, {}, {}}, true},
        {"stored columns in another order beside values",
         {{"N", ftString, 5}, {"X", ftInteger}, {"ID", ftInteger}},
         {3, -1, 0},
         {{}, Int(9), {}},
         true},
        // A value of another type sends the row through the dataset.
        {"beside a value of another type",
         {{"ID", ftInteger}, {"X", ftInteger}},
         {0, -1},
         {{}, Text("12")},
         true},
        // Columns whose bytes differ from the field's are read as values.
        {"columns of another type or size",
         {{"ID", ftLargeint}, {"NAME", ftString, 9}},
         {0, 3},
         {Big(1), Text("Anna")}},
    };
    int n = 0;
    for (const TCase& c : cases) {
        ++n;
        TQLMTable& viaRows = ResultTable("R" + std::to_string(n), c.columns);
        TQLMTable& viaValues = ResultTable("V" + std::to_string(n), c.columns);
        std::vector<std::vector<TValue>> valueRows;
        TQLMResultRowWriter writer(viaRows, viaRows.FieldCount());
        std::vector<std::string> rowBytes;
        for (source.First(); !source.Eof(); source.Next()) {
            rowBytes.emplace_back(reinterpret_cast<const char*>(source.BrowsedRowBytes()),
                                  static_cast<size_t>(source.Handle()->RecordBufferSize));
            std::vector<TValue> row = c.values;
            for (size_t i = 0; i < c.taken.size(); ++i) {
                if (c.taken[i] < 0)
                    continue;
                TQLMVariant stored;
                source.GetFieldValue(stored, c.taken[i], true, true);
                auto copy = std::make_shared<TQLMVariant>();
                copy->Assign(stored, true);
                row[i] = [copy](TQLMVariant& value) { value.Assign(*copy, true); };
            }
            valueRows.push_back(row);
            for (size_t i = 0; i < c.taken.size(); ++i)
                writer.TakeStoredColumn(static_cast<int32_t>(i), c.taken[i] < 0 ? nullptr : &source,
                                        c.taken[i]);
            const bool fromRows = writer.ReadStoredRows();
            for (size_t i = 0; i < c.values.size(); ++i)
                if (!fromRows || !writer.FromStoredRow(static_cast<int32_t>(i)))
                    Fill(writer.Value(static_cast<int32_t>(i)), row[i]);
            writer.Append();
        }
        const std::string expected = Written(viaValues, valueRows);
        EXPECT_EQ(RowsOf(viaRows), expected) << c.what;

        TQLMTable& viaBytes = ResultTable("B" + std::to_string(n), c.columns);
        TQLMResultRowWriter walker(viaBytes, viaBytes.FieldCount());
        int32_t leading = 0;
        while (leading < static_cast<int32_t>(c.taken.size()) && c.taken[leading] >= 0)
            ++leading;
        for (int32_t i = 0; i < leading; ++i)
            walker.TakeStoredColumn(i, &source, c.taken[i]);
        source.Last(); // the rows are not the one the source shows
        ASSERT_EQ(walker.TakeWalkedRows(source, leading), c.walked) << c.what;
        if (!c.walked)
            continue;
        for (size_t r = 0; r < rowBytes.size(); ++r) {
            ASSERT_TRUE(walker.TakeWalkedRow(reinterpret_cast<const uint8_t*>(rowBytes[r].data())));
            for (size_t i = static_cast<size_t>(leading); i < c.values.size(); ++i)
                Fill(walker.Value(static_cast<int32_t>(i)), valueRows[r][i]);
            walker.Append();
        }
        EXPECT_EQ(RowsOf(viaBytes), expected) << c.what << ", as bytes";
    }
}

// MEMO values of rows given as bytes are read from those bytes, the
// source standing elsewhere: null, short and longer than a page, also for a
// row that goes through the dataset (a value of another type beside them).
TEST_F(TQLMResultRowWriterTest, MemoColumnsOfWalkedRowsReadBackAsTheirValues) {
    // Without whole values the rows are read on the source.
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::ResultBlobs) ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::WholeBlobs))
        GTEST_SKIP();
    const std::string longText(5000, 'x');
    TQLMTable& source = ResultTable("S", {{"ID", ftInteger}, {"M", ftMemo}});
    ASSERT_EQ(Written(source, {{Int(1), Text("Anna")}, {Int(2), {}}, {Int(3), Text(longText)}}),
              "1|Anna; 2|NULL; 3|" + longText);
    std::vector<std::string> rowBytes;
    for (source.First(); !source.Eof(); source.Next())
        rowBytes.emplace_back(reinterpret_cast<const char*>(source.BrowsedRowBytes()),
                              static_cast<size_t>(source.Handle()->RecordBufferSize));
    struct TCase {
        const char* what;
        std::vector<TColumn> columns;
        TValue value; // of the field after the two taken
    };
    const TCase cases[] = {
        {"every field a stored column", {{"ID", ftInteger}, {"M", ftMemo}}, {}},
        {"beside a value of another type",
         {{"ID", ftInteger}, {"M", ftMemo}, {"X", ftInteger}},
         Text("12")},
    };
    int n = 0;
    for (const TCase& c : cases) {
        TQLMTable& target = ResultTable("W" + std::to_string(++n), c.columns);
        TQLMResultRowWriter writer(target, target.FieldCount());
        writer.TakeStoredColumn(0, &source, 0);
        writer.TakeStoredColumn(1, &source, 1);
        source.Last(); // the rows are not the one the source shows
        ASSERT_TRUE(writer.TakeWalkedRows(source, 2)) << c.what;
        for (const std::string& bytes : rowBytes) {
            ASSERT_TRUE(writer.TakeWalkedRow(reinterpret_cast<const uint8_t*>(bytes.data())))
                << c.what;
            if (c.columns.size() > 2)
                Fill(writer.Value(2), c.value);
            writer.Append();
        }
        const std::string extra = c.columns.size() > 2 ? "|12" : "";
        EXPECT_EQ(RowsOf(target), "1|Anna" + extra + "; 2|NULL" + extra + "; 3|" + longText + extra)
            << c.what;
    }
}

// Compressed MEMO values given as their column stores them read back as
// those values: copied as stored into a field of the same settings, read
// from that form where the row goes through the dataset (beside a value of
// another type). A field of other settings takes none.
TEST_F(TQLMResultRowWriterTest, ValuesGivenAsStoredReadBackAsTheirValues) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::ResultBlobs) ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::WholeBlobs))
        GTEST_SKIP() << "values are given as stored with whole values only";
    // ID, a MEMO compressed in blocks of `blockSize` (none: plain) and, as
    // asked, an integer X.
    const auto table = [&](const std::string& name, int32_t blockSize, bool x) -> TQLMTable& {
        TQLMTable& made = Table("TEMP", name);
        made.SetTemporary(true);
        const auto add = [&](const char* field, TQLMAdvancedFieldType type) -> TQLMAdvFieldDef& {
            TQLMAdvFieldDef& def = *made.AdvFieldDefs().Add();
            def.Name = field;
            def.AdvancedType = type;
            return def;
        };
        add("ID", aftInteger);
        TQLMAdvFieldDef& memo = add("M", aftMemo);
        if (blockSize > 0) {
            memo.BLOBCompressionAlgorithm = caZlib;
            memo.BLOBCompressionMode = 6;
            memo.BLOBBlockSize = blockSize;
        }
        if (x)
            add("X", aftInteger);
        made.CreateTable();
        made.Open();
        return made;
    };
    const std::string longText = std::string(9000, 'x') + "y";
    TQLMTable& source = table("S", 4096, false);
    ASSERT_EQ(Written(source, {{Int(1), Text("Anna")}, {Int(2), {}}, {Int(3), Text(longText)}}),
              "1|Anna; 2|NULL; 3|" + longText);
    TQLMCompressedBLOBDescriptor settings;
    settings.CompressionAlgorithm = caZlib;
    settings.CompressionMode = 6;
    settings.BlockSize = 4096;
    for (const bool x : {false, true}) {
        TQLMTable& target = table(x ? "TX" : "T", 4096, x);
        TQLMResultRowWriter writer(target, target.FieldCount());
        ASSERT_TRUE(writer.TakesStoredBlobs(1, settings));
        EXPECT_FALSE(writer.TakesStoredBlobs(0, settings));
        for (source.First(); !source.Eof(); source.Next()) {
            writer.Value(0).Clear(0);
            writer.Value(0).SetAsInteger(source.FieldByName("ID").AsInteger());
            TQLMStoredBlob stored;
            if (source.ReadRowStoredBlob(1, source.BrowsedRowBytes(), stored))
                writer.TakeStoredBlob(1, stored.BlockCount, stored.UncompressedSize, stored.Bytes);
            else
                writer.Value(1).Clear(0);
            if (x)
                Fill(writer.Value(2), Text("12"));
            writer.Append();
        }
        const std::string extra = x ? "|12" : "";
        EXPECT_EQ(RowsOf(target), "1|Anna" + extra + "; 2|NULL" + extra + "; 3|" + longText + extra)
            << (x ? "through the dataset" : "copied as stored");
    }
    for (const int32_t blockSize : {0, 8192}) {
        TQLMTable& other = table("O" + std::to_string(blockSize), blockSize, false);
        EXPECT_FALSE(TQLMResultRowWriter(other, other.FieldCount()).TakesStoredBlobs(1, settings))
            << blockSize;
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

// A source that shows another table between two rows has other bytes at
// the column's place: the row after takes its value, not those bytes.
TEST_F(TQLMResultRowWriterTest, ASourceReopenedOnAnotherLayoutGivesItsValues) {
    TQLMTable& source = ResultTable("S", {{"ID", ftInteger}});
    ASSERT_EQ(Written(source, {{Int(5)}}), "5");
    TQLMTable& other = ResultTable("S2", {{"NAME", ftString, 5}});
    ASSERT_EQ(Written(other, {{Text("12")}}), "12");
    TQLMTable& target = ResultTable("R", {{"ID", ftInteger}});
    TQLMResultRowWriter writer(target, 1);
    const auto write = [&] { AppendFirstRow(writer, source); };
    write();
    // Rows given as bytes of the old layout are refused from then on.
    ASSERT_TRUE(writer.TakeWalkedRows(source, 1));
    const std::string bytes(static_cast<size_t>(source.Handle()->RecordBufferSize), '\0');
    source.Close();
    source.SetTableName("S2");
    source.Open();
    EXPECT_FALSE(writer.TakeWalkedRow(reinterpret_cast<const uint8_t*>(bytes.data())));
    write();
    EXPECT_EQ(RowsOf(target), "5; 12");
}

// A source reopened twice between two rows may get its cursor and field
// list at the addresses of the ones it had when the writer took it: the
// other layout is seen all the same.
TEST_F(TQLMResultRowWriterTest, ASourceReopenedTwiceOnAnotherLayoutGivesItsValues) {
    TQLMTable& source = ResultTable("S", {{"ID", ftInteger}});
    ASSERT_EQ(Written(source, {{Int(5)}}), "5");
    TQLMTable& other = ResultTable("S2", {{"NAME", ftString, 5}});
    ASSERT_EQ(Written(other, {{Text("12")}}), "12");
    TQLMTable& keepsS = Table("TEMP", "S"); // a temporary table goes with its last cursor
    keepsS.SetTemporary(true);
    keepsS.Open();
    TQLMTable& target = ResultTable("R", {{"ID", ftInteger}});
    TQLMResultRowWriter writer(target, 1);
    const auto write = [&] { AppendFirstRow(writer, source); };
    write();
    for (const char* name : {"S2", "S", "S2", "S"}) {
        source.Close();
        source.SetTableName(name);
        source.Open();
        source.Close();
        source.Open();
        write();
    }
    EXPECT_EQ(RowsOf(target), "5; 12; 5; 12; 5");
}

} // namespace
