/*
 * Exercises TTable on Paradox-style tables kept in a fresh PxTestFolder per test. Each test names
 * a table, adds field and index definitions, calls CreateTable, then opens, writes, closes and
 * reopens to check what the files kept. Definitions must be in place before CreateTable, and these
 * tests call AddIndex only while the table is closed. The cases cover value round trips for every
 * field type, blob sizes, key order through splits and deletes, searches and ranges on primary and
 * secondary indexes, the index files on disk, rename, delete and exclusive opens, and session
 * aliases with a batch move.
 */
#include "platform/paradox/TTable.h"

#include "PxTestFolder.h"
#include "platform/data/TBatchMove.h"
#include "platform/data/TBlobStream.h"
#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TSession.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace {

// Fields of every type the card uses.
void DefineAllTypes(TTable& table) {
    // Name is declared with 30, Raw with 6, Note with 12 and Picture with 0; the first test reads
    // back the 30 and the 12.
    TFieldDefs& f = table.FieldDefs();
    f.Add("ID", ftAutoInc);
    f.Add("Name", ftString, 30);
    f.Add("Small", ftSmallint);
    f.Add("Long", ftInteger);
    f.Add("Real", ftFloat);
    f.Add("Money", ftCurrency);
    f.Add("Flag", ftBoolean);
    f.Add("Day", ftDate);
    f.Add("Clock", ftTime);
    f.Add("Stamp", ftDateTime);
    f.Add("Raw", ftBytes, 6);
    f.Add("Note", ftMemo, 12);
    f.Add("Picture", ftBlob, 0);
}

// Each test gets its own folder, and SetUp points the table at it, so a test only has to set the
// table name and definitions.
struct TableTest : ::testing::Test {
    PxTestFolder folder;
    // The table has no owner and is declared after the folder, so it is destroyed first, before
    // the folder it uses.
    TTable table{nullptr};
    void SetUp() override {
        table.SetName("Tbl");
        table.SetDatabaseName(folder.Path());
    }
};

TEST_F(TableTest, EveryFieldTypeRoundTripsWithNulls) {
    table.SetTableName("ALL.DB");
    DefineAllTypes(table);
    table.CreateTable();
    table.Open();
    // The test expects all 5000 characters back although Note was declared with size 12.
    std::string longMemo(5000, 'm');
    std::string blob;
    for (int i = 0; i < 3000; ++i) {
        // The char cast keeps the low byte of i * 7, for example 0 for i = 0 and 3 for i = 37;
        // since 7 and 256 share no factor, every byte value, zero included, occurs.
        blob.push_back(static_cast<char>(i * 7));
    }
    table.Append();
    table.FieldByName("Name").SetAsString("Kestrel \xE9t\xE9");
    table.FieldByName("Small").SetAsInteger(-32767);
    table.FieldByName("Long").SetAsInteger(2147483647);
    table.FieldByName("Real").SetAsFloat(-1.0 / 3.0);
    table.FieldByName("Money").SetAsFloat(1234.5);
    table.FieldByName("Flag").SetAsBoolean(false);
    table.FieldByName("Day").SetAsDateTime(44000);
    table.FieldByName("Clock").SetAsString("23:59:59.999");
    table.FieldByName("Stamp").SetAsDateTime(44000.5);
    // The explicit length keeps the embedded zero bytes, which a plain C string literal would cut
    // off at the first one.
    table.FieldByName("Raw").SetAsString(std::string("\x01\x00\x02\x00\x03\x04", 6));
    table.FieldByName("Note").SetAsString(longMemo);
    table.FieldByName("Picture").SetAsString(blob);
    table.Post();
    table.Append(); // a row of nulls apart from the counter
    table.Post();
    table.Append();
    table.FieldByName("Note").SetAsString("short");
    table.Post();
    table.Close();

    table.Open();
    // Three rows: the full one, the one left null and the one with only Note.
    ASSERT_EQ(table.RecordCount(), 3);
    table.First();
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 1);
    EXPECT_EQ(table.FieldByName("Name").AsString(), "Kestrel \xE9t\xE9");
    EXPECT_EQ(table.FieldByName("Small").AsInteger(), -32767);
    EXPECT_EQ(table.FieldByName("Long").AsInteger(), 2147483647);
    EXPECT_DOUBLE_EQ(table.FieldByName("Real").AsFloat(), -1.0 / 3.0);
    EXPECT_DOUBLE_EQ(table.FieldByName("Money").AsFloat(), 1234.5);
    EXPECT_FALSE(table.FieldByName("Flag").IsNull());
    EXPECT_FALSE(table.FieldByName("Flag").AsBoolean());
    EXPECT_DOUBLE_EQ(table.FieldByName("Day").AsDateTime(), 44000);
    EXPECT_EQ(table.FieldByName("Clock").AsString(), "23:59:59.999");
    EXPECT_NEAR(table.FieldByName("Stamp").AsDateTime(), 44000.5, 1e-9);
    EXPECT_EQ(table.FieldByName("Raw").AsString(), std::string("\x01\x00\x02\x00\x03\x04", 6));
    EXPECT_EQ(table.FieldByName("Note").AsString(), longMemo);
    EXPECT_EQ(table.FieldByName("Picture").AsString(), blob);
    table.Next();
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 2);
    // Starting at 1 skips ID, the auto-increment counter, which is filled in even for the null
    // row.
    for (int i = 1; i < table.FieldCount(); ++i) {
        EXPECT_TRUE(table.Fields(i).IsNull()) << table.Fields(i).FieldName();
    }
    table.Next();
    EXPECT_EQ(table.FieldByName("Note").AsString(), "short");
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 3);
    // Items(1) is the second definition, Name, declared with 30.
    EXPECT_EQ(table.FieldDefs().Items(1).Size, 30);
    // The field keeps its declared size of 12 even though this row's value is 5000 characters
    // long.
    EXPECT_EQ(table.FieldByName("Note").Size(), 12);
}

