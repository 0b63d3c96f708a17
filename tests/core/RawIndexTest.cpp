#include "core/TFileCheckThread.h"
#include "tests/core/RawStoreFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct TStretch {
    int File, FromID, ToID;
    double From, To;
};

class RawIndexTest : public RawStoreTest {
protected:
    std::vector<TStretch> Index() const {
        TTable t(nullptr);
        t.SetDatabaseName(Root);
        t.SetTableName("RawIndex.db");
        t.SetReadOnly(true);
        t.Open();
        std::vector<TStretch> rows;
        for (t.First(); !t.Eof(); t.Next())
            rows.push_back(
                {t.FieldByName("FileNumber").AsInteger(), t.FieldByName("FromRawID").AsInteger(),
                 t.FieldByName("ToRawID").AsInteger(), t.FieldByName("FromGPSNow").AsDateTime(),
                 t.FieldByName("ToGPSNow").AsDateTime()});
        return rows;
    }
};

TEST_F(RawIndexTest, EachStretchOfRecordingBecomesOneIndexRow) {
    TFixedDataTableHandler& s = StartedStore(); // queued: 1, 2, 3 (3 first)
    // Store 3: rows 1..8 recorded, the rest never filled.
    WriteStore(Folder("RAW3"), Timed(8, T0));
    // Store 2: a pause of exactly 120 s keeps the stretch, one of 121 s splits it.
    std::vector<std::pair<int, std::optional<double>>> rows;
    double t = T0 + 1000 * kSecond;
    for (int i = 1; i <= kRows; ++i) {
        rows.emplace_back(i, t);
        t += (i == 5 ? 120 : i == 6 ? 121 : 1) * kSecond;
    }
    WriteStore(Folder("RAW2"), rows);
    // Store 1: its folder is gone.
    ASSERT_TRUE(RenameFile(Folder("RAW1"), Folder("elsewhere")));

    EXPECT_FALSE(s.ThreadCheckRawTable(false));
    EXPECT_FALSE(s.ThreadCheckRawTable(false));
    EXPECT_TRUE(s.ThreadCheckRawTable(false));
    EXPECT_TRUE(s.StoresIndexed());
    EXPECT_TRUE(s.IndexStack().empty());

    const std::vector<TStretch> index = Index();
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0].File, 3);
    EXPECT_EQ(index[0].FromID, 1);
    EXPECT_EQ(index[0].ToID, 8);
    EXPECT_NEAR(index[0].From, T0, 1e-9);
    EXPECT_NEAR(index[0].To, T0 + 7 * kSecond, 1e-9);
    EXPECT_EQ(index[1].File, 2);
    EXPECT_EQ(index[1].FromID, 1);
    EXPECT_EQ(index[1].ToID, 6);
    EXPECT_EQ(index[2].FromID, 7);
    EXPECT_EQ(index[2].ToID, kRows);
}

TEST_F(RawIndexTest, AStoreWithAGapIsRepairedAndIndexedFromItsFirstRow) {
    TFixedDataTableHandler& s = StartedStore();
    std::vector<std::pair<int, std::optional<double>>> rows;
    for (int i = 1; i <= kRows; ++i)
        if (i != 4)
            rows.emplace_back(i, T0 + i * kSecond);
    WriteStore(Folder("RAW3"), rows);

    s.ThreadCheckRawTable(false);
    EXPECT_TRUE(Logged("Fixing Raw file: D:\\Kestrix\\RAW3"));
    const std::vector<TStretch> index = Index();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].FromID, 1);
    EXPECT_EQ(index[0].ToID, kRows - 1);
    const std::vector<TRow> repaired = Rows(Folder("RAW3"));
    ASSERT_EQ(repaired.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(repaired[3].RawID, 4);
    EXPECT_NEAR(*repaired[3].GPSNow, T0 + 5 * kSecond, 1e-9);
    EXPECT_FALSE(repaired.back().GPSNow.has_value());
}

TEST_F(RawIndexTest, NothingIsIndexedBeforeTheReceiverHasSetTheClock) {
    gps.ClockSetFromReceiver = false;
    TFixedDataTableHandler& s = StartedStore();
    EXPECT_FALSE(s.ThreadCheckRawTable(false));
    EXPECT_EQ(s.IndexStack(), (std::vector<int32_t>{1, 2, 3}));
    s.IndexAllStores(); // must return, not spin
    EXPECT_FALSE(s.StoresIndexed());
    EXPECT_FALSE(FileExists(Root + "\\RawIndex.db"));
}

TEST_F(RawIndexTest, TheThreadIndexesOneStorePerWakeUpUntilStopped) {
    TFixedDataTableHandler& s = MakeStore();
    s.StartFileCheck = true;
    int started = 0, ended = 0;
    s.OnFileCheckStarted = [&](TObject* sender) {
        EXPECT_EQ(sender, &s);
        ++started;
    };
    s.OnFileCheckTerminated = [&](TObject* sender) {
        EXPECT_EQ(sender, &s);
        ++ended;
    };
    ASSERT_TRUE(s.VerifyAndStart());
    ASSERT_NE(s.FileCheckThread(), nullptr);
    EXPECT_EQ(started, 1);

    clock.WaitForTimedWaiters(1); // asleep for 30 s
    EXPECT_EQ(s.IndexStack().size(), 3u);
    clock.Advance(TFileCheckThread::WakeIntervalMs);
    // One store done; the thread runs on its own, so look until it has.
    for (int i = 0; i < 500 && s.IndexStack().size() == 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    clock.WaitForTimedWaiters(1); // asleep again
    EXPECT_EQ(s.IndexStack(), (std::vector<int32_t>{1, 2}));

    s.StopFileCheckThread();
    EXPECT_EQ(s.FileCheckThread(), nullptr);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(s.IndexStack(), (std::vector<int32_t>{1, 2}));
}

// The file check thread takes the newest store off the queue and ends where
// that is the store being recorded; a finished store is therefore queued only
// once recording has moved on, or a thread waking during the switch would
// drop it and leave the rest unindexed. Watched from another thread through
// three turns of the ring: the newest store queued is never the current one.
TEST_F(RawIndexTest, AFinishedStoreIsQueuedOnlyOnceRecordingHasMovedOn) {
    TFixedDataTableHandler& s = StartedStore();
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread watcher([&] {
        while (!done) {
            const int32_t current = s.CurrentFileNumber();
            const std::vector<int32_t> queued = s.IndexStack();
            if (!queued.empty() && queued.back() == current && s.CurrentFileNumber() == current)
                ++seen;
        }
    });
    for (int i = 0; i < 3 * kStores * kRows; ++i)
        Fix(T0 + i * kSecond);
    done = true;
    watcher.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(s.IndexStack().size(), 3u + 3 * kStores - 1);
}

} // namespace
