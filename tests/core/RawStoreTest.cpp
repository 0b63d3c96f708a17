#include "platform/os/TFileSearch.h"
#include "tests/core/RawStoreFixture.h"

namespace {

TEST_F(RawStoreTest, AFirstStartBuildsTheTemplateAndTheRing) {
    TFixedDataTableHandler& s = StartedStore();
    const std::vector<TRow> empty = Rows(Folder("rawempty"));
    ASSERT_EQ(empty.size(), static_cast<size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(empty[i].RawID, i + 1);
        EXPECT_FALSE(empty[i].Filled);
        EXPECT_FALSE(empty[i].GPSNow.has_value());
    }
    EXPECT_TRUE(Exists("RAW"));
    EXPECT_FALSE(Exists("RAW0"));
    for (const char* f : {"RAW1", "RAW2", "RAW3", "PROFILE"})
        EXPECT_TRUE(Exists(f)) << f;
    EXPECT_EQ(s.CurrentFileNumber(), 0);
    EXPECT_EQ(s.CurrentRecordNumber(), 1);
    EXPECT_EQ(s.IndexStack(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(s.IsClearingBlocks());
}

TEST_F(RawStoreTest, MissingTemplatesStopTheStart) {
    TFixedDataTableHandler& s = MakeStore();
    s.MasterTemplateName = "nomaster";
    s.EmptyTemplateName = "noempty";
    try {
        s.VerifyAndStart();
        ADD_FAILURE() << "no error";
    } catch (const EBadProtoType& e) {
        EXPECT_EQ(e.Message(), "The prototype databases are missing!");
    }
    EXPECT_FALSE(s.BaseIsVerified());

    TFixedDataTableHandler& p = MakeStore();
    p.ProfileFolderName = "PROFILE2";
    p.ProfileTemplateName = "noproftemp";
    try {
        p.VerifyAndStart();
        ADD_FAILURE() << "no error";
    } catch (const EBadProtoType& e) {
        EXPECT_EQ(e.Message(), "The profile prototype databases are missing!");
    }
}

TEST_F(RawStoreTest, FixesFillTheStoreAndTheRingTurnsWhenItIsFull) {
    TFixedDataTableHandler& s = StartedStore();
    for (int i = 0; i < kRows; ++i)
        Fix(T0 + i * kSecond, 50.0 + i);
    EXPECT_EQ(s.CurrentFileNumber(), 0);
    EXPECT_EQ(s.CurrentRecordNumber(), kRows);

    Fix(T0 + kRows * kSecond); // commits row N: RAW becomes RAW0, RAW1 becomes RAW
    EXPECT_EQ(s.CurrentFileNumber(), 1);
    EXPECT_EQ(s.CurrentRecordNumber(), 1);
    EXPECT_TRUE(Logged("Changing Raw Database to 1"));
    const std::vector<TRow> finished = Rows(Folder("RAW0"));
    ASSERT_EQ(finished.size(), static_cast<size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
        EXPECT_TRUE(finished[i].Filled) << i;
        EXPECT_NEAR(*finished[i].GPSNow, T0 + i * kSecond, 1e-9);
        EXPECT_DOUBLE_EQ(finished[i].Lati, 50.0 + i);
    }
    EXPECT_FALSE(Exists("RAW1"));
    EXPECT_EQ(s.IndexStack().back(), 0);

    // Round the ring: store 0 is taken again with its old rows, whose flags
    // are cleared ahead of the writer.
    for (int i = 0; i < 3 * kRows; ++i)
        Fix(T0 + (100 + i) * kSecond);
    EXPECT_EQ(s.CurrentFileNumber(), 0);
    EXPECT_EQ(s.CurrentRecordNumber(), 1);
    for (int i = 0; i < 8; ++i)
        Fix(T0 + (500 + i) * kSecond);
    s.WriteDBtoDisk();
    CopyCardTo("D/Snapshot");
    const std::vector<TRow> reused = Rows("D:\\Snapshot\\RAW");
    for (int i = 0; i < kRows; ++i) {
        if (i < 8)
            EXPECT_TRUE(reused[i].Filled) << i;
        else
            EXPECT_FALSE(reused[i].Filled) << i; // the current row and the old pass
    }
    EXPECT_NEAR(*reused[12].GPSNow, T0 + 12 * kSecond, 1e-9); // old rows keep their values
}

TEST_F(RawStoreTest, AFlushedStoreResumesAfterAPowerCut) {
    TFixedDataTableHandler& s = StartedStore();
    for (int i = 0; i < 5; ++i)
        Fix(T0 + i * kSecond, 60.0 + i);
    s.WriteDBtoDisk();
    EXPECT_EQ(dm.TableRaw->State(), dsEdit);
    EXPECT_EQ(dm.TableRaw->FieldByName("RawID").AsInteger(), 5);

    CopyCardTo("D/Cut"); // the card as the power cut leaves it
    const std::vector<TRow> onDisk = Rows("D:\\Cut\\RAW");
    EXPECT_TRUE(onDisk[3].Filled);
    EXPECT_FALSE(onDisk[4].Filled); // the row in edit, flushed unfilled
    EXPECT_NEAR(*onDisk[4].GPSNow, T0 + 4 * kSecond, 1e-9);

    TFixedDataTableHandler& again = MakeStore("D:\\Cut");
    ASSERT_TRUE(again.VerifyAndStart());
    EXPECT_EQ(again.CurrentFileNumber(), 0);
    EXPECT_EQ(again.CurrentRecordNumber(), 5);
    Fix(T0 + 10 * kSecond);
    Fix(T0 + 11 * kSecond);
    store.reset(); // closing flushes
    const std::vector<TRow> rows = Rows("D:\\Cut\\RAW");
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(rows[i].Lati, 60.0 + i);
    EXPECT_NEAR(*rows[4].GPSNow, T0 + 10 * kSecond, 1e-9);
    EXPECT_TRUE(rows[4].Filled);
}

TEST_F(RawStoreTest, DamagedFinishedStoresAreSetAsideAndReplaced) {
    StartedStore();
    store.reset();
    // RAW1: one row too many; RAW2: one too few; RAW3: N rows numbered past N.
    auto rows = Timed(kRows, T0);
    rows.emplace_back(kRows + 1, T0);
    WriteStore(Folder("RAW1"), rows);
    rows = Timed(kRows - 1, T0);
    rows.pop_back();
    WriteStore(Folder("RAW2"), rows);
    rows = Timed(kRows, T0);
    rows.back().first = kRows + 5;
    WriteStore(Folder("RAW3"), rows);

    TFixedDataTableHandler& s = MakeStore();
    ASSERT_TRUE(s.VerifyAndStart());
    for (const char* aside : {"RAWb0", "RAWb1", "RAWb2"})
        EXPECT_TRUE(Exists(aside)) << aside;
    EXPECT_FALSE(Exists("RAWb3"));
    for (const char* f : {"RAW1", "RAW2", "RAW3"}) {
        const std::vector<TRow> replaced = Rows(Folder(f));
        ASSERT_EQ(replaced.size(), static_cast<size_t>(kRows)) << f;
        EXPECT_FALSE(replaced[0].GPSNow.has_value()) << f;
    }
    // Nothing set aside was lost.
    size_t kept = 0;
    for (const char* aside : {"RAWb0", "RAWb1", "RAWb2"})
        kept += Rows(Folder(aside)).size();
    EXPECT_EQ(kept, static_cast<size_t>(3 * kRows));
}

TEST_F(RawStoreTest, ABrokenCurrentStoreIsRepairedAndRecordingMovesOn) {
    StartedStore();
    store.reset();
    // RAW: row 3 numbered 0, a fix at the end of time, rows 6..N unfilled.
    std::vector<std::pair<int, std::optional<double>>> rows;
    for (int i : {0, 1, 2, 4, 5})
        rows.emplace_back(i, T0 + i * kSecond);
    rows.emplace_back(6, 76021.0);
    for (int i = 7; i <= kRows; ++i)
        rows.emplace_back(i, std::nullopt);
    WriteStore(Folder("RAW"), rows);

    TFixedDataTableHandler& s = MakeStore();
    ASSERT_TRUE(s.VerifyAndStart());
    EXPECT_TRUE(
        Logged("calling ChangeToNextDatabase because FixBrokenCurrentRawFile returned true"));
    EXPECT_EQ(s.CurrentFileNumber(), 1);
    const std::vector<TRow> repaired = Rows(Folder("RAW0"));
    ASSERT_EQ(repaired.size(), static_cast<size_t>(kRows));
    for (int i = 0; i < kRows; ++i)
        EXPECT_EQ(repaired[i].RawID, i + 1);
    // Rows 1, 2, 4, 5 kept in order; 0 and the late fix gone; the rest unfilled.
    const int kept[] = {1, 2, 4, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(*repaired[i].GPSNow, T0 + kept[i] * kSecond, 1e-9);
    EXPECT_FALSE(repaired[4].GPSNow.has_value());
}

TEST_F(RawStoreTest, ASwitchCutShortByACrashLosesNoStore) {
    TFixedDataTableHandler& s = StartedStore();
    for (int i = 0; i < 2 * kRows + 3; ++i)
        Fix(T0 + i * kSecond);
    ASSERT_EQ(s.CurrentFileNumber(), 2);
    store.reset();
    // The crash: RAW was renamed to RAW2 but RAW3 not yet taken.
    ASSERT_TRUE(RenameFile(Folder("RAW"), Folder("RAW2")));

    TFixedDataTableHandler& again = MakeStore();
    ASSERT_TRUE(again.VerifyAndStart());
    // Store 3 (never written: the oldest) is taken; stores 0..2 keep their fixes.
    EXPECT_EQ(again.CurrentFileNumber(), 3);
    EXPECT_NEAR(*Rows(Folder("RAW0"))[0].GPSNow, T0, 1e-9);
    EXPECT_NEAR(*Rows(Folder("RAW1"))[0].GPSNow, T0 + kRows * kSecond, 1e-9);
    EXPECT_NEAR(*Rows(Folder("RAW2"))[0].GPSNow, T0 + 2 * kRows * kSecond, 1e-9);
    EXPECT_FALSE(Exists("RAWb0"));
}

} // namespace

namespace {

TEST_F(RawStoreTest, OneStoreTooManySetsTheOldestAsideInsteadOfDeletingOne) {
    StartedStore();
    store.reset();
    WriteStore(Folder("RAW0"), Timed(kRows, T0 + 1000 * kSecond));
    WriteStore(Folder("RAW1"), Timed(kRows, T0));
    WriteStore(Folder("RAW2"), Timed(kRows, T0 + 2000 * kSecond));
    WriteStore(Folder("RAW3"), Timed(kRows, T0 + 3000 * kSecond));

    TFixedDataTableHandler& s = MakeStore();
    ASSERT_TRUE(s.VerifyAndStart());
    EXPECT_EQ(s.CurrentFileNumber(), 1);
    EXPECT_FALSE(Exists("RAW1"));
    EXPECT_NEAR(*Rows(Folder("RAWb0"))[0].GPSNow, T0, 1e-9);
    EXPECT_NEAR(*Rows(Folder("RAW0"))[0].GPSNow, T0 + 1000 * kSecond, 1e-9);
}

} // namespace

namespace {

// The fixes of a flight: `count` fixes one second apart from `start`.
class RawRestartTest : public RawStoreTest {
protected:
    void Fly(int count, double start) {
        for (int i = 0; i < count; ++i)
            Fix(T0 + (start + i) * kSecond, 40.0 + start + i);
    }

    // The committed rows of a store are exactly the fixes from `start` on.
    void ExpectFlight(const std::string& folder, int committed, double start) {
        const std::vector<TRow> rows = Rows(Folder(folder));
        ASSERT_EQ(rows.size(), static_cast<size_t>(kRows)) << folder;
        for (int i = 0; i < committed; ++i) {
            EXPECT_TRUE(rows[i].Filled) << folder << " row " << i + 1;
            ASSERT_TRUE(rows[i].GPSNow.has_value()) << folder << " row " << i + 1;
            EXPECT_NEAR(*rows[i].GPSNow, T0 + (start + i) * kSecond, 1e-9) << i + 1;
            EXPECT_DOUBLE_EQ(rows[i].Lati, 40.0 + start + i) << i + 1;
        }
        // A full store has no row after the flight.
        if (committed < kRows) {
            EXPECT_FALSE(rows[size_t(committed)].Filled) << folder << " row " << committed + 1;
        }
    }

    // Closes the store the way the cockpit closes it: every store, the
    // current one too, is indexed first.
    void Close() {
        store->IndexAllStores();
        store.reset();
    }
};

TEST_F(RawRestartTest, AFlightAfterACrashAtAFullStoreIsKept) {
    TFixedDataTableHandler& s = StartedStore();
    Fly(kRows, 0);
    // The crash: row N committed, the switch to the next store not begun.
    dm.TableRaw->FieldByName("Filled").SetAsBoolean(true);
    dm.TableRaw->Post();
    s.WriteDBtoDisk();
    store.reset();

    TFixedDataTableHandler& again = MakeStore();
    ASSERT_TRUE(again.VerifyAndStart());
    EXPECT_TRUE(Logged("calling ChangeToNextDatabase because we are at eof"));
    EXPECT_EQ(again.CurrentFileNumber(), 1);
    Fly(6, 100);
    Close();

    TFixedDataTableHandler& third = MakeStore();
    ASSERT_TRUE(third.VerifyAndStart());
    EXPECT_EQ(third.CurrentFileNumber(), 1);
    EXPECT_EQ(third.CurrentRecordNumber(), 6) << "the flight's rows are not recorded over";
    store.reset();
    EXPECT_FALSE(Logged("Fixing Raw file"));
    ExpectFlight("RAW", 5, 100);
    ExpectFlight("RAW0", kRows, 0);
}

// A flush or an index scan before the first fix (a job posted at start-up)
// leaves the current row to the first fix instead of committing it unwritten.
TEST_F(RawRestartTest, TheFirstFixAfterAStartTakesTheCurrentRowWhateverRanBefore) {
    StartedStore();
    Fly(3, 0);
    store.reset();
    for (int round = 0; round < 2; ++round) {
        TFixedDataTableHandler& s = MakeStore();
        ASSERT_TRUE(s.VerifyAndStart());
        const int current = 3 + 3 * round;
        ASSERT_EQ(s.CurrentRecordNumber(), current);
        if (round == 0)
            s.IndexAllStores();
        else
            s.WriteDBtoDisk();
        Fly(4, current - 1);
        store.reset();
        ExpectFlight("RAW", current + 2, 0);
    }
}

// Cards recorded before the empty first row was mended hold a committed row
// without a fix; the scan at the close repairs the store, and recording moves
// on rather than keep writing into rows the repair marked free.
TEST_F(RawRestartTest, ARepairOfTheCurrentStoreAtTheCloseKeepsItsFixes) {
    StartedStore();
    store.reset();
    auto rows = Timed(4, T0 + 1000 * kSecond);
    rows[0].second.reset();
    WriteStore(Folder("RAW"), rows);
    {
        TTable t(nullptr);
        t.SetDatabaseName(Folder("RAW"));
        t.SetTableName("rawdata.db");
        t.Open();
        t.Edit(); // row 1: committed, no fix
        t.FieldByName("Filled").SetAsBoolean(true);
        t.Post();
    }
    TFixedDataTableHandler& s = MakeStore();
    ASSERT_TRUE(s.VerifyAndStart());
    ASSERT_EQ(s.CurrentRecordNumber(), 5);
    Fly(3, 1004);
    Close();
    EXPECT_TRUE(Logged("calling ChangeToNextDatabase because the current raw table was repaired"));

    TFixedDataTableHandler& again = MakeStore();
    ASSERT_TRUE(again.VerifyAndStart());
    EXPECT_EQ(again.CurrentFileNumber(), 1);
    store.reset();
    const std::vector<TRow> kept = Rows(Folder("RAW0"));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(kept[i].GPSNow.has_value()) << i;
        EXPECT_NEAR(*kept[i].GPSNow, T0 + (1001 + i) * kSecond, 1e-9) << i;
    }
}

} // namespace
