#include "devices/TDataPipe.h"

#include "core/TMasterTimer.h"
#include "platform/os/FileSystem.h"
#include "tests/devices/DevicesFixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class DataPipe : public DevicesTest {
protected:
    DataPipe() {
        timer = std::make_unique<TMasterTimer>(nullptr, *gpsClock);
        globals->MasterTimer = timer.get();
        sandbox.MakeFile("C/kests_ag/Ag Laser Data.txt", Recording());
    }
    ~DataPipe() override { globals->MasterTimer = nullptr; }

    static std::string Recording() {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "0" + std::to_string(1000 + i) + ".25 \r";
        return text;
    }

    // Moves time on by `ms` and lets the master timer fire what is due.
    void Run(int64_t ms) {
        clock.Advance(ms);
        timer->Tick();
    }

    std::unique_ptr<TMasterTimer> timer;
    const std::string file = "C:\\kests_ag\\Ag Laser Data.txt";
};

} // namespace

TEST_F(DataPipe, PlaysTheFileInALoopAtItsAverageRate) {
    TDataPipe pipe(100, file, 10);
    EXPECT_EQ(pipe.Slot(), TDataPipe::FirstSlot);
    EXPECT_EQ(timer->GetSlotInterval(pipe.Slot()), 100);

    // 60 s of play, the consumer taking everything after each firing.
    std::string played;
    std::vector<size_t> chunks;
    for (int firing = 0; firing < 600; ++firing) {
        Run(101);
        chunks.push_back(pipe.OutputBuffer.size());
        played += pipe.OutputBuffer;
        pipe.OutputBuffer.clear();
    }
    EXPECT_LT(*std::max_element(chunks.begin(), chunks.end()), 20u);
    EXPECT_GT(*std::max_element(chunks.begin(), chunks.end()), 10u);
    // Chunks of 0 to 19 bytes: 9.5 bytes a firing on average.
    EXPECT_NEAR(static_cast<double>(played.size()), 5700.0, 700.0);

    // The file, over and over, nothing lost or doubled.
    const std::string recording = Recording();
    ASSERT_GT(played.size(), 2 * recording.size());
    for (size_t at = 0; at < played.size(); at += recording.size())
        EXPECT_EQ(played.substr(at, recording.size()), recording.substr(0, played.size() - at));
}

TEST_F(DataPipe, AFileShorterThanAChunkStartsAgainEveryTime) {
    sandbox.MakeFile("C/kests_ag/short.txt", "ab");
    TDataPipe pipe(4200, "C:\\kests_ag\\short.txt", 60);
    EXPECT_EQ(pipe.ChunkPeriod(), 16);
    std::string played;
    for (int firing = 0; firing < 100; ++firing) {
        Run(17);
        // One read a firing, and the file starts again after it was read to its end.
        const std::string& chunk = pipe.OutputBuffer;
        EXPECT_TRUE(chunk.empty() || chunk == "a" || chunk == "b" || chunk == "ab") << chunk;
        played += chunk;
        pipe.OutputBuffer.clear();
    }
    ASSERT_GT(played.size(), 50u);
    for (size_t at = 0; at < played.size(); ++at)
        ASSERT_EQ(played[at], "ab"[at % 2]) << played;
}

TEST_F(DataPipe, TheBufferStopsFillingWhenTheConsumerLagsBehind) {
    TDataPipe pipe(4200, file, 60);
    size_t largest = 0;
    for (int firing = 0; firing < 200; ++firing) {
        Run(17);
        largest = std::max(largest, pipe.OutputBuffer.size());
    }
    EXPECT_GT(largest, TDataPipe::FullMark);
    EXPECT_LE(largest, TDataPipe::OutputCapacity);
    // Taking some text lets it fill again.
    pipe.OutputBuffer.erase(0, 500);
    const size_t left = pipe.OutputBuffer.size();
    for (int firing = 0; firing < 10; ++firing)
        Run(17);
    EXPECT_GT(pipe.OutputBuffer.size(), left);
}

TEST_F(DataPipe, PipesShareTheFourPipelineSlots) {
    std::vector<std::unique_ptr<TDataPipe>> pipes;
    for (int i = 0; i < 5; ++i)
        pipes.push_back(std::make_unique<TDataPipe>(100, file, 10));
    EXPECT_EQ(pipes[0]->Slot(), 23);
    EXPECT_EQ(pipes[1]->Slot(), 24);
    EXPECT_EQ(pipes[3]->Slot(), 26);
    EXPECT_EQ(pipes[4]->Slot(), -1); // none left: it stays silent
    EXPECT_EQ(TMasterTimer::SlotName(24), std::string("Data Pipeline Timer1"));
    for (int firing = 0; firing < 30; ++firing)
        Run(101);
    EXPECT_FALSE(pipes[0]->OutputBuffer.empty());
    EXPECT_TRUE(pipes[4]->OutputBuffer.empty());

    // A freed pipe gives its slot back, and only its own.
    pipes[1].reset();
    EXPECT_FALSE(timer->GetSlotEnabled(24));
    EXPECT_TRUE(timer->GetSlotEnabled(23));
    TDataPipe next(100, file, 10);
    EXPECT_EQ(next.Slot(), 24);
    pipes[4].reset(); // had no slot: frees none
    EXPECT_TRUE(timer->GetSlotEnabled(24));
}

TEST_F(DataPipe, StopAndStartAgainPlaysFromTheTop) {
    TDataPipe pipe(100, file, 10);
    for (int firing = 0; firing < 30; ++firing)
        Run(101);
    pipe.Stop();
    EXPECT_FALSE(pipe.FileOpen());
    EXPECT_TRUE(pipe.OutputBuffer.empty());
    EXPECT_FALSE(timer->GetSlotEnabled(TDataPipe::FirstSlot));
    pipe.Start();
    for (int firing = 0; firing < 20; ++firing) // at most 380 of the file's 400 bytes
        Run(101);
    EXPECT_EQ(pipe.OutputBuffer, Recording().substr(0, pipe.OutputBuffer.size()));
}

TEST_F(DataPipe, BadArgumentsAndMissingFilesAreRefused) {
    EXPECT_THROW(TDataPipe(100, "C:\\kests_ag\\missing.txt", 10), Exception);
    EXPECT_THROW(TDataPipe(100, file, 0), EDataPipeError);
    EXPECT_FALSE(timer->GetSlotEnabled(TDataPipe::FirstSlot));

    // Without a master timer the pipe plays nothing.
    globals->MasterTimer = nullptr;
    TDataPipe silent(100, file, 10);
    EXPECT_EQ(silent.Slot(), -1);
}
