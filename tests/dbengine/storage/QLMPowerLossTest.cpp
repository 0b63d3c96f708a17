// Disk tables through a power loss at every write in turn: the writes since
// each file's last sync are lost, torn or kept out of order. The file left
// behind must open, keep its indexes in shape, hold every transaction
// committed with its syncs, the one under way whole or not at all, and
// nothing else; a transaction committed without syncs may be lost, never
// torn.
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "tests/dbengine/storage/QLMDiskTableTestSupport.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/platform/os/support/TPowerLossPlan.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>

using namespace disktest;

namespace {

// A table as the tests see it: its indexes and its rows by key, each row
// its columns V, S and B put together.
struct TTableState {
    std::set<std::string> indexes;
    std::map<int64_t, std::string> rows;
    bool operator==(const TTableState&) const = default;
};
using TState = std::map<std::string, TTableState>;

struct TRow {
    int64_t v = 0;
    std::string s;
    std::string b; // empty: null
};

std::string Digest(const TRow& row) {
    return std::to_string(row.v) + "|" + row.s + "|" + std::to_string(row.b.size()) + ":" + row.b;
}

// What a run got done: the states its commits left, from the one the last
// commit with syncs left on, and the state the commit under way makes.
struct TProgress {
    std::vector<TState> committed;
    size_t durableFrom = 0;
    std::optional<TState> running;
    bool created = false;

    const TState& Current() const { return committed.back(); }
    void Committed(const TState& state, bool durable) {
        committed.push_back(state);
        if (durable)
            durableFrom = committed.size() - 1;
        running.reset();
    }
};

// The work of a drill: table operations on one session, each on its own
// (a commit with syncs) or inside a transaction; every step noted in the
// progress before and after.
class TWork {
public:
    TWork(TQLMDiskTableTestEnvironment& env, TProgress& progress)
        : env_(env), progress_(progress), session_(env.Connect()) {}

    TQLMDiskPageManager& Pages() { return *env_.database->DiskPageManager(); }

    void CreateTable(const std::string& name, bool compressed = false) {
        auto fields =
            Fields({{"K", aftInteger}, {"V", aftInteger}, {"S", aftString, 60}, {"B", aftBlob}});
        if (compressed) {
            TQLMFieldDef& blob = *fields->GetFieldDef(fields->IndexOfName("B"));
            blob.BLOBCompressionAlgorithm = 1;
            blob.BLOBCompressionMode = 6;
        }
        TState next = State();
        next[name].indexes = {"PK", "ByV"};
        Step(next, [&] {
            TQLMDiskTestCursor creator(session_, name);
            creator.CreateTable(*fields, *Indexes({{"PK", {"K"}, true, true}, {"ByV", {"V"}}}),
                                TQLMConstraintDefs());
        });
    }
    void DropTable(const std::string& name) {
        TState next = State();
        next.erase(name);
        cursors_.erase(name);
        Step(next, [&] { TQLMDiskTestCursor(session_, name, true).DeleteTable(false); });
    }
    void AddIndex(const std::string& table, const std::string& index, const std::string& column) {
        TState next = State();
        next[table].indexes.insert(index);
        cursors_.erase(table);
        Step(next, [&] {
            auto cursor = env_.Open(session_, table, true);
            cursor->AddIndex(*Indexes({{index, {column}}})->GetIndexDef(0));
        });
    }

    void Begin() {
        session_.StartTransaction();
        transaction_ = State();
    }
    void Commit(bool durable) {
        progress_.running = *transaction_;
        session_.Commit(durable);
        progress_.Committed(*transaction_, durable);
        transaction_.reset();
    }

