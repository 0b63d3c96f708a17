/*
 * Tests how raw GPS fixes are posted to jobs: each JobRaw.db row (customer, task, start, posted
 * time, pack ID, record count) points to a RawRec.db row whose RawData holds an LZ-compressed
 * array of TPackedRawRecord. The fixture names a unit and pilot and builds the job tables before
 * each test. It opens at most one job table at a time through `table`, and releases it before the
 * store touches the same files. Pack undoes the compression so tests can check each fix that was
 * posted.
 */
#include "core/TLzMemoryStream.h"
#include "core/Tlzrw1.h"
#include "tests/core/RawStoreFixture.h"

#include <cstring>

namespace {

// One JobRaw.db row; the optional fields read back empty where the column is null, as on a start
// not yet posted.
struct TJobRow {
    int CustID;
    std::string TaskName;
    std::optional<double> Start, Posted;
    std::optional<int> RawRecID, NumRecords;
};

class RawJobPackTest : public RawStoreTest {
protected:
    const std::string JobFolder = "D:\\Kestrix\\JobRaw";

    RawJobPackTest() {
        globals->CurrentUnitName = "C-GXYZ";
        globals->CurrentPilotName = "Ann";
        checker.CheckGroup("Skyrow Air"); // the job tables, as at every start
    }

    // Replaces any table still held, so the fixture never keeps two job tables open.
    TTable& Open(const char* name) {
        table = std::make_unique<TTable>(nullptr);
        table->SetDatabaseName(JobFolder);
        table->SetTableName(name);
        table->Open();
        return *table;
    }

    // Rows come in the order of the update_start index, which the tests index by start time.
    std::vector<TJobRow> Jobs() {
        TTable& t = Open("JobRaw.db");
        t.SetIndexName("update_start");
        std::vector<TJobRow> rows;
        auto opt = [](const TField& f) {
            return f.IsNull() ? std::nullopt : std::optional<double>(f.AsFloat());
        };
        auto optInt = [](const TField& f) {
            return f.IsNull() ? std::nullopt : std::optional<int>(f.AsInteger());
        };
        for (t.First(); !t.Eof(); t.Next())
            rows.push_back(
                {t.FieldByName("CustID").AsInteger(), t.FieldByName("TaskName").AsString(),
                 opt(t.FieldByName("Last_update_start")), opt(t.FieldByName("Posted")),
                 optInt(t.FieldByName("RawRecID")), optInt(t.FieldByName("NumRecords"))});
        // Released here so the store can open JobRaw.db on the next call.
        table.reset();
        return rows;
    }

    // The packed fixes of a RawRec.db row.
    std::vector<TPackedRawRecord> Pack(int id) {
        TTable& t = Open("RawRec.db");
        EXPECT_TRUE(t.FindKey({id}));
        // The compressed bytes are copied into the stream, so the table can be released before
        // decompressing.
        TLzMemoryStream in(t.FieldByName("RawData").AsString()), out;
        table.reset();
        Tlzrw1 lz(nullptr);
        lz.UseStream = true;
        lz.InputStream = &in;
        lz.OutputStream = &out;
        lz.Decompress();
        // Integer division drops a trailing partial record: 420 bytes at 42 bytes each gives 10
        // records.
        std::vector<TPackedRawRecord> records(out.Bytes().size() / sizeof(TPackedRawRecord));
        std::memcpy(records.data(), out.Bytes().data(), records.size() * sizeof(TPackedRawRecord));
        return records;
    }

    // Customer and task must be set on the store before the start, as the start row takes them
    // from it.
    void Job(int cust, const std::string& task, TDateTime start) {
        store->SetCustomerID(cust);
        store->SetTaskName(task);
        store->StartJobRawRecord(start);
    }

    std::unique_ptr<TTable> table;
};

// Thirty fixes with kRows = 20 fill store 0 and ten rows of store 1, so this job's fixes span a
// store switch.
TEST_F(RawJobPackTest, AJobAcrossAStoreSwitchGetsAllItsFixesInTimeOrder) {
    TFixedDataTableHandler& s = StartedStore();
    Job(5, "North", T0 - kSecond);
    for (int i = 0; i < kRows + 10; ++i)
        Fix(T0 + i * kSecond, 40.0 + i);
    ASSERT_EQ(s.CurrentFileNumber(), 1);
    gps.AddGPSTimeFix(T0 + 100 * kSecond);

    s.PostRawDataToJobs(T0 + 100 * kSecond, false, false);
    const std::vector<TJobRow> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].NumRecords, kRows + 10);
    EXPECT_EQ(jobs[0].RawRecID, 1);
    // Posted is the time of the last fix, T0 + 29 s, not the post time T0 + 100 s.
    EXPECT_NEAR(*jobs[0].Posted, T0 + (kRows + 9) * kSecond, 1e-9);

    const std::vector<TPackedRawRecord> fixes = Pack(1);
    ASSERT_EQ(fixes.size(), static_cast<size_t>(kRows + 10));
    for (int i = 0; i < kRows + 10; ++i) {
        EXPECT_NEAR(fixes[i].GPSNow, T0 + i * kSecond, 1e-9) << i;
        EXPECT_DOUBLE_EQ(fixes[i].Lati, 40.0 + i);
        EXPECT_FLOAT_EQ(fixes[i].Alti, 1000.0f);
        EXPECT_EQ(fixes[i].Status, 2);
    }

    // Recording goes on without losing the row that was in edit.
    Fix(T0 + 200 * kSecond, 99.0);
    s.WriteDBtoDisk();
    store.reset();
    const std::vector<TRow> raw = Rows(Folder("RAW"));
    // Row 10 of store 1 was the row in edit when posting; the next fix commits it as Filled with
    // its values.
    EXPECT_DOUBLE_EQ(raw[9].Lati, 40.0 + kRows + 9);
    EXPECT_TRUE(raw[9].Filled);
    EXPECT_DOUBLE_EQ(raw[10].Lati, 99.0);
}

