// The raw store through a power loss at every change of its table files in
// turn: the changes since each file's last sync are lost, torn or kept out
// of order. Every fix committed before the last flush that finished must
// read back, and the store's table must stay readable.
#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxFile.h"
#include "platform/paradox/TPxFileWatch.h"
#include "tests/core/RawStoreFixture.h"
#include "tests/platform/os/support/TPowerLossLog.h"
#include "tests/platform/os/support/TPowerLossPlan.h"

#include <iostream>

namespace {

// Watches the table files while it lives and cuts the card's power after
// `after` changes (never when negative): the cut change and everything
// after it is refused, and Log holds what was not synced.
class TPowerCut : public TPxFileWatch {
public:
    explicit TPowerCut(int64_t after) : after_(after) { TPxFile::SetWatch(this); }
    ~TPowerCut() override { TPxFile::SetWatch(nullptr); }
    TPowerCut(const TPowerCut&) = delete;
    TPowerCut& operator=(const TPowerCut&) = delete;

    void BeforeWrite(const std::string& path, uint64_t offset, const void* bytes,
                     size_t count) override {
        Admit();
        Log.Write(path, static_cast<int64_t>(offset), bytes, static_cast<int64_t>(count));
        RefuseAtTheCut();
    }
    void BeforeTruncate(const std::string& path, uint64_t size) override {
        Admit();
        Log.Resize(path, static_cast<int64_t>(size));
        RefuseAtTheCut();
    }
    void BeforeSync(const std::string& path) override {
        if (tripped_)
            throw EDBEngineError("Simulated power loss: the card is gone");
        Log.Synced(path);
    }

    int64_t Changes() const noexcept { return changes_; }
    bool Tripped() const noexcept { return tripped_; }

    TPowerLossLog Log;

private:
    void Admit() {
        if (tripped_)
            throw EDBEngineError("Simulated power loss: the card is gone");
        ++changes_;
    }
    // The cut change may reach the card in part: the log has it.
    void RefuseAtTheCut() {
        if (after_ >= 0 && changes_ > after_) {
            tripped_ = true;
            throw EDBEngineError("Simulated power loss during a change");
        }
    }

    int64_t after_;
    int64_t changes_ = 0;
    bool tripped_ = false;
};

class RawStorePowerLossTest : public RawStoreTest {
protected:
    static constexpr int kFixes = 14; // flushed after fixes 2, 5, 8 and 11

    RawStorePowerLossTest() {
        StartedStore();
        store.reset();
        namespace fs = std::filesystem;
        fs::copy(sandbox.Native("D/Kestrix"), sandbox.Native("D/Start"),
                 fs::copy_options::recursive);
    }

    // A flight over a fresh copy of the started card under D:\Run, flushed
    // every third fix, with the power cut after `after` changes. The fixes
    // committed before the last flush that finished.
    int Fly(TPowerCut& cut) {
        int flushed = 0;
        try {
            for (int i = 0; i < kFixes; ++i) {
                Fix(T0 + i * kSecond, 40.0 + i);
                if (i % 3 != 2)
                    continue;
                store->WriteDBtoDisk();
                if (!cut.Tripped())
                    flushed = i; // rows 1..i hold fixes 0..i-1; the row in edit is fix i
            }
        } catch (const Exception&) {
            // The power is gone.
        }
        store.reset();
        try {
            dm.TableRaw->Close();
        } catch (const Exception&) {
        }
        return flushed;
    }

    void Prepare() {
        namespace fs = std::filesystem;
        fs::remove_all(sandbox.Native("D/Run"));
        fs::copy(sandbox.Native("D/Start"), sandbox.Native("D/Run"), fs::copy_options::recursive);
        TFixedDataTableHandler& s = MakeStore("D:\\Run");
        ASSERT_TRUE(s.VerifyAndStart());
        s.WriteDBtoDisk();
    }

    // Every table of the ring reads, one of them holds the flushed fixes
    // (the store moves on to the next table when a write fails), and so
    // after a restart.
    void Check(int flushed, const std::string& what) {
        ExpectFlightKept(flushed, what);
        TFixedDataTableHandler& again = MakeStore("D:\\Run");
        ASSERT_TRUE(again.VerifyAndStart()) << what;
        store.reset();
        ExpectFlightKept(flushed, what + ", restarted");
    }

    void ExpectFlightKept(int flushed, const std::string& what) {
        bool kept = flushed == 0;
        for (const char* name : {"RAW", "RAW0", "RAW1", "RAW2", "RAW3"}) {
            const std::string folder = std::string("D:\\Run\\") + name;
            if (!DirectoryExists(folder))
                continue;
            std::vector<TRow> rows;
            try {
                rows = Rows(folder);
            } catch (const Exception& e) {
                ADD_FAILURE() << what << ": " << name << " is unreadable: " << e.Message();
                continue;
            }
            kept = kept || HoldsFlight(rows, flushed);
        }
        EXPECT_TRUE(kept) << what << ": no table holds the " << flushed << " flushed fixes";
    }

    static bool HoldsFlight(const std::vector<TRow>& rows, int flushed) {
        if (rows.size() < static_cast<size_t>(flushed))
            return false;
        for (int i = 0; i < flushed; ++i)
            if (!rows[i].Filled || rows[i].Lati != 40.0 + i)
                return false;
        return true;
    }
};

TEST_F(RawStorePowerLossTest, PowerLossKeepsEveryFlushedFix) {
    Prepare();
    int64_t changes = 0;
    {
        TPowerCut counting(-1);
        EXPECT_EQ(Fly(counting), kFixes - 3);
        changes = counting.Changes();
    }
    Check(kFixes - 3, "undisturbed run");
    ASSERT_GT(changes, 10);
    const TPowerLossPlan plan(changes);
    int64_t runs = 0;
    plan.ForEach([&](int64_t after, uint32_t pattern) {
        Prepare();
        int flushed = 0;
        {
            TPowerCut cut(after);
            flushed = Fly(cut);
            EXPECT_TRUE(cut.Tripped()) << after;
            cut.Log.LosePower(pattern);
        }
        ++runs;
        Check(flushed, "power cut after change " + std::to_string(after) + " of " +
                           std::to_string(changes) + ", pattern " + std::to_string(pattern));
        return !HasFailure();
    });
    if (TPowerLossPlan::Full())
        std::cout << "full drill raw store: " << changes << " cut points, "
                  << TPowerLossPlan::kPatterns << " patterns each, " << runs << " runs"
                  << std::endl;
}

} // namespace