// Blob values of every size class: inline in the leader, small sub-allocated,
// exactly at the 2048 boundary, large single blocks; then replaced and cleared.
TEST_F(TableTest, BlobsAcrossSizesSurviveReplaceAndClear) {
    table.SetTableName("BLOBS");
    table.FieldDefs().Add("K", ftInteger);
    table.FieldDefs().Add("M", ftMemo, 10);
    table.IndexDefs().Add("", "K", ixPrimary);
    table.CreateTable();
    table.Open();
    // Each size has a neighbour one above or below it, so the values fall on both sides of each
    // boundary named above.
    std::vector<size_t> sizes = {1, 10, 11, 100, 2047, 2048, 2049, 4087, 4088, 70000};
    // Character i is 'A' + (i * 31 + salt) % 26: with salt 0 a size 3 value is "AFK", with salt 1
    // it is "BGL", so a replacement differs from the original at every position.
    auto value = [](size_t size, int salt) {
        std::string v(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            v[i] = static_cast<char>('A' + (i * 31 + static_cast<size_t>(salt)) % 26);
        }
        return v;
    };
    for (size_t i = 0; i < sizes.size(); ++i) {
        table.AppendRecord({static_cast<int>(i), value(sizes[i], 0)});
    }
    // Replace every other one through a stream, clear one.
    for (size_t i = 0; i < sizes.size(); i += 2) {
        ASSERT_TRUE(table.FindKey({static_cast<int>(i)}));
        table.Edit();
        auto stream = table.CreateBlobStream(table.FieldByName("M"), bmWrite);
        // The replacement is 5 longer than the original, so index 4's 2047 becomes 2052 and
        // crosses the 2048 boundary, and index 0's 1 becomes 6.
        std::string v = value(sizes[i] + 5, 1);
        stream->Write(v.data(), v.size());
        stream->Commit();
        table.Post();
    }
    // Key 1, the size 10 value, was skipped by the even-only loop and is cleared here instead.
    ASSERT_TRUE(table.FindKey({1}));
    table.Edit();
    table.FieldByName("M").Clear();
    table.Post();
    table.Close();
    table.Open();
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_TRUE(table.FindKey({static_cast<int>(i)}));
        // Key 1 expects an empty string, even keys the longer salt 1 value, and odd keys their
        // first value.
        std::string expected =
            i == 1 ? std::string() : (i % 2 == 0 ? value(sizes[i] + 5, 1) : value(sizes[i], 0));
        EXPECT_EQ(table.FieldByName("M").AsString(), expected) << "size " << sizes[i];
    }
}

