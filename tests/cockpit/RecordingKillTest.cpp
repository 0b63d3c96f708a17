// The cockpit's recording cut off by kill -9: a child process records a
// flight from a scripted receiver on the virtual clock and is killed at a
// chosen point (in the middle of a row, at each step of a store switch, in
// the index thread's repair of a finished store). The card must then read
// cleanly and hold its committed rows as a gap-free prefix in time order, and
// a restart must record the next flight and keep it for the start after.

#include "core/TFixedDataTableHandler.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "tests/cockpit/RecordingFixture.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using F = TFormFlight_Bag;

constexpr int Rows = TCockpitCard::RowsPerStore;
constexpr int FirstFlight = 0;   // seconds after 3600 into the GPS week
constexpr int NextFlight = 1000; // the flight after the restart
constexpr int OldFlight = -3000; // an earlier flight on the card

// Set in the child as it reaches its kill point; the kill may follow a moment
// later, from another thread.
std::atomic<bool> killPointReached{false};

[[noreturn]] void Die() {
    ::raise(SIGKILL);
    _exit(4);
}

class RecordingKill : public TRecordingTest {
protected:
    std::function<void(int)> AfterFix;

    // One fix a second, zig-zagging so that the fitter starts a row with
    // every fix; the data-post timer every five fixes (the flush follows at
    // the next write). `AfterFix` runs after each fix.
    void Fly(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            clock.Advance(1000);
            Feed(BestPos(3600 + i, 49.2 + i * 0.001 + (i % 2) * 0.002));
            if (i % 5 == 4)
                form->fDataPostTimerCode();
            if (AfterFix)
                AfterFix(i);
        }
    }

    // The child records the first flight (`count` fixes) from a fresh start
    // and is expected to die on the way. A kill point on the file check thread
    // may come after the flight: see AwaitIndexThreadKill.
    void RunKilled(int count, const std::function<void()>& arm, bool onIndexThread = false) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                StartRecording();
                globals->CycleState = F::csRunning;
                arm();
                Fly(FirstFlight, count);
                if (onIndexThread)
                    AwaitIndexThreadKill();
            } catch (...) {
            }
            _exit(killPointReached ? NotKilled : NeverReached);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << Outcome(status);
    }

    // Exit codes of a child that was not killed.
    static constexpr int NeverReached = 3;
    static constexpr int NotKilled = 5;

    // The file check thread wakes on the virtual clock, and a busy machine can
    // leave it far behind the flight (it runs at a low priority, and the
    // store may start it again after a switch): the clock goes on, without
    // fixes, until the kill point is reached, within a real-time bound well
    // inside the test's time-out; once the point is reached, the child only
    // waits for the kill.
    void AwaitIndexThreadKill() {
        using namespace std::chrono;
        const auto giveUp = steady_clock::now() + seconds(200);
        while (steady_clock::now() < giveUp) {
            if (!killPointReached)
                clock.Advance(1000);
            std::this_thread::sleep_for(milliseconds(100));
        }
    }

    // Why the child was not killed, with what it logged.
    std::string Outcome(int status) const {
        std::string why;
        if (WIFSIGNALED(status))
            why = "the child died of signal " + std::to_string(WTERMSIG(status));
        else if (WEXITSTATUS(status) == NeverReached)
            why = "the child never reached its kill point";
        else if (WEXITSTATUS(status) == NotKilled)
            why = "the child reached its kill point but was not killed";
        else
            why = "the child ended with " + std::to_string(WEXITSTATUS(status));
        std::string log;
        try {
            log = sandbox.ReadFile("D/Kestrix/error.txt"); // the card's error log
        } catch (...) {
        }
        return why + "; its log:\n" + log;
    }

    // Kill points the program's own messages mark.
    void DieOnLog(const std::string& text, int delayUs = -1) {
        globals->DebugHook = [text, delayUs](const std::string& line) {
            AppendErrorLog(line);
            if (line.find(text) == std::string::npos)
                return;
            killPointReached = true;
            if (delayUs < 0)
                Die();
            // Somewhere in what follows the line, on whatever thread runs it.
            std::thread([delayUs] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                Die();
            }).detach();
        };
    }
    void DieOnShow(const std::function<bool(const std::string&)>& when) {
        globals->ShowMessageHook = [when](std::string_view format,
                                          const std::vector<TVarRec>& args) {
            if (when(FormatArgs(format, args)))
                Die();
        };
    }

    static std::string Store(const std::string& folder) { return "D:\\Kestrix\\" + folder; }
    static bool Exists(const std::string& folder) { return DirectoryExists(Store(folder)); }

    struct TRow {
        int RawID;
        bool Filled;
        bool Timed;
        double GPSNow;
    };
    // Every row of a store, read to the end: a damaged table throws. Opened
    // writable, as the program opens its stores, an index that an interrupted
    // update left behind is rebuilt rather than reported.
    static std::vector<TRow> AllRows(const std::string& folder, bool writable = false) {
        TTable t(nullptr);
        t.SetDatabaseName(Store(folder));
        t.SetTableName("rawdata.db");
        t.SetReadOnly(!writable);
        t.Open();
        std::vector<TRow> rows;
        for (t.First(); !t.Eof(); t.Next()) {
            const TField& time = t.FieldByName("GPSNow");
            rows.push_back({t.FieldByName("RawID").AsInteger(), t.FieldByName("Filled").AsBoolean(),
                            !time.IsNull(), time.IsNull() ? 0.0 : time.AsDateTime()});
            for (const char* f : {"Lati", "Longi", "Alti", "Status", "PointType"})
                t.FieldByName(f).AsString();
        }
        return rows;
    }

    // The store folders on the card: RAW, RAW<i> and those set aside (RAWb<k>).
    static std::vector<std::string> StoreFolders() {
        std::vector<std::string> folders;
        for (const TSearchRec& rec : TFileSearch::List("D:\\Kestrix\\RAW*", faDirectory)) {
            const std::string rest = rec.Name.substr(3);
            const size_t digits = rest.find_first_not_of("b0123456789");
            if ((rec.Attr & faDirectory) != 0 && digits == std::string::npos)
                folders.push_back(rec.Name);
        }
        return folders;
    }

    // Every store reads to its end; the committed rows (those a start counts
    // as recorded) of the finished stores 0 .. current-1 and then of RAW form
    // one sequence: in each store a run of filled rows from row 1, numbered
    // without gaps, with GPS times rising across the whole sequence.
    // Returns the committed GPS times.
    std::vector<double> CheckCard(int current) {
        for (const std::string& folder : StoreFolders()) {
            std::vector<TRow> rows;
            EXPECT_NO_THROW(rows = AllRows(folder)) << folder << " does not read";
            if (folder.find('b') == std::string::npos) {
                EXPECT_EQ(rows.size(), static_cast<size_t>(Rows)) << folder;
            }
        }
        std::vector<double> times;
        std::vector<std::string> ring;
        for (int i = 0; i < current; ++i)
            ring.push_back("RAW" + std::to_string(i));
        ring.push_back("RAW");
        for (const std::string& folder : ring) {
            const std::vector<TRow> rows = AllRows(folder);
            size_t filled = 0;
            while (filled < rows.size() && rows[filled].Filled)
                ++filled;
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].RawID, static_cast<int>(i + 1)) << folder;
                if (i >= filled) {
                    EXPECT_FALSE(rows[i].Filled) << folder << " row " << i + 1 << " after a gap";
                    continue;
                }
                EXPECT_TRUE(rows[i].Timed) << folder << " row " << i + 1 << " holds no fix";
                if (!times.empty()) {
                    EXPECT_GT(rows[i].GPSNow, times.back()) << folder << " row " << i + 1;
                }
                times.push_back(rows[i].GPSNow);
            }
        }
        return times;
    }

    static size_t CountFrom(const std::vector<double>& times, int from, int to) {
        size_t n = 0;
        for (double t : times)
            if (t >= GpsTime(3600 + from) - Second / 10 && t < GpsTime(3600 + to))
                ++n;
        return n;
    }

    // After the kill the card reads; a restart records the next flight of 30
    // fixes and closes as the cockpit closes; the start after that resumes
    // where the close left. The card then holds at least `kept` rows of the
    // first flight and every row of the next one, committed.
    void RestartAndCheck(size_t kept) {
        for (const std::string& folder : StoreFolders())
            EXPECT_NO_THROW(AllRows(folder, true)) << folder << " does not read after the kill";
        StartRecording();
        globals->CycleState = F::csRunning;
        TFixedDataTableHandler* store = form->RawHandler();
        Fly(NextFlight, 30);
        store->PostRawDataToJobs(gps->GetGPSNow(), false, false);
        const int file = store->CurrentFileNumber();
        const int record = store->CurrentRecordNumber();
        form->MainRawHandler.reset(); // the close's last flush
        form->SetUpRawStore();        // the next start
        store = form->RawHandler();
        EXPECT_EQ(store->CurrentFileNumber(), file);
        EXPECT_EQ(store->CurrentRecordNumber(), record) << "the start records over committed rows";
        form->MainRawHandler.reset();

        const std::vector<double> after = CheckCard(file);
        // The fitter's first sample starts no row: each fix from the second
        // on started one, and the last was still being edited.
        EXPECT_EQ(CountFrom(after, NextFlight + 1, NextFlight + 29), 28u);
        EXPECT_GE(CountFrom(after, FirstFlight, NextFlight), kept);
    }
};

