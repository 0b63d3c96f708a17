// Checks our tables against pxlib, an independent Paradox reader and writer
// (GPL; linked into this test only).

#include "PxTestFolder.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"

#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>

namespace {

// This offset is subtracted from pxlib's date and timestamp day numbers to give this library's day
// values, and it is added back when writing through pxlib.
constexpr double kDay18991230 = 693594.0;

// One generated row: every non-blob type, each null now and then.
struct Row {
    // The members are in the field order of DefineFields and Values, so member i of a row is field
    // i of the table.
    TVariant id, name, small, number, money, flag, day, clock, stamp, bytes, bcd;
};

Row RandomRow(std::mt19937& random, int id) {
    // About one value in seven is replaced by a null.
    auto maybe = [&](TVariant v) { return random() % 7 == 0 ? TVariant() : v; };
    std::string name;
    // Names are 1 to 12 characters long, the width that DefineFields gives Name.
    for (unsigned i = 0, n = 1 + random() % 12; i < n; ++i) {
        name.push_back(static_cast<char>('A' + random() % 58)); // letters and a few signs
    }
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        // Each byte is 1..255, never zero.
        bytes.push_back(static_cast<char>(1 + random() % 255));
    }
    // A day from 20000 to 49999 plus a whole-second fraction of a day, rounded to whole seconds
    // again after scaling. For example, day 20000 plus 43200/86400 stays 20000.5.
    double stamp =
        std::round((20000.0 + random() % 30000 + (random() % 86400) / 86400.0) * 86400.0) / 86400.0;
    Row row;
    row.id = id;
    row.name = maybe(name);
    // Values run from -32767 to 32767 and never include -32768, which the codec refuses.
    row.small = maybe(static_cast<int>(random() % 65535) - 32767);
    // mt19937 yields 0..2^32-1, so subtracting 2^31 centres the value on zero. Dividing by 997
    // then gives it a fraction.
    row.number = maybe((static_cast<double>(random()) - 2147483648.0) / 997.0);
    // Whole cents from -10000.00 to 9999.99.
    row.money = maybe(static_cast<double>(static_cast<int>(random() % 2000000) - 1000000) / 100.0);
    row.flag = maybe(random() % 2 == 0);
    // Whole days from 0 to 59999, with no time part.
    row.day = maybe(static_cast<double>(random() % 60000));
    // Whole milliseconds of a day, expressed as a fraction of the day.
    row.clock = maybe(static_cast<double>(random() % 86400000) / 86400000.0);
    row.stamp = maybe(stamp);
    row.bytes = maybe(bytes);
    // Values carry two decimals, matching the 2 given for the BCD field, and range from -10000.00
    // to 9999.99.
    row.bcd = maybe(static_cast<double>(static_cast<int>(random() % 2000000) - 1000000) / 100.0);
    return row;
}

std::vector<TVariant> Values(const Row& r) {
    return {r.id,  r.name,  r.small, r.number, r.money, r.flag,
            r.day, r.clock, r.stamp, r.bytes,  r.bcd};
}

// Eleven fields in Row order. Name is 12 wide, Raw takes 4 bytes, and Dec is a BCD field with 2
// given as its size.
void DefineFields(TTable& table) {
    TFieldDefs& f = table.FieldDefs();
    f.Add("ID", ftInteger);
    f.Add("Name", ftString, 12);
    f.Add("Small", ftSmallint);
    f.Add("Number", ftFloat);
    f.Add("Money", ftCurrency);
    f.Add("Flag", ftBoolean);
    f.Add("Day", ftDate);
    f.Add("Clock", ftTime);
    f.Add("Stamp", ftDateTime);
    f.Add("Raw", ftBytes, 4);
    f.Add("Dec", ftBCD, 2);
}

// Boots pxlib and owns one document, closing and deleting it on destruction. Setting doc to null
// beforehand hands ownership elsewhere.
struct PxDoc {
    pxdoc_t* doc = nullptr;
    PxDoc() {
        PX_boot();
        doc = PX_new();
    }
    ~PxDoc() {
        if (doc != nullptr) {
            PX_close(doc);
            PX_delete(doc);
        }
    }
};