    void Insert(const std::string& table, int64_t key, const TRow& row) {
        TState next = State();
        next[table].rows[key] = Digest(row);
        Step(next, [&] {
            TQLMDiskTestCursor& cursor = Cursor(table);
            cursor.InitRecordBuffer(cursor.RecordBuffer, true);
            Write(cursor, key, row);
            cursor.PostRecord(true);
        });
    }
    void Update(const std::string& table, int64_t key, const TRow& row) {
        TState next = State();
        next[table].rows[key] = Digest(row);
        Step(next, [&] {
            TQLMDiskTestCursor& cursor = At(table, key);
            cursor.BeginEdit();
            Write(cursor, key, row);
            cursor.PostRecord(false);
        });
    }
    void Delete(const std::string& table, int64_t key) {
        TState next = State();
        next[table].rows.erase(key);
        Step(next, [&] { At(table, key).DeleteRecord(); });
    }

private:
    // The state the session sees now.
    const TState& State() const { return transaction_ ? *transaction_ : progress_.Current(); }
    // Outside a transaction a step is a commit with syncs of its own.
    void Step(const TState& next, const std::function<void()>& work) {
        if (transaction_) {
            work();
            *transaction_ = next;
            return;
        }
        progress_.running = next;
        work();
        progress_.Committed(next, true);
    }
    TQLMDiskTestCursor& Cursor(const std::string& table) {
        auto& cursor = cursors_[table];
        if (!cursor) {
            cursor = env_.Open(session_, table);
            cursor->SetIndexName("PK");
        }
        return *cursor;
    }
    TQLMDiskTestCursor& At(const std::string& table, int64_t key) {
        TQLMDiskTestCursor& cursor = Cursor(table);
        const auto& rows = State().at(table).rows;
        cursor.SetRecNo(std::distance(rows.begin(), rows.find(key)) + 1);
        if (cursor.GetRecord(grmCurrent) != grrOK || Get(cursor, "K") != key)
            throw std::runtime_error("the row to change was not found");
        return cursor;
    }
    static void Write(TQLMDiskTestCursor& cursor, int64_t key, const TRow& row) {
        Put(cursor, "K", key);
        Put(cursor, "V", row.v);
        PutText(cursor, "S", row.s);
        PutBlob(cursor, "B", row.b);
    }

