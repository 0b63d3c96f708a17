#include "dbengine/access/TQLMBatchMove.h"

#include "dbengine/access/TQLMTable.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <new>

namespace {

TEST(TQLMBatchMove, StartsWithItsDefaultsAndCopiesMappings) {
    TQLMBatchMove move(nullptr);
    EXPECT_TRUE(move.AbortOnKeyViol);
    EXPECT_TRUE(move.AbortOnProblem);
    EXPECT_EQ(move.ChangedTableName, "");
    EXPECT_EQ(move.CommitCount, 1000);
    EXPECT_EQ(move.Destination(), nullptr);
    EXPECT_EQ(move.KeyViolTableName, "");
    EXPECT_TRUE(move.Mappings().empty());
    EXPECT_EQ(move.Mode, TQLMBatchMode::batAppend);
    EXPECT_FALSE(move.OnProgress);
    EXPECT_EQ(move.ProblemTableName, "");
    EXPECT_EQ(move.RecordCount, 0);
    EXPECT_EQ(move.Source(), nullptr);
    EXPECT_TRUE(move.UseTransactions);

    std::vector<std::string> lines{"ID=ID", "Name=Title"};
    move.SetMappings(lines);
    lines.clear();
    EXPECT_EQ(move.Mappings(), (std::vector<std::string>{"ID=ID", "Name=Title"}));
}

TEST(TQLMBatchMove, ForgetsComponentsThatGo) {
    auto move = std::make_unique<TQLMBatchMove>(nullptr);
    auto source = std::make_unique<TQLMTable>(nullptr);
    auto destination = std::make_unique<TQLMTable>(nullptr);
    move->SetSource(source.get());
    move->SetDestination(destination.get());
    source.reset();
    EXPECT_EQ(move->Source(), nullptr);
    EXPECT_EQ(move->Destination(), destination.get());
    destination.reset();
    EXPECT_EQ(move->Destination(), nullptr);

    // One table as both, replaced as source: it is still watched as destination.
    auto table = std::make_unique<TQLMTable>(nullptr);
    auto other = std::make_unique<TQLMTable>(nullptr);
    move->SetSource(table.get());
    move->SetDestination(table.get());
    move->SetSource(other.get());
    table.reset();
    EXPECT_EQ(move->Destination(), nullptr);
    EXPECT_EQ(move->Source(), other.get());

    // A batch move that goes first leaves nothing behind in its datasets.
    move.reset();
    other.reset();
}

// The move's memory, filled with the dataset's address once the move is
// gone: a notice left behind would clear the word that held its source.
TEST(TQLMBatchMove, LeavesNoNoticeInItsDatasetsWhenItGoesFirst) {
    auto table = std::make_unique<TQLMTable>(nullptr);
    TQLMDataSet* dataSet = table.get();
    alignas(TQLMBatchMove) std::array<TQLMDataSet*, sizeof(TQLMBatchMove) / sizeof(void*)> memory;
    auto* move = new (memory.data()) TQLMBatchMove(nullptr);
    move->SetSource(table.get());
    move->SetDestination(table.get());
    move->~TQLMBatchMove();
    memory.fill(dataSet);
    table.reset();
    EXPECT_EQ(std::count(memory.begin(), memory.end(), dataSet), std::ssize(memory));
}

} // namespace
