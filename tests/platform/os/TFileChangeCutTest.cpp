// The kill drill's own tracer: the child dies as it enters the change asked
// for, with every change before it made and none after.
#include "tests/platform/os/support/TFileChangeCut.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

// Three changes: creates the file (open with O_CREAT), writes it, renames it.
int MakeFile(const fs::path& folder) {
    // Three changes follow, counted in order: fopen with "w" creates the file (1), the write
    // reaches the file by fclose at the latest (2), and the rename is the third.
    std::FILE* file = std::fopen((folder / "new").c_str(), "w");
    if (file == nullptr)
        return 1;
    std::fputs("data", file);
    std::fclose(file);
    return std::rename((folder / "new").c_str(), (folder / "done").c_str());
}

// Reports which of the two names holds the file and the first word in it, or "none"; an empty file
// gives "new=" because the read leaves the text empty.
std::string State(const fs::path& folder) {
    for (const char* name : {"new", "done"}) {
        if (fs::exists(folder / name)) {
            std::ifstream in(folder / name);
            std::string text;
            in >> text;
            return std::string(name) + "=" + text;
        }
    }
    return "none";
}

} // namespace

TEST(TFileChangeCutTest, KillsTheChildAsItEntersTheChangeAskedFor) {
    if (!TFileChangeCut::Available())
        GTEST_SKIP() << "this machine does not let a process trace its child";
    const fs::path folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                            ("file-change-cut-" + std::to_string(getpid()));
    // The file "before" is written before MarkStart, so it never counts toward the changes that
    // Run cuts at.
    const auto child = [&] {
        // Not counted: before the mark.
        std::ofstream(folder / "before") << "x";
        TFileChangeCut::MarkStart();
        return MakeFile(folder);
    };
    fs::create_directories(folder);
    // With 0 nothing is cut: the child runs to its end, and the rename, as change 3, is the one
    // naming recorded.
    const TFileChangeCut::TOutcome whole = TFileChangeCut::Run(0, child);
    EXPECT_FALSE(whole.killed);
    EXPECT_EQ(whole.exitStatus, 0);
    EXPECT_EQ(whole.changes, 3);
    EXPECT_EQ(whole.namings, std::vector<int64_t>{3});
    EXPECT_EQ(State(folder), "done=data");
    // Cut at 1, the child dies entering the create, so no file exists; at 2 it dies entering the
    // write, leaving an empty "new"; at 3 it dies entering the rename, leaving "new" with its
    // data.
    const char* const expected[] = {"none", "new=", "new=data"};
    for (int64_t at = 1; at <= 3; ++at) {
        // The folder is rebuilt each round so every cut run starts from the same empty folder as
        // the whole run.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const TFileChangeCut::TOutcome cut = TFileChangeCut::Run(at, child);
        EXPECT_TRUE(cut.killed) << at;
        EXPECT_EQ(cut.changes, at);
        EXPECT_EQ(State(folder), expected[at - 1]) << at;
    }
    fs::remove_all(folder);
    EXPECT_EQ(TFileChangeCut::Sample(whole, 1), (std::vector<int64_t>{1, 3}));
}