// The synchroniser notices changes by the .DB file's bytes: a change to a blob
// alone must change them too.
TEST_F(TableTest, BlobOnlyChangeChangesTheDbFile) {
    table.SetTableName("BL");
    table.FieldDefs().Add("K", ftInteger);
    table.FieldDefs().Add("B", ftBlob, 0);
    table.IndexDefs().Add("", "K", ixPrimary);
    table.CreateTable();
    table.Open();
    table.AppendRecord({1, std::string(3000, 'x')});
    // The file is read while the table is still open, so each posted change must already be in the
    // .DB bytes.
    std::string before = PxTestFolder::Read(table.TablePath());
    // The first replacement keeps the 3000-byte length and changes only the content; the second
    // also shrinks the value to 20 bytes. Each is compared with the state just before it.
    for (std::string replacement : {std::string(3000, 'y'), std::string(20, 'z')}) {
        table.Edit();
        table.FieldByName("B").SetAsString(replacement);
        table.Post();
        std::string after = PxTestFolder::Read(table.TablePath());
        EXPECT_NE(after, before);
        before = after;
    }
}

// A keyed table stays in key order through inserts into full blocks (splits)
// and deletes that empty blocks, and its .PX always agrees with it.
TEST_F(TableTest, KeyedOrderThroughSplitsAndDeletes) {
    table.SetTableName("KEYS");
    table.FieldDefs().Add("K", ftInteger);
    table.FieldDefs().Add("Pad", ftString, 200); // 204-byte records: 10 per block
    table.IndexDefs().Add("", "K", ixPrimary);
    table.CreateTable();
    table.Open();
    // The fixed seed makes the key set and the shuffle the same on every run.
    std::mt19937 random(11);
    std::set<int> keys;
    // Keys come from 0 to 4999; only keys the set has not seen are appended, so the table never
    // gets a duplicate here.
    while (keys.size() < 600) {
        int k = static_cast<int>(random() % 5000);
        if (keys.insert(k).second) {
            table.AppendRecord({k, "pad " + std::to_string(k)});
        }
    }
    // The smallest key is already present, so the primary index must reject this append.
    EXPECT_THROW(table.AppendRecord({*keys.begin(), "dup"}), EDBEngineError);
    table.Cancel();
    std::vector<int> doomed(keys.begin(), keys.end());
    std::shuffle(doomed.begin(), doomed.end(), random);
    // 450 of the 600 keys, in random order, are deleted, leaving 150 rows.
    doomed.resize(450);
    for (int k : doomed) {
        ASSERT_TRUE(table.FindKey({k}));
        table.Delete();
        keys.erase(k);
    }
    // A key change moves the row.
    ASSERT_TRUE(table.FindKey({*keys.begin()}));
    table.Edit();
    table.FieldByName("K").SetAsInteger(9999);
    table.Post();
    keys.insert(9999);
    // After inserting 9999, begin() still points at the old smallest key, since 9999 sorts last.
    keys.erase(keys.begin());
    table.Close();

    table.Open(); // reopening checks the .PX against the table
    std::vector<int> seen;
    for (table.First(); !table.Eof(); table.Next()) {
        seen.push_back(table.FieldByName("K").AsInteger());
    }
    // std::set iterates in ascending order, the order the primary key must give.
    EXPECT_EQ(seen, std::vector<int>(keys.begin(), keys.end()));
    // Emptied completely, then refilled.
    table.EmptyTable();
    EXPECT_EQ(table.RecordCount(), 0);
    table.AppendRecord({5, "again"});
    table.Close();
    // The empty state and the single new row must survive a close and reopen.
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
}

