// A statement whose result table is refused memory or its temporary files
// reports what refused it: the engine's memory error, or the engine's error
// with the system's reason, not only that a row could not be added.

#include "dbengine/base/TQLMMemoryManager.h"
#include "tests/dbengine/base/support/QLMTestByteLimit.h"
#include "tests/dbengine/base/support/QLMTestSanitizer.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"
#include "tests/platform/os/FileSizeLimit.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Statements that copy every row of S into their result table, sorted and
// not.
const char* const kStatements[] = {
    "SELECT V, ID FROM S ORDER BY V DESC",
    "SELECT V, ID FROM S",
};

// Bytes above those held that keep a result of S to a few rows in memory,
// the rest in its temporary file.
constexpr int32_t kSpillingBytes = 3000000;

// No new file for this process while it lasts, as if none could be made in
// the temporary folder: the next open fails (EMFILE).
class TNoNewFiles {
public:
    TNoNewFiles() {
        getrlimit(RLIMIT_NOFILE, &old_);
        const int lowestFree = dup(0);
        close(lowestFree);
        struct rlimit none = old_;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~TNoNewFiles() { setrlimit(RLIMIT_NOFILE, &old_); }
    TNoNewFiles(const TNoNewFiles&) = delete;
    TNoNewFiles& operator=(const TNoNewFiles&) = delete;

private:
    struct rlimit old_ {};
};

struct TOutcome {
    int32_t code = 0; // the engine's native error; -1 for another error
    std::string message;
};

class TQLMResultRefusedTest : public sqlrun::TSqlRunTest,
                              public testing::WithParamInterface<const char*> {
protected:
    const std::string db = GetParam();

    TQLMResultRefusedTest() {
        std::vector<std::vector<TVariant>> rows;
        for (int i = 0; i < 30000; ++i)
            rows.push_back({i, std::string(80, static_cast<char>('a' + i % 26)) +
                                   std::to_string(i * 7919 % 30000)});
        if (db == "DISK")
            disk->StartTransaction();
        MakeTable(db, "S", {{"ID", ftInteger}, {"V", ftString, 100}}, rows);
        if (db == "DISK")
            disk->Commit(true);
    }

    // The statement's error under a byte limit `extra` bytes above what the
    // engine holds; code 0 when it ran.
    TOutcome Run(const std::string& sql, int32_t extra) {
        const TByteLimit limit(static_cast<int32_t>(MemoryManager().AllocatedBytes()) + extra);
        TQLMQuery query(nullptr);
        query.SetDatabaseName(db);
        query.SetSQLText(sql);
        try {
            query.Open();
        } catch (const EQLMException& e) {
            return {e.NativeError(), e.Message()};
        } catch (const Exception& e) {
            return {-1, e.Message()};
        }
        return {};
    }
};

// Limits that refuse the statements at different points of their way, each
// either run or refused with the memory error.
TEST_P(TQLMResultRefusedTest, MemoryRefusedReportsTheMemoryError) {
    int refused = 0;
    for (const char* sql : kStatements)
        for (const int32_t extra : {20000, 100000, 400000, kSpillingBytes}) {
            const TOutcome outcome = Run(sql, extra);
            refused += outcome.code != 0;
            EXPECT_TRUE(outcome.code == 0 || outcome.code == 30004 || outcome.code == 30014 ||
                        outcome.code == 30015)
                << sql << " under +" << extra << ": " << outcome.message;
        }
    EXPECT_GT(refused, 0);
}

TEST_P(TQLMResultRefusedTest, AFullTemporaryFolderReportsTheSystemsReason) {
    for (const char* sql : kStatements) {
        const TFileSizeLimit full(100000);
        const TOutcome outcome = Run(sql, kSpillingBytes);
        EXPECT_GT(outcome.code, 0) << sql << ": " << outcome.message;
        EXPECT_NE(outcome.message.find(std::strerror(EFBIG)), std::string::npos)
            << sql << ": " << outcome.message;
    }
}

TEST_P(TQLMResultRefusedTest, NoTemporaryFileReportsTheSystemsReason) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizers test memory through a pipe, which the limit refuses";
    for (const char* sql : kStatements) {
        const TNoNewFiles none;
        const TOutcome outcome = Run(sql, kSpillingBytes);
        EXPECT_EQ(outcome.code, 10104) << sql << ": " << outcome.message;
        EXPECT_NE(outcome.message.find(std::strerror(EMFILE)), std::string::npos)
            << sql << ": " << outcome.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, TQLMResultRefusedTest, testing::Values("MEMORY", "DISK"));

} // namespace