TEST_F(RecordingKill, InTheMiddleOfARow) {
    AfterFix = [](int i) {
        if (i == 22)
            Die(); // a fix being edited; the last flush, at fix 20, holds fixes 1..19
    };
    RunKilled(30, [] {});
    RestartAndCheck(19);
}

// The steps of the switch from a full store 0 to store 1, each marked by what
// it leaves on the card: a folder that exists and one that does not.
struct TSwitchPoint {
    const char* Name;
    const char* Present;
    const char* Missing;
};
const TSwitchPoint SwitchPoints[] = {{"BeforeTheFirstRename", "RAW", "RAW0"},
                                     {"BetweenTheRenames", "RAW0", "RAW"},
                                     {"AfterTheSecondRename", "RAW0", "RAW1"}};

class RecordingKillAtSwitch : public RecordingKill, public ::testing::WithParamInterface<size_t> {
protected:
    void Arm() {
        switch (GetParam()) {
        case 0:
            AfterFix = [this](int) {
                // Row N is in edit: the next fix commits it, and the switch
                // pumps the message queue before it renames anything.
                if (form->RawHandler()->CurrentRecordNumber() == Rows)
                    Application->Post([] { Die(); });
            };
            break;
        case 1:
            DieOnLog("Changing Raw Database to");
            break;
        default: {
            auto switching = std::make_shared<bool>(false);
            DieOnShow([switching](const std::string& shown) {
                if (shown.find("Changing to next raw database") != std::string::npos)
                    *switching = true;
                return *switching && shown.empty(); // the switch's last step clears the message
            });
        }
        }
    }
};