// FindKey and SetRange on the primary and a secondary index agree with a scan
// of a few thousand random rows.
TEST_F(TableTest, KeySearchAndRangesMatchBruteForce) {
    table.SetTableName("SEARCH");
    table.FieldDefs().Add("A", ftInteger);
    table.FieldDefs().Add("B", ftString, 6);
    table.FieldDefs().Add("C", ftFloat);
    // The primary key has two fields, so only each (A, B) pair must be unique.
    table.IndexDefs().Add("", "A;B", ixPrimary);
    table.CreateTable();
    table.AddIndex("ByC", "C;B", 0);
    table.AddIndex("ByBDesc", "B", ixDescending | ixCaseInsensitive);
    table.Open();
    struct Row {
        int a;
        std::string b;
        double c;
    };
    std::vector<Row> rows;
    std::mt19937 random(5);
    std::set<std::pair<int, std::string>> used;
    // The letters mix cases, so B values such as "aB" and "Fc" occur, but "d" and "b" only in
    // upper case.
    const char* letters = "aBcDeF";
    while (rows.size() < 3000) {
        // A falls in -150 to 149, B is two of the six letters, and C is a multiple of 0.25 from 0
        // to 24.75.
        Row row{static_cast<int>(random() % 300) - 150,
                std::string(1, letters[random() % 6]) + std::string(1, letters[random() % 6]),
                static_cast<double>(random() % 100) / 4.0};
        // A row is kept only if its (A, B) pair is new, which keeps the primary key unique; used
        // then answers whether a pair exists.
        if (used.insert({row.a, row.b}).second) {
            rows.push_back(row);
            table.AppendRecord({row.a, row.b, row.c});
        }
    }
    table.Close();
    table.Open();
    for (int probe = 0; probe < 200; ++probe) {
        // Probes for A run from -160 to 159, so some fall outside the stored range and must fail
        // or give empty ranges.
        int a = static_cast<int>(random() % 320) - 160;
        std::string b =
            std::string(1, letters[random() % 6]) + std::string(1, letters[random() % 6]);
        table.SetIndexName("");
        EXPECT_EQ(table.FindKey({a, b}), used.count({a, b}) == 1);
        // top is a to a + 3, so each range covers one to four values of A.
        int top = a + static_cast<int>(random() % 4);
        // Giving only A, the first of the two key fields, makes the range cover every B value for
        // those A values.
        table.SetRange({a}, {top});
        long expected = std::count_if(rows.begin(), rows.end(),
                                      [&](const Row& r) { return r.a >= a && r.a <= top; });
        ASSERT_EQ(table.RecordCount(), expected);
        int count = 0;
        for (table.First(); !table.Eof(); table.Next(), ++count) {
            int v = table.FieldByName("A").AsInteger();
            ASSERT_TRUE(v >= a && v <= top);
        }
        EXPECT_EQ(count, expected);
        table.CancelRange();

        // Multiples of 0.25 are exact in a double, so the == comparisons against stored C values
        // are exact.
        double c = static_cast<double>(random() % 100) / 4.0;
        table.SetIndexName("ByC");
        bool any = std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.c == c; });
        // FindKey gets only C, the first field of the C;B index.
        EXPECT_EQ(table.FindKey({c}), any);
        if (any) {
            EXPECT_DOUBLE_EQ(table.FieldByName("C").AsFloat(), c);
        }
        // The range is inclusive at both ends: for c = 3.5 it covers C values 3.5 to 5.5, nine
        // steps of 0.25.
        table.SetRange({c}, {c + 2.0});
        expected = std::count_if(rows.begin(), rows.end(),
                                 [&](const Row& r) { return r.c >= c && r.c <= c + 2.0; });
        EXPECT_EQ(table.RecordCount(), expected);
        table.CancelRange();
    }
    // Descending, case-insensitive: "ff" rows first, "aa"/"AA" last.
    table.SetIndexName("ByBDesc");
    table.First();
    // std::string compares chars as unsigned, so this start value sorts above any uppercased B and
    // the first comparison passes.
    std::string previous = "\xFF";
    for (; !table.Eof(); table.Next()) {
        std::string b = table.FieldByName("B").AsString();
        // Both sides are uppercased, so the check accepts any order among values that differ only
        // in case and requires non-increasing order otherwise.
        for (char& ch : b) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        ASSERT_LE(b, previous);
        previous = b;
    }
    // No stored B is lower-case "db", so finding it shows the ByBDesc index matches regardless of
    // case.
    EXPECT_TRUE(table.FindKey({"db"}));
    // The primary index plus ByC and ByBDesc.
    EXPECT_EQ(table.IndexDefs().Count(), 3);
}

