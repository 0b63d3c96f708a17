// A process killed while its query has spilled into temporary files leaves
// none of them behind: they have no name from the start.
#include "dbengine/base/TQLMMemoryManager.h"
#include "tests/dbengine/base/support/QLMTestTemporaryFiles.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using sqlrun::TSqlRunTest;

class QLMTemporaryFilesKillTest : public TSqlRunTest {
protected:
    // A table "name" of the MEMORY database with the numbers 1 to `rows`.
    void MakeNumbers(const std::string& name, int rows) {
        std::vector<std::vector<TVariant>> numbers;
        for (int n = 1; n <= rows; ++n)
            numbers.push_back({TVariant(n)});
        MakeTable("MEMORY", name, {{"N", ftInteger}}, numbers);
    }

    // Forks a child that runs `sql` under a small memory budget, so that its
    // result spills into temporary files, and then waits with the result
    // open until it is killed; returns once the result is there.
    pid_t StartSpillingQuery(const std::string& sql) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            MemoryManager().SetByteLimit(kChildBytes);
            TQLMQuery query(nullptr);
            query.SetDatabaseName("MEMORY");
            query.SetSQLText(sql);
            try {
                query.Open();
            } catch (const Exception& e) {
                fprintf(stderr, "child: %s\n", e.Message().c_str());
                _exit(1);
            }
            const char done = 1;
            if (write(ready[1], &done, 1) == 1)
                pause();
            _exit(1);
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char done = 0;
        EXPECT_TRUE(poll(&wait, 1, 60000) == 1 && read(ready[0], &done, 1) == 1)
            << "the child's query did not end";
        close(ready[0]);
        return child;
    }

    static constexpr int32_t kChildBytes = 12 << 20;
};

// Those of the files (as FilesHeldIn names them) that are still in their
// folder.
std::vector<std::string> LeftBehind(const std::vector<std::string>& files) {
    const std::string gone = " (deleted)";
    std::vector<std::string> left;
    for (const std::string& file : files) {
        const bool nameless = file.size() > gone.size() && file.ends_with(gone);
        if (std::filesystem::exists(nameless ? file.substr(0, file.size() - gone.size()) : file))
            left.push_back(file);
    }
    return left;
}

} // namespace

TEST_F(QLMTemporaryFilesKillTest, AKilledProcessLeavesNoneOfItsSpilledFiles) {
    MakeNumbers("A", 500);
    MakeNumbers("B", 500);

    const pid_t child = StartSpillingQuery("SELECT A.N, B.N FROM A, B ORDER BY B.N, A.N");
    const std::vector<std::string> held = FilesHeldIn({}, child);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    ASSERT_FALSE(held.empty()) << "the query did not spill";
    for (const std::string& file : held)
        EXPECT_TRUE(file.ends_with(" (deleted)")) << file << " had a name while the child ran";
    EXPECT_EQ(LeftBehind(held), std::vector<std::string>{});
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}