    TQLMDiskTableTestEnvironment& env_;
    TProgress& progress_;
    TQLMDiskTestSession& session_;
    std::optional<TState> transaction_;
    std::map<std::string, std::unique_ptr<TQLMDiskTestCursor>> cursors_;
};

TRow Row(int64_t n, size_t blobBytes = 0) {
    TRow row{n, std::string(static_cast<size_t>(5 + n % 50), static_cast<char>('a' + n % 26)), {}};
    for (size_t i = 0; i < blobBytes; ++i)
        row.b.push_back(static_cast<char>('A' + (n + static_cast<int64_t>(i / 7)) % 26));
    return row;
}

// A table's indexes and rows as the file holds them; each index must keep
// its shape and reach every row.
TTableState ReadTable(TQLMDiskTableTestEnvironment& env, TQLMDiskTestSession& session,
                      const std::string& name) {
    auto cursor = env.Open(session, name);
    TTableState table;
    TQLMBaseIndexManager& indexes = *cursor->Table().IndexManager();
    for (int32_t i = 0; i < indexes.IndexDefs().GetCount(); ++i) {
        const TQLMIndexDef& def = *indexes.IndexDefs().GetIndexDef(i);
        table.indexes.insert(def.Name);
        if (auto* tree = dynamic_cast<TQLMBTreeIndex*>(&indexes.GetIndex(def.ObjectID)))
            tree->CheckInvariants(session.SessionID);
    }
    while (cursor->GetRecord(grmNext) == grrOK) {
        TRow row{*Get(*cursor, "V"), GetText(*cursor, "S").value_or(""),
                 GetBlob(*cursor, "B").value_or("")};
        table.rows[*Get(*cursor, "K")] = Digest(row);
    }
    for (const std::string& index : table.indexes) {
        cursor->SetIndexName(index);
        cursor->SetToBegin();
        size_t count = 0;
        while (cursor->GetRecord(grmNext) == grrOK)
            ++count;
        if (count != table.rows.size())
            throw std::runtime_error("index " + index + " of " + name + " disagrees with the rows");
    }
    return table;
}

// The state of every table of `tables` in the file; then a row that holds
// a BLOB goes into each, and every row read again must be as before: pages
// that the free-space maps give out again must not be in use.
TState ReadBack(const std::string& fileName, const TQLMCryptoInfo& crypto,
                const std::set<std::string>& tables) {
    TQLMDiskTableTestEnvironment env(fileName, nullptr, crypto);
    TQLMDiskTestSession& session = env.Connect();
    TState state;
    for (const std::string& name : tables)
        if (session.TableExists(name))
            state[name] = ReadTable(env, session, name);
    const TRow added = Row(7, 3000);
    for (const auto& [name, table] : state) {
        auto cursor = env.Open(session, name);
        cursor->InitRecordBuffer(cursor->RecordBuffer, true);
        Put(*cursor, "K", -1);
        Put(*cursor, "V", added.v);
        PutText(*cursor, "S", added.s);
        PutBlob(*cursor, "B", added.b);
        cursor->PostRecord(true);
    }
    for (const auto& [name, table] : state) {
        TTableState expected = table;
        expected.rows[-1] = Digest(added);
        if (!(ReadTable(env, session, name) == expected))
            throw std::runtime_error("rows of " + name + " changed when a row was added");
    }
    return state;
}

std::string Describe(const TState& state) {
    std::string text;
    for (const auto& [name, table] : state)
        text += " " + name + ":" + std::to_string(table.rows.size()) + " rows/" +
                std::to_string(table.indexes.size()) + " indexes";
    return text.empty() ? " no tables" : text;
}

// Whether the file holds what the run may leave; the failure names it.
void Check(const std::string& fileName, const TQLMCryptoInfo& crypto, const TProgress& progress,
           const std::string& what) {
    std::set<std::string> tables;
    for (const TState& state : progress.committed)
        for (const auto& [name, table] : state)
            tables.insert(name);
    if (progress.running)
        for (const auto& [name, table] : *progress.running)
            tables.insert(name);
    TState found;
    try {
        found = ReadBack(fileName, crypto, tables);
    } catch (const std::exception& e) {
        // A file cut while it was made need not open.
        if (progress.created)
            ADD_FAILURE() << what << ": " << e.what();
        return;
    }
    if (!progress.created || (progress.running && found == *progress.running))
        return;
    for (size_t i = progress.durableFrom; i < progress.committed.size(); ++i)
        if (found == progress.committed[i])
            return;
    std::string older;
    for (size_t i = 0; i < progress.durableFrom; ++i)
        if (found == progress.committed[i])
            older = " (the state of commit " + std::to_string(i) + ", before the last one with " +
                    "syncs, " + std::to_string(progress.durableFrom) + ")";
    ADD_FAILURE() << what << ": the file holds no state the run may leave:" << Describe(found)
                  << older;
}

using TWorkload = std::function<void(TWork&)>;

// Makes the database on the layer and runs the workload on it until it ends
// or the power is gone.
TProgress RunWork(TQLMFaultyFileSystem& fileSystem, const std::string& fileName,
                  const TWorkload& workload, const TQLMCryptoInfo& crypto = TQLMCryptoInfo()) {
    TProgress progress;
    try {
        TQLMDiskTableTestEnvironment env(fileName, &fileSystem, crypto);
        progress.committed.emplace_back();
        progress.created = true;
        TWork work(env, progress);
        workload(work);
    } catch (const Exception&) {
        // The power is gone.
    }
    return progress;
}

class TPowerLossDrill {
public:
    explicit TPowerLossDrill(TWorkload workload, TQLMCryptoInfo crypto = TQLMCryptoInfo())
        : workload_(std::move(workload)), crypto_(std::move(crypto)) {}

    // The writes of an undisturbed, checked run.
    int64_t CountWrites() {
        TQLMFaultyFileSystem counting;
        const std::string fileName = folder_.File("count.adb");
        Check(fileName, crypto_, Run(counting, fileName), "undisturbed run");
        return counting.Writes();
    }

    // Every cut point and pattern of the plan; stops at the first failure.
    void Drill(int64_t writes, const std::string& name) {
        const TPowerLossPlan plan(writes);
        int64_t runs = 0;
        plan.ForEach([&](int64_t cut, uint32_t pattern) {
            TQLMFaultyFileSystem faulty;
            faulty.PowerCutAfter(cut, pattern);
            const std::string fileName = folder_.File("cut" + std::to_string(runs++) + ".adb");
            const TProgress progress = Run(faulty, fileName);
            faulty.LosePower();
            Check(fileName, crypto_, progress,
                  "power cut after write " + std::to_string(cut) + " of " + std::to_string(writes) +
                      ", pattern " + std::to_string(pattern));
            std::filesystem::remove(fileName);
            std::filesystem::remove(fileName + "-journal");
            return !::testing::Test::HasFailure();
        });
        if (TPowerLossPlan::Full())
            std::cout << "full drill " << name << ": " << writes << " cut points, "
                      << TPowerLossPlan::kPatterns << " patterns each, " << runs << " runs"
                      << std::endl;
    }

private:
    TProgress Run(TQLMFaultyFileSystem& fileSystem, const std::string& fileName) {
        return RunWork(fileSystem, fileName, workload_, crypto_);
    }

