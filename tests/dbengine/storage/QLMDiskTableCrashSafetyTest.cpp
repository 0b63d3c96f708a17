// A disk table's life on a file system that is cut off (or starts failing)
// at every write in turn: what is left opens with the state of the last
// write operation that finished, or of the one that was running, or gives
// an engine error; never other rows, another error or a crash.
#include "tests/dbengine/storage/QLMDiskTableTestSupport.h"
#include "tests/dbengine/storage/support/TQLMCutDrill.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <gtest/gtest.h>
#include <map>

using namespace disktest;

namespace {

using TState = std::map<int64_t, std::pair<int64_t, std::optional<std::string>>>;

// What a run got done: the state after the last operation that returned,
// and the state the running one was making.
struct TProgress {
    TState done;
    TState running;
};

// Creates the table, then inserts, updates and deletes rows, each operation
// committing on its own.
void Workload(TQLMDiskTableTestEnvironment& env, TProgress& progress) {
    TQLMDiskTestSession& session = env.Connect();
    env.CreateTable(session, "Items", {{"K", aftInteger}, {"V", aftInteger}, {"S", aftString, 40}},
                    {{"PK", {"K"}, true, true}, {"ByV", {"V"}}});
    auto cursor = env.Open(session, "Items");
    cursor->SetIndexName("PK");
    for (int op = 0; op < 24; ++op) {
        const int64_t key = (op * 7) % 13;
        TState& next = progress.running;
        next = progress.done;
        const std::string text(static_cast<size_t>(5 + op), static_cast<char>('a' + op));
        if (!next.count(key)) {
            next[key] = {op, text};
            cursor->InitRecordBuffer(cursor->RecordBuffer, true);
            Put(*cursor, "K", key);
            Put(*cursor, "V", op);
            PutText(*cursor, "S", text);
            cursor->PostRecord(true);
        } else {
            cursor->SetRecNo(std::distance(progress.done.begin(), progress.done.find(key)) + 1);
            if (cursor->GetRecord(grmCurrent) != grrOK || Get(*cursor, "K") != key)
                throw std::runtime_error("the row to change was not found");
            if (op % 3 == 0) {
                next.erase(key);
                cursor->DeleteRecord();
            } else {
                next[key] = {-op, std::nullopt};
                cursor->BeginEdit();
                Put(*cursor, "V", -op);
                PutText(*cursor, "S", std::nullopt);
                cursor->PostRecord(false);
            }
        }
        progress.done = next;
    }
}

// The table's rows as the file holds them.
TState ReadBack(const std::string& fileName) {
    TQLMDiskTableTestEnvironment env(fileName);
    TQLMDiskTestSession& session = env.Connect();
    if (!session.TableExists("Items"))
        return TState();
    auto cursor = env.Open(session, "Items");
    TState state;
    while (cursor->GetRecord(grmNext) == grrOK)
        state[*Get(*cursor, "K")] = {*Get(*cursor, "V"), GetText(*cursor, "S")};
    for (const char* index : {"PK", "ByV"}) {
        cursor->SetIndexName(index);
        cursor->SetToBegin();
        size_t count = 0;
        while (cursor->GetRecord(grmNext) == grrOK)
            ++count;
        if (count != state.size())
            throw std::runtime_error(std::string("index ") + index + " disagrees with the rows");
    }
    return state;
}

// Runs the workload on the file system, then checks what the file holds.
void CheckRun(TQLMFileSystem& fileSystem, const std::string& what) {
    TProgress progress;
    TQLMTestFolder folder;
    const std::string fileName = folder.File("cut.adb");
    try {
        TQLMDiskTableTestEnvironment env(fileName, &fileSystem);
        Workload(env, progress);
    } catch (const Exception&) {
        // The machine is gone, or the disk refuses writes.
    }
    try {
        const TState found = ReadBack(fileName);
        EXPECT_TRUE(found == progress.done || found == progress.running)
            << what << ": rows of no committed state (" << found.size() << " rows)";
    } catch (const EQLMException&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

int64_t CountWrites() {
    TQLMFaultyFileSystem counting;
    CheckRun(counting, "undisturbed run");
    return counting.Writes();
}

TEST(QLMDiskTableCrashSafety, ACutAtAnyWriteLeavesACommittedState) {
    const int64_t writes = CountWrites();
    ASSERT_GT(writes, 100);
    TQLMCutDrill::ForEachCutPoint(writes, 1, true, [](TQLMFaultyFileSystem& faulty, int64_t k) {
        CheckRun(faulty, "cut after write " + std::to_string(k));
        return !::testing::Test::HasFailure();
    });
}

TEST(QLMDiskTableCrashSafety, FailingWritesLeaveACommittedState) {
    const int64_t writes = CountWrites();
    TQLMCutDrill::ForEachCutPoint(writes, 3, false, [](TQLMFaultyFileSystem& faulty, int64_t k) {
        CheckRun(faulty, "failing after write " + std::to_string(k));
        return !::testing::Test::HasFailure();
    });
}

} // namespace