// Secondary indexes persist in their files and are kept up to date.
TEST_F(TableTest, SecondaryIndexesPersistAndAreMaintained) {
    table.SetTableName("SEC");
    table.FieldDefs().Add("Name", ftString, 10);
    table.FieldDefs().Add("Age", ftSmallint);
    table.CreateTable(); // unkeyed
    table.AddIndex("Age", "Age", 0);
    table.AddIndex("NameAge", "Name;Age", ixUnique);
    table.Open();
    table.AppendRecord({"cy", 30});
    table.AppendRecord({"al", 50});
    table.AppendRecord({"bo", 40});
    EXPECT_THROW(table.AppendRecord({"bo", 40}), EDBEngineError); // unique index
    table.Cancel();
    table.Close();
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder.Path())) {
        files.insert(e.path().filename().string());
    }
    // One .DB plus two pairs of index files; no .PX is expected, since the table has no primary
    // index.
    EXPECT_EQ(files, (std::set<std::string>{"SEC.DB", "SEC.X02", "SEC.Y02", "SEC.XG0", "SEC.YG0"}));

    // This second table sets no field definitions; it gets the structure, and the index
    // definitions checked below, from the files.
    TTable other(nullptr);
    other.SetDatabaseName(folder.Path());
    other.SetTableName("sec.db"); // names are matched without regard to case
    other.SetIndexName("Age");
    other.Open();
    std::vector<std::string> names;
    for (other.First(); !other.Eof(); other.Next()) {
        names.push_back(other.FieldByName("Name").AsString());
    }
    // Under the Age index the rows come in age order 30, 40, 50.
    EXPECT_EQ(names, (std::vector<std::string>{"cy", "bo", "al"}));
    ASSERT_TRUE(other.FindKey({40}));
    other.Edit();
    // Moving bo from 40 to 10 must put it first under the Age index, which is checked next.
    other.FieldByName("Age").SetAsInteger(10);
    other.Post();
    other.First();
    EXPECT_EQ(other.FieldByName("Name").AsString(), "bo");
    const TIndexDef* def = other.IndexDefs().Find("NameAge");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Fields, "Name;Age");
    EXPECT_TRUE(def->Options & ixUnique);
}

// A table whose index files were deleted still opens and can be re-indexed.
TEST_F(TableTest, DeletedIndexFilesCanBeRebuilt) {
    table.SetTableName("RAWDATA");
    table.FieldDefs().Add("RawID", ftInteger);
    table.FieldDefs().Add("Filled", ftBoolean);
    table.IndexDefs().Add("", "RawID", ixPrimary | ixUnique);
    table.CreateTable();
    table.AddIndex("Filled", "Filled", 0);
    table.Open();
    for (int i = 1; i <= 50; ++i) {
        table.AppendRecord({i, false});
    }
    table.Close();
    // The primary index file and the Filled index files are removed, leaving only the .DB.
    for (const char* name : {"RAWDATA.PX", "RAWDATA.X02", "RAWDATA.Y02"}) {
        ASSERT_TRUE(std::filesystem::remove(folder.File(name)));
    }
    table.SetReadOnly(true);
    table.Open();
    EXPECT_EQ(table.RecordCount(), 50);
    EXPECT_EQ(table.IndexDefs().Count(), 1); // only the primary key, from the table itself
    // FindKey still works on the primary key even though its index file is gone.
    EXPECT_TRUE(table.FindKey({42}));
    table.Close();
    table.SetReadOnly(false);
    table.SetExclusive(true);
    // The primary and the Filled index are defined again on the closed table, rebuilding their
    // files.
    table.AddIndex("", "RawID", ixPrimary | ixUnique);
    table.AddIndex("Filled", "Filled", 0);
    table.Open();
    EXPECT_EQ(table.IndexDefs().Count(), 2);
    EXPECT_TRUE(std::filesystem::exists(folder.File("RAWDATA.PX")));
}