// What pxlib's field decoders make of field `i` of a raw record; null as TVariant().
TVariant PxlibValue(pxdoc_t* doc, pxfield_t& field, char* data) {
    // Converts pxlib's results into this library's units. Dates become days counted from
    // kDay18991230, times go from milliseconds to fractions of a day, and timestamps go from
    // milliseconds to days.
    switch (field.px_ftype) {
    case pxfAlpha:
    case pxfBytes: {
        char* value = nullptr;
        int rc = field.px_ftype == pxfAlpha ? PX_get_data_alpha(doc, data, field.px_flen, &value)
                                            : PX_get_data_bytes(doc, data, field.px_flen, &value);
        // A return of zero or less, or no string at all, is taken as null.
        if (rc <= 0 || value == nullptr) {
            return TVariant();
        }
        // Alpha text stops at its first zero byte, while bytes keep the full field length.
        std::string text = field.px_ftype == pxfAlpha
                               ? std::string(value)
                               : std::string(value, static_cast<size_t>(field.px_flen));
        // The string came from the document's allocator, so it is released through the document's
        // free.
        doc->free(doc, value);
        return text;
    }
    case pxfShort: {
        short value = 0;
        return PX_get_data_short(doc, data, field.px_flen, &value) > 0 ? TVariant(value)
                                                                       : TVariant();
    }
    case pxfLong:
    case pxfAutoInc:
    case pxfDate:
    case pxfTime: {
        long value = 0;
        // pxlib hands an all-zero (null) long out as the one value no field can hold.
        if (PX_get_data_long(doc, data, field.px_flen, &value) <= 0 || value == -2147483648L) {
            return TVariant();
        }
        // For example, a pxlib day of 693594 becomes 0.0, and 693595 becomes 1.0.
        if (field.px_ftype == pxfDate) {
            return static_cast<double>(value) - kDay18991230;
        }
        if (field.px_ftype == pxfTime) {
            // For example, 43200000 ms becomes 0.5 of a day.
            return static_cast<double>(value) / 86400000.0;
        }
        return TVariant(value);
    }
    case pxfNumber:
    case pxfCurrency:
    case pxfTimestamp: {
        double value = 0;
        if (PX_get_data_double(doc, data, field.px_flen, &value) <= 0) {
            return TVariant();
        }
        // 86400000 ms make one day, so a value of 693595 * 86400000 comes out as 1.0.
        return field.px_ftype == pxfTimestamp ? value / 86400000.0 - kDay18991230 : value;
    }
    case pxfLogical: {
        char value = 0;
        // Any nonzero byte is read as true.
        return PX_get_data_byte(doc, data, field.px_flen, &value) > 0 ? TVariant(value != 0)
                                                                      : TVariant();
    }
    case pxfBCD: {
        char* value = nullptr;
        // BCD is decoded with the field's decimal count px_fdc and comes back as text, which
        // strtod turns into a double.
        if (PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(data), field.px_fdc, &value) <=
                0 ||
            value == nullptr) {
            return TVariant();
        }
        double parsed = std::strtod(value, nullptr);
        doc->free(doc, value);
        return parsed;
    }
    default:
        return TVariant();
    }
}

// Nulls must agree first. Then, if either side is a float, the values must be within 1e-7 times
// our value's magnitude, and never tighter than 1e-7. Anything else compares by string.
void ExpectSame(const TVariant& ours, const TVariant& theirs, const std::string& what) {
    ASSERT_EQ(ours.IsNull(), theirs.IsNull())
        << what << ": " << ours.AsString() << " vs " << theirs.AsString();
    if (ours.GetKind() == TVariant::Kind::Float || theirs.GetKind() == TVariant::Kind::Float) {
        EXPECT_NEAR(ours.AsFloat(), theirs.AsFloat(),
                    1e-7 * std::max(1.0, std::fabs(ours.AsFloat())))
            << what;
    } else {
        EXPECT_EQ(ours.AsString(), theirs.AsString()) << what;
    }
}

// Reads every record through pxlib.
std::vector<std::vector<TVariant>> ReadWithPxlib(const std::string& path) {
    PxDoc px;
    EXPECT_EQ(PX_open_file(px.doc, path.c_str()), 0);
    int fields = PX_get_num_fields(px.doc);
    pxfield_t* defs = PX_get_fields(px.doc);
    std::vector<std::vector<TVariant>> rows;
    // One buffer of pxlib's record size is reused for every record.
    std::string buffer(static_cast<size_t>(px.doc->px_head->px_recordsize), '\0');
    for (int r = 0; r < PX_get_num_records(px.doc); ++r) {
        EXPECT_NE(PX_get_record(px.doc, r, buffer.data()), nullptr);
        std::vector<TVariant> row;
        // Fields sit back to back in a record, so each one starts where the previous one's length
        // ends.
        int offset = 0;
        for (int i = 0; i < fields; ++i) {
            row.push_back(PxlibValue(px.doc, defs[i], buffer.data() + offset));
            offset += defs[i].px_flen;
        }
        rows.push_back(row);
    }
    return rows;
}