    TWorkload workload_;
    TQLMCryptoInfo crypto_;
    TQLMTestFolder folder_;
};

void DrillOver(const TWorkload& workload, const std::string& name,
               const TQLMCryptoInfo& crypto = TQLMCryptoInfo()) {
    TPowerLossDrill drill(workload, crypto);
    const int64_t writes = drill.CountWrites();
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_GT(writes, 30) << "the workload no longer exercises much";
    drill.Drill(writes, name);
}

// Rows one commit each, then many in one transaction, then transactions
// committed without syncs, then one with them.
void Inserts(TWork& work) {
    work.CreateTable("Fixes");
    for (int64_t key = 0; key < 8; ++key)
        work.Insert("Fixes", key, Row(key));
    work.Begin();
    for (int64_t key = 8; key < 60; ++key)
        work.Insert("Fixes", key, Row(key));
    work.Commit(true);
    for (int64_t first : {60, 64}) {
        work.Begin();
        for (int64_t key = first; key < first + 4; ++key)
            work.Insert("Fixes", key, Row(key));
        work.Commit(false);
    }
    work.Insert("Fixes", 70, Row(70));
}

TEST(QLMPowerLoss, InsertsOneCommitPerRowAndManyInOneTransaction) {
    DrillOver(Inserts, "inserts");
}

// Many rows changed and deleted in a transaction each; rows grow past
// their slots.
void UpdatesAndDeletes(TWork& work) {
    work.CreateTable("Bags");
    work.Begin();
    for (int64_t key = 0; key < 40; ++key)
        work.Insert("Bags", key, Row(key));
    work.Commit(true);
    work.Begin();
    for (int64_t key = 0; key < 40; key += 2)
        work.Update("Bags", key, Row(key + 1000));
    work.Commit(true);
    work.Begin();
    for (int64_t key = 0; key < 40; key += 3)
        work.Delete("Bags", key);
    work.Commit(true);
    work.Begin();
    for (int64_t key = 1; key < 40; key += 6)
        work.Update("Bags", key, Row(key + 2000));
    work.Commit(false);
    work.Delete("Bags", 5);
}

// An index built over rows, a table made, filled and dropped.
void IndexAndTables(TWork& work) {
    work.CreateTable("Lines");
    work.Begin();
    for (int64_t key = 0; key < 30; ++key)
        work.Insert("Lines", key, Row(key * 7));
    work.Commit(true);
    work.AddIndex("Lines", "ByS", "S");
    work.CreateTable("Scratch");
    work.Begin();
    for (int64_t key = 0; key < 10; ++key)
        work.Insert("Scratch", key, Row(key));
    work.Commit(true);
    work.DropTable("Scratch");
    work.Insert("Lines", 30, Row(30));
}

// BLOBs of many sizes, stored plain and compressed, written, changed and
// removed.
void Blobs(TWork& work) {
    work.CreateTable("Photos");
    work.CreateTable("Packed", true);
    for (const char* table : {"Photos", "Packed"}) {
        work.Begin();
        for (int64_t key = 0; key < 6; ++key)
            work.Insert(table, key, Row(key, static_cast<size_t>(key) * 900));
        work.Commit(true);
        work.Update(table, 2, Row(2, 5000));
        work.Update(table, 3, Row(3));
        work.Delete(table, 4);
    }
}

// A transaction whose changed pages spill to the temporary file.
void Spill(TWork& work) {
    work.Pages().SetSpillLimit(8);
    work.CreateTable("Track");
    work.Begin();
    for (int64_t key = 0; key < 60; ++key)
        work.Insert("Track", key, Row(key, 400));
    work.Commit(true);
    work.Begin();
    for (int64_t key = 0; key < 60; key += 2)
        work.Update("Track", key, Row(key + 1, 300));
    work.Commit(true);
}

// Pages freed by deletes and handed out again.
void FreeSpaceReused(TWork& work) {
    work.CreateTable("Ring");
    work.Begin();
    for (int64_t key = 0; key < 20; ++key)
        work.Insert("Ring", key, Row(key, 1500));
    work.Commit(true);
    work.Begin();
    for (int64_t key = 0; key < 20; ++key)
        if (key % 5 != 0)
            work.Delete("Ring", key);
    work.Commit(true);
    work.Begin();
    for (int64_t key = 20; key < 36; ++key)
        work.Insert("Ring", key, Row(key, 1500));
    work.Commit(true);
}

TEST(QLMPowerLoss, UpdatesAndDeletesOfManyRows) {
    DrillOver(UpdatesAndDeletes, "updates and deletes");
}

TEST(QLMPowerLoss, IndexCreatedAndTableCreatedAndDropped) {
    DrillOver(IndexAndTables, "index and tables");
}

TEST(QLMPowerLoss, PlainAndCompressedBlobs) {
    DrillOver(Blobs, "blobs");
}

TEST(QLMPowerLoss, TransactionThatSpills) {
    DrillOver(Spill, "spill");
}

TEST(QLMPowerLoss, FreeSpaceReused) {
    DrillOver(FreeSpaceReused, "free space reused");
}

// Pages taken by a transaction grow the file and count in its header before
// it commits, neither synced: a power loss that keeps the header's count but
// not the file's new length must leave a file that opens with its commits.
TEST(QLMPowerLoss, LostGrowthOfTheFileUnderWorkNotCommitted) {
    TQLMTestFolder folder;
    TQLMFaultyFileSystem counting;
    int64_t cut = 0;
    const TWorkload uncommitted = [&](TWork& work) {
        work.CreateTable("Fixes");
        work.Insert("Fixes", 0, Row(0));
        work.Begin();
        for (int64_t key = 1; key < 30; ++key)
            work.Insert("Fixes", key, Row(key, 700));
        cut = counting.Writes();
    };
    RunWork(counting, folder.File("count.adb"), uncommitted);
    TQLMFaultyFileSystem faulty;
    faulty.PowerCutAfter(cut, TPowerLossLog::kKeepWritesOnly);
    const std::string fileName = folder.File("cut.adb");
    const TProgress progress = RunWork(faulty, fileName, [&](TWork& work) {
        uncommitted(work);
        work.Commit(true);
    });
    ASSERT_TRUE(faulty.Tripped());
    faulty.LosePower();
    Check(fileName, TQLMCryptoInfo(), progress, "growth lost");
}

// Right after a commit without syncs (one that frees no pages, so it takes
// none of the syncs), every pattern of loss leaves the commit whole or
// undone.
TEST(QLMPowerLoss, CommitWithoutSyncsIsLostOrWholeNeverTorn) {
    TQLMTestFolder folder;
    TQLMFaultyFileSystem counting;
    int64_t cut = 0;
    const TWorkload work = [&](TWork& work) {
        work.CreateTable("Fixes");
        work.Begin();
        for (int64_t key = 0; key < 40; ++key)
            work.Insert("Fixes", key, Row(key, 300));
        work.Commit(true);
        work.Begin();
        for (int64_t key = 40; key < 80; ++key)
            work.Insert("Fixes", key, Row(key, 300));
        work.Commit(false);
        if (cut == 0) // the counting run
            cut = counting.Writes();
        work.Insert("Fixes", 99, Row(99));
    };
    RunWork(counting, folder.File("count.adb"), work);
    for (uint32_t pattern = 0; pattern < TPowerLossPlan::kPatterns; ++pattern) {
        TQLMFaultyFileSystem faulty;
        faulty.PowerCutAfter(cut, pattern);
        const std::string fileName = folder.File("cut" + std::to_string(pattern) + ".adb");
        const TProgress progress = RunWork(faulty, fileName, work);
        ASSERT_TRUE(faulty.Tripped());
        faulty.LosePower();
        Check(fileName, TQLMCryptoInfo(), progress, "pattern " + std::to_string(pattern));
    }
}

TEST(QLMPowerLoss, EncryptedFile) {
    TQLMCryptoInfo crypto;
    crypto.Algorithm = craRijndael_128;
    crypto.Password = "hangar 7";
    DrillOver(Inserts, "encrypted", crypto);
}

} // namespace