// Fixes run every 5 s from T0 to T0 + 95 s.
TEST_F(RawJobPackTest, GrabbingTheCurrentJobSplitsItsStartsAndDropsEmptyStarts) {
    TFixedDataTableHandler& s = StartedStore();
    Job(5, "North", T0);
    Job(5, "North", T0 + 30 * kSecond); // inside the first start's minute
    Job(6, "Other", T0 + 40 * kSecond);
    for (int i = 0; i < kRows; ++i)
        Fix(T0 + 5 * i * kSecond);
    {
        TTable& t = Open("JobRaw.db");
        // Customer, task, unit, pilot and a start of 0.0.
        t.AppendRecord({5, "North", "C-GXYZ", "Pilot", 0.0}); // a start without a time
        table.reset();
    }
    gps.AddGPSTimeFix(T0 + 200 * kSecond);
    s.SetCustomerID(5);
    s.SetTaskName("North");

    EXPECT_EQ(s.GrabRawForJob(), 2);
    const std::vector<TJobRow> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u); // the start at time 0 is gone
    // Both starts run to GPS now: fixes after T0 and after T0 + 30 s.
    EXPECT_EQ(jobs[0].NumRecords, kRows - 1);
    EXPECT_EQ(jobs[1].NumRecords, kRows - 7);
    EXPECT_NEAR(*jobs[0].Posted, T0 + 5 * (kRows - 1) * kSecond, 1e-9);
    EXPECT_FALSE(jobs[2].Posted.has_value()); // another job is not touched
}

// With no fix after the start, the job still posts with zero records at the post time.
TEST_F(RawJobPackTest, PackIDsContinueAfterTheLastRowAndAnEmptyPeriodStillPosts) {
    TFixedDataTableHandler& s = StartedStore();
    Job(5, "North", T0 + 1000 * kSecond); // no fix after this start
    {
        TTable& t = Open("RawRec.db");
        t.AppendRecord({1, "x"});
        t.AppendRecord({5, "y"}); // 2 to 4 were deleted
        table.reset();
    }
    s.PostRawDataToJobs(T0 + 2000 * kSecond, false, false);
    const std::vector<TJobRow> jobs = Jobs();
    // The next pack ID is the last one plus one (5 + 1), not the row count plus one.
    EXPECT_EQ(jobs[0].RawRecID, 6);
    EXPECT_EQ(jobs[0].NumRecords, 0);
    EXPECT_NEAR(*jobs[0].Posted, T0 + 2000 * kSecond, 1e-9);
}

TEST_F(RawJobPackTest, VerifiedPacksOfTheOldRecordSizeAreKeptAndDamagedOnesPostedAgain) {
    TFixedDataTableHandler& s = StartedStore();
    for (int i = 0; i < 10; ++i)
        Fix(T0 + i * kSecond);
    s.WriteDBtoDisk();
    // Two posted jobs: one packed in the older 42-byte layout, one damaged.
    TLzMemoryStream old(std::string(420, '\x01')), packed;
    Tlzrw1 lz(nullptr);
    lz.UseStream = true;
    lz.CompressMode = TCompressMode::Fast;
    lz.InputStream = &old;
    lz.OutputStream = &packed;
    lz.Compress();
    {
        TTable& t = Open("JobRaw.db");
        // Start, posted time, pack ID 1 and a count of 10, which matches the ten records packed
        // above.
        t.AppendRecord({5, "Old", "u", "p", T0 - 100 * kSecond, T0 - 50 * kSecond, 1, 10});
        t.AppendRecord({5, "North", "u", "p", T0 - kSecond, T0 + 9 * kSecond, 2, 10});
        table.reset();
        TTable& r = Open("RawRec.db");
        r.AppendRecord({1, packed.Bytes()});
        r.AppendRecord({2, std::string("WRZL\x2c\x00\x00\x00garbage", 15)});
        table.reset();
    }
    // With its last argument true, this call checks the packs already posted: the sound one keeps
    // its posted time, and the damaged one loses it.
    s.PostRawDataToJobs(T0 + 20 * kSecond, false, true);
    EXPECT_TRUE(Exists("JobRaw0")); // the damaged folder was copied aside
    std::vector<TJobRow> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(jobs[0].Posted.has_value()); // the old layout is sound
    EXPECT_FALSE(jobs[1].Posted.has_value());

    s.PostRawDataToJobs(T0 + 20 * kSecond, false, false);
    jobs = Jobs();
    // The ten fixes from T0 to T0 + 9 s all fall after the start at T0 - 1 s.
    EXPECT_EQ(jobs[1].NumRecords, 10); // posted again from the ring
    EXPECT_EQ(Pack(*jobs[1].RawRecID).size(), 10u);
}

} // namespace