struct PxlibOracle : ::testing::Test {
    PxTestFolder folder;

    // `name` made in the folder with the oracle's fields keyed on ID, and opened.
    void CreateKeyed(TTable& table, const std::string& name) {
        table.SetDatabaseName(folder.Path());
        table.SetTableName(name);
        DefineFields(table);
        // A unique primary index on ID, which gives the table its .PX file next to the .DB.
        table.IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        table.CreateTable();
        table.Open();
    }
};

TEST_F(PxlibOracle, ReadsOurKeyedTableWithIdenticalValues) {
    TTable table(nullptr);
    CreateKeyed(table, "OURS.DB");
    std::mt19937 random(3);
    // std::map keeps the rows sorted by id, the order in which pxlib's records are compared below.
    std::map<int, Row> rows;
    // Enough rows for a two-level primary index, inserted out of order.
    std::vector<int> ids(4000);
    // Ids are 1, 4, 7 and so on up to 11998, three apart.
    for (int i = 0; i < 4000; ++i) {
        ids[i] = i * 3 + 1;
    }
    // Shuffling makes the appends arrive out of key order.
    std::shuffle(ids.begin(), ids.end(), random);
    for (int id : ids) {
        rows[id] = RandomRow(random, id);
        table.AppendRecord(Values(rows[id]));
    }
    table.Close();

    // The table is closed first, so pxlib reads the file as written.
    std::vector<std::vector<TVariant>> theirs = ReadWithPxlib(table.TablePath());
    ASSERT_EQ(theirs.size(), rows.size());
    auto it = rows.begin();
    for (const auto& record : theirs) { // pxlib reads in block order: key order
        std::vector<TVariant> ours = Values(it->second);
        for (size_t i = 0; i < ours.size(); ++i) {
            ExpectSame(ours[i], record[i],
                       "row " + std::to_string(it->first) + " field " + std::to_string(i));
        }
        ++it;
    }

    // pxlib accepts our primary index as the index of this table. The table's
    // document refers to the index's, which it does not free: it goes last.
    PxDoc index;
    PxDoc db;
    ASSERT_EQ(PX_open_file(db.doc, table.TablePath().c_str()), 0);
    ASSERT_EQ(PX_open_file(index.doc, folder.File("OURS.PX").c_str()), 0);
    // The test requires exactly two index levels for these 4000 rows.
    EXPECT_EQ(index.doc->px_head->px_numindexlevels, 2);
    ASSERT_EQ(PX_read_primary_index(index.doc), 0);
    EXPECT_EQ(PX_add_primary_index(db.doc, index.doc), 0);
}

// pxlib finds rows through our primary index after the table was grown out
// of order, rows deleted and keys changed (the index kept up in place).
TEST_F(PxlibOracle, FindsRowsThroughOurIndexAfterEdits) {
    TTable table(nullptr);
    CreateKeyed(table, "EDITED.DB");
    std::mt19937 random(7);
    // 6000 ids of the form 3k+1, appended in shuffled order.
    std::vector<int> ids(6000);
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = static_cast<int>(i) * 3 + 1;
    }
    std::shuffle(ids.begin(), ids.end(), random);
    for (int id : ids) {
        table.AppendRecord(Values(RandomRow(random, id)));
    }
    std::set<int> kept(ids.begin(), ids.end());
    // Every third id in shuffled order is touched: even positions are deleted, and odd positions
    // get their id raised by 1. The raised id is 3k+2, which no other row has, so no key clashes.
    for (size_t i = 0; i < ids.size(); i += 3) {
        ASSERT_TRUE(table.FindKey({ids[i]}));
        if (i % 2 == 0) {
            table.Delete();
        } else {
            table.Edit();
            table.FieldByName("ID").SetAsInteger(ids[i] + 1); // moves to another block
            table.Post();
            kept.insert(ids[i] + 1);
        }
        // kept ends up holding the surviving ids in ascending order, which is the order pxlib's
        // records must follow here.
        kept.erase(ids[i]);
    }
    table.Close();

    PxDoc db, index;
    ASSERT_EQ(PX_open_file(db.doc, table.TablePath().c_str()), 0);
    ASSERT_EQ(PX_open_file(index.doc, folder.File("EDITED.PX").c_str()), 0);
    EXPECT_EQ(index.doc->px_head->px_numindexlevels, 2);
    ASSERT_EQ(PX_read_primary_index(index.doc), 0);
    ASSERT_EQ(PX_add_primary_index(db.doc, index.doc), 0);
    index.doc = nullptr; // now owned by the table's document
    ASSERT_EQ(PX_get_num_records(db.doc), static_cast<int>(kept.size()));
    std::string buffer(static_cast<size_t>(db.doc->px_head->px_recordsize), '\0');
    auto it = kept.begin();
    // Records are read in pxlib's order, and each ID must equal the next kept id. An out-of-place
    // record therefore fails at its own position.
    for (int r = 0; r < PX_get_num_records(db.doc); ++r, ++it) {
        ASSERT_NE(PX_get_record(db.doc, r, buffer.data()), nullptr);
        long id = 0;
        // ID is the first field, 4 bytes at offset 0.
        PX_get_data_long(db.doc, buffer.data(), 4, &id);
        ASSERT_EQ(id, *it) << "record " << r;
    }
}