TEST_P(RecordingKillAtSwitch, LosesNoCommittedRow) {
    const TSwitchPoint& point = SwitchPoints[GetParam()];
    RunKilled(50, [&] { Arm(); });
    EXPECT_TRUE(Exists(point.Present)) << point.Present;
    EXPECT_FALSE(Exists(point.Missing)) << point.Missing;
    RestartAndCheck(34);
}

INSTANTIATE_TEST_SUITE_P(Steps, RecordingKillAtSwitch,
                         ::testing::Range<size_t>(0, std::size(SwitchPoints)),
                         [](const auto& info) { return SwitchPoints[info.param].Name; });

// Store 2, the first the index thread takes, holds an older flight and a row
// numbered out of sequence, so the thread repairs it; the child dies as the
// repair begins or a moment into it (microseconds after).
class RecordingKillInRepair : public RecordingKill, public ::testing::WithParamInterface<int> {
protected:
    static void DamageStore2() {
        TTable t(nullptr);
        t.SetDatabaseName(Store("RAW2"));
        t.SetTableName("rawdata.db");
        t.Open();
        t.First();
        for (int i = 0; i < 10; ++i, t.Next()) {
            t.Edit();
            t.FieldByName("GPSNow").SetAsDateTime(GpsTime(3600 + OldFlight + i));
            t.FieldByName("Filled").SetAsBoolean(true);
            t.Post();
        }
        t.FindKey({15});
        t.Edit();
        t.FieldByName("RawID").SetAsInteger(0);
        t.Post();
    }
};

TEST_P(RecordingKillInRepair, LosesNoCommittedRowAndNoOldFix) {
    RunKilled(
        45,
        [&] {
            DamageStore2();
            DieOnLog("Fixing Raw file: D:\\Kestrix\\RAW2", GetParam());
        },
        true);
    RestartAndCheck(24);
    size_t old = 0;
    for (const std::string& folder : StoreFolders())
        for (const TRow& row : AllRows(folder))
            old += row.Timed && row.GPSNow < GpsTime(3600 + OldFlight + 10) ? 1 : 0;
    EXPECT_EQ(old, 10u) << "the older flight is kept, in its store or set aside";
}

INSTANTIATE_TEST_SUITE_P(Moments, RecordingKillInRepair, ::testing::Values(-1, 200, 2000),
                         [](const auto& info) {
                             return info.param < 0 ? std::string("AsItBegins")
                                                   : std::to_string(info.param) + "usIn";
                         });

} // namespace