TEST_F(TableTest, UnkeyedTableBecomesKeyed) {
    table.SetTableName("UPD");
    table.FieldDefs().Add("ID", ftInteger);
    table.CreateTable();
    table.Open();
    // The rows are appended out of key order; after the primary key is added they must read back
    // as 1, 2, 3.
    for (int id : {3, 1, 2}) {
        table.AppendRecord({id});
    }
    table.Close();
    table.AddIndex("", "ID", ixPrimary | ixUnique);
    table.Open();
    std::vector<int> ids;
    for (table.First(); !table.Eof(); table.Next()) {
        ids.push_back(table.FieldByName("ID").AsInteger());
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(table.IndexDefs().FindPrimary() != nullptr);
    // And back, keeping a secondary index.
    table.Close();
    // The descending index is added before the primary key is deleted, so the table keeps one
    // index.
    table.AddIndex("Desc", "ID", ixDescending);
    table.DeleteIndex("");
    table.SetIndexName("Desc");
    table.Open();
    EXPECT_EQ(table.IndexDefs().Count(), 1);
    // Opening on the descending index, without calling First, must put the current record on ID 3.
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 3);
    EXPECT_FALSE(std::filesystem::exists(folder.File("UPD.PX")));
}

TEST_F(TableTest, TableOperations) {
    table.SetTableName("OPS");
    table.FieldDefs().Add("N", ftInteger);
    // The memo size of 5 is shorter than the stored value, and the test expects a .MB file to be
    // renamed along with the table.
    table.FieldDefs().Add("M", ftMemo, 5);
    EXPECT_FALSE(table.Exists());
    table.CreateTable();
    EXPECT_TRUE(table.Exists());
    table.Open();
    table.AppendRecord({1, "a long memo value"});
    table.Close();

    table.RenameTable("OPS2");
    EXPECT_EQ(table.TableName(), "OPS2");
    EXPECT_TRUE(std::filesystem::exists(folder.File("OPS2.MB")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("OPS.DB")));
    table.Open();
    EXPECT_EQ(table.FieldByName("M").AsString(), "a long memo value");

    // Exclusive opens keep everybody else out, and the other way round.
    TTable second(nullptr);
    second.SetDatabaseName(folder.Path());
    second.SetTableName("OPS2");
    second.SetExclusive(true);
    // An exclusive open must fail while another table object has the table open.
    EXPECT_THROW(second.Open(), EDatabaseError);
    EXPECT_THROW(table.DeleteTable(), EDatabaseError); // open
    table.Close();
    second.Open();
    TTable third(nullptr);
    third.SetDatabaseName(folder.Path());
    third.SetTableName("OPS2");
    // The reverse: a plain open must fail while second holds the table exclusively.
    EXPECT_THROW(third.Open(), EDatabaseError);
    second.EmptyTable();
    EXPECT_EQ(second.RecordCount(), 0);
    second.Close();

    table.DeleteTable();
    EXPECT_FALSE(table.Exists());
    // Deleting the table must remove every file it had, the .MB included.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(TableTest, AliasesAndBatchMove) {
    TSession session(nullptr);
    // The alias is added as "store" and looked up as "STORE"; re-adding it as "Store" must fail,
    // so alias names ignore case.
    session.AddStandardAlias("store", folder.Path());
    EXPECT_EQ(session.GetAliasParams("STORE"), std::vector<std::string>{"PATH=" + folder.Path()});
    EXPECT_THROW(session.AddStandardAlias("Store", "/elsewhere"), EDatabaseError);
    table.SetSession(&session);
    table.SetDatabaseName("store");
    table.SetTableName("SRC");
    table.FieldDefs().Add("X", ftInteger);
    table.FieldDefs().Add("Y", ftString, 8);
    table.CreateTable();
    table.Open();
    for (int i = 0; i < 30; ++i) {
        table.AppendRecord({i, "y" + std::to_string(i)});
    }
    TTable target(nullptr);
    target.SetSession(&session);
    target.SetDatabaseName("store");
    target.SetTableName("DST");
    target.FieldDefs().Add("P", ftInteger);
    target.FieldDefs().Add("Q", ftString, 8);
    target.IndexDefs().Add("", "P", ixPrimary);
    target.CreateTable();
    TBatchMove move(nullptr);
    // The source is open and the destination closed; the field names differ (X, Y against P, Q),
    // and the test expects each value to land in the field at the same position.
    move.Source = &table;
    move.Destination = &target;
    move.Execute();
    EXPECT_EQ(move.MovedCount(), 30);
    target.Open();
    target.Last();
    // Last on P's primary key is the row with P 29, whose Q must be "y29".
    EXPECT_EQ(target.FieldByName("Q").AsString(), "y29");
    session.DeleteAlias("store");
    EXPECT_FALSE(session.IsAlias("store"));
}

} // namespace