TEST_F(PxlibOracle, ReadsOurEncryptedTable) {
    TSession session(nullptr);
    TTable table(nullptr);
    table.SetSession(&session);
    table.SetDatabaseName(folder.Path());
    table.SetTableName("SECRET.DB");
    DefineFields(table);
    // CreateTable is given a password, and the table uses the session set above.
    table.CreateTable("plumb");
    table.Open();
    std::mt19937 random(9);
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) {
        rows.push_back(RandomRow(random, i));
        table.AppendRecord(Values(rows.back()));
    }
    table.Close();
    // ReadWithPxlib is given no password, yet every value must still match.
    std::vector<std::vector<TVariant>> theirs = ReadWithPxlib(table.TablePath());
    ASSERT_EQ(theirs.size(), rows.size());
    // Rows are compared in append order, because this table has no index.
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<TVariant> ours = Values(rows[r]);
        for (size_t i = 0; i < ours.size(); ++i) {
            ExpectSame(ours[i], theirs[r][i], "row " + std::to_string(r));
        }
    }
}

// A table pxlib writes (keyed, with its index) opens in ours with the same
// values, takes our changes, and pxlib still reads it afterwards.
TEST_F(PxlibOracle, TablesPxlibWritesOpenInOurs) {
    std::string path = folder.File("THEIRS.DB");
    std::mt19937 random(21);
    std::vector<Row> rows;
    {
        PxDoc px;
        // The lengths are byte widths, and their running sums give the offsets used below: ID 0,
        // Name 4, Small 16, Number 18, Money 26, Flag 34, Day 35, Clock 39, Stamp 43, Raw 51, Dec
        // 55.
        const struct {
            const char* name;
            char type;
            int len;
            int decimals;
        } columns[] = {{"ID", pxfLong, 4, 0},         {"Name", pxfAlpha, 12, 0},
                       {"Small", pxfShort, 2, 0},     {"Number", pxfNumber, 8, 0},
                       {"Money", pxfCurrency, 8, 0},  {"Flag", pxfLogical, 1, 0},
                       {"Day", pxfDate, 4, 0},        {"Clock", pxfTime, 4, 0},
                       {"Stamp", pxfTimestamp, 8, 0}, {"Raw", pxfBytes, 4, 0},
                       {"Dec", pxfBCD, 17, 2}};
        const int n = static_cast<int>(std::size(columns));
        // The field array comes from the document's own allocator, and each name is copied with
        // PX_strdup.
        auto* fields =
            static_cast<pxfield_t*>(px.doc->malloc(px.doc, sizeof(pxfield_t) * n, "fields"));
        for (int i = 0; i < n; ++i) {
            fields[i].px_fname = PX_strdup(px.doc, columns[i].name);
            fields[i].px_ftype = columns[i].type;
            fields[i].px_flen = columns[i].len;
            fields[i].px_fdc = columns[i].decimals;
        }
        ASSERT_EQ(PX_create_file(px.doc, fields, n, path.c_str(), pxfFileTypIndexDB), 0);
        // The ID field is declared as the table's one primary key field.
        PX_set_value(px.doc, "numprimkeys", 1);
        std::string record(static_cast<size_t>(px.doc->px_head->px_recordsize), '\0');
        for (int id = 1; id <= 500; ++id) {
            Row row = RandomRow(random, id);
            row.bcd = TVariant(); // pxlib's BCD writer is not what is checked here
            rows.push_back(row);
            // Each record starts zeroed, so a field left unwritten stays all zero, which the codec
            // reads as null.
            std::fill(record.begin(), record.end(), '\0');
            char* p = record.data();
            std::vector<TVariant> v = Values(row);
            PX_put_data_long(px.doc, p, 4, id);
            if (!v[1].IsNull()) {
                std::string s = v[1].AsString();
                PX_put_data_alpha(px.doc, p + 4, 12, s.data());
            }
            if (!v[2].IsNull()) {
                PX_put_data_short(px.doc, p + 16, 2, static_cast<short>(v[2].AsInteger()));
            }
            if (!v[3].IsNull()) {
                PX_put_data_double(px.doc, p + 18, 8, v[3].AsFloat());
            }
            if (!v[4].IsNull()) {
                PX_put_data_double(px.doc, p + 26, 8, v[4].AsFloat());
            }
            if (!v[5].IsNull()) {
                PX_put_data_byte(px.doc, p + 34, 1, v[5].AsBoolean() ? 1 : 0);
            }
            if (!v[6].IsNull()) {
                PX_put_data_long(px.doc, p + 35, 4,
                                 static_cast<int>(v[6].AsFloat() + kDay18991230));
            }
            if (!v[7].IsNull()) {
                // Time is written as milliseconds of the day, rounded to a whole number.
                PX_put_data_long(px.doc, p + 39, 4,
                                 static_cast<int>(std::llround(v[7].AsFloat() * 86400000.0)));
            }
            if (!v[8].IsNull()) {
                // Timestamps are written as whole milliseconds counted from pxlib's day zero.
                PX_put_data_double(px.doc, p + 43, 8,
                                   std::round((v[8].AsFloat() + kDay18991230) * 86400000.0));
            }
            if (!v[9].IsNull()) {
                std::string b = v[9].AsString();
                PX_put_data_bytes(px.doc, p + 51, 4, b.data());
            }
            ASSERT_GE(PX_put_record(px.doc, record.data()), 0);
        }
        // A second document, used for the .PX file, whose key is the ID field alone.
        PxDoc index;
        auto* keys =
            static_cast<pxfield_t*>(index.doc->malloc(index.doc, sizeof(pxfield_t), "keys"));
        keys[0].px_fname = PX_strdup(index.doc, "ID");
        keys[0].px_ftype = pxfLong;
        keys[0].px_flen = 4;
        keys[0].px_fdc = 0;
        ASSERT_EQ(PX_create_file(index.doc, keys, 1, folder.File("THEIRS.PX").c_str(),
                                 pxfFileTypPrimIndex),
                  0);
        // Builds the primary index of the table document into the new index document.
        ASSERT_EQ(PX_write_primary_index(px.doc, index.doc), 0);
    }

    TTable table(nullptr);
    table.SetDatabaseName(folder.Path());
    // The name is given in lower case and without an extension, while the file on disk is
    // THEIRS.DB.
    table.SetTableName("theirs");
    table.Open();
    ASSERT_EQ(table.RecordCount(), 500);
    ASSERT_NE(table.IndexDefs().FindPrimary(), nullptr);
    size_t r = 0;
    // Ids were written as 1..500 in order, so row r of the table must hold rows[r].
    for (table.First(); !table.Eof(); table.Next(), ++r) {
        std::vector<TVariant> expected = Values(rows[r]);
        for (int i = 0; i < table.FieldCount(); ++i) {
            ExpectSame(expected[i], table.Fields(i).Value(),
                       "row " + std::to_string(r) + " " + table.Fields(i).FieldName());
        }
    }
    // ID 250 is at index 249 in pxlib's order, which is the row checked after reopening.
    EXPECT_TRUE(table.FindKey({250}));
    table.Edit();
    table.FieldByName("Name").SetAsString("changed");
    table.Post();
    // Only ID and Name are given. ID 1000 is above every existing id, so pxlib reads this row
    // last, at index 500.
    table.AppendRecord({1000, "appended"});
    table.Close();

    std::vector<std::vector<TVariant>> theirs = ReadWithPxlib(path);
    ASSERT_EQ(theirs.size(), 501u);
    EXPECT_EQ(theirs[249][1].AsString(), "changed");
    EXPECT_EQ(theirs[500][1].AsString(), "appended");
}

} // namespace
