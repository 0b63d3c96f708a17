// Damaged files give clear errors (never a crash), and failed writes or a
// killed program lose nothing that was stored or flushed before.

#include "PxTestFolder.h"
#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "tests/platform/os/FileSizeLimit.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Damaged : ::testing::Test {
    PxTestFolder folder;
    TSession session{nullptr};

    // RAW.DB: keyed on RawID, 300 rows, a memo with long values; password optional.
    void Make(const std::string& password = "") {
        TTable table(nullptr);
        table.SetSession(&session);
        table.SetDatabaseName(folder.Path());
        table.SetTableName("RAW.DB");
        table.FieldDefs().Add("RawID", ftInteger);
        table.FieldDefs().Add("Lati", ftFloat);
        table.FieldDefs().Add("Note", ftMemo, 4);
        table.IndexDefs().Add("", "RawID", ixPrimary);
        table.CreateTable(password);
        table.Open();
        for (int i = 1; i <= 300; ++i) {
            table.AppendRecord({i, i / 7.0, std::string(static_cast<size_t>(i * 13 % 3000), 'n')});
        }
        table.Close();
    }
    std::unique_ptr<TTable> Table(bool readOnly = false) {
        auto table = std::make_unique<TTable>(nullptr);
        table->SetSession(&session);
        table->SetDatabaseName(folder.Path());
        table->SetTableName("RAW.DB");
        table->SetReadOnly(readOnly);
        return table;
    }
    // Opens and reads every value; returns the error message, "" when all went well.
    std::string ReadAll(bool readOnly = true) {
        try {
            auto table = Table(readOnly);
            table->Open();
            for (table->First(); !table->Eof(); table->Next()) {
                for (int i = 0; i < table->FieldCount(); ++i) {
                    table->Fields(i).AsString();
                }
            }
            return "";
        } catch (const EDatabaseError& e) {
            return e.Message().empty() ? "(empty message)" : e.Message();
        }
    }
    std::string Db() const { return folder.File("RAW.DB"); }
};

TEST_F(Damaged, TruncatedTableIsRefusedClearly) {
    Make();
    std::string whole = PxTestFolder::Read(Db());
    PxTestFolder::Write(Db(), whole.substr(0, whole.size() - 1000));
    EXPECT_NE(ReadAll().find("truncated"), std::string::npos) << ReadAll();
    PxTestFolder::Write(Db(), whole.substr(0, 40));
    EXPECT_NE(ReadAll().find("too short"), std::string::npos) << ReadAll();
    PxTestFolder::Write(Db(), "");
    EXPECT_NE(ReadAll(), "");
}

TEST_F(Damaged, PrimaryIndexThatDisagreesWithItsTable) {
    Make();
    std::string px = folder.File("RAW.PX");
    std::string oldIndex = PxTestFolder::Read(px);
    {
        auto table = Table();
        table->Open();
        table->AppendRecord({5000, 1.0}); // goes into a new block: the index changes
    }
    std::string newIndex = PxTestFolder::Read(px);
    ASSERT_NE(oldIndex, newIndex);

    // An index that claims to be current but lists other blocks: damaged.
    std::string forged = oldIndex;
    forged[0x2C] = newIndex[0x2C];
    PxTestFolder::Write(px, forged);
    EXPECT_NE(ReadAll(false).find("does not match"), std::string::npos);

    // An index left behind (its counter lags): read-only opens refuse it, a
    // writable open rebuilds it.
    PxTestFolder::Write(px, oldIndex);
    EXPECT_NE(ReadAll(true).find("out of date"), std::string::npos);
    EXPECT_EQ(ReadAll(false), "");
    EXPECT_EQ(PxTestFolder::Read(px), newIndex);

    // Garbage in place of the index is reported, never followed.
    PxTestFolder::Write(px, std::string(4096, '\x7F'));
    EXPECT_NE(ReadAll(true), "");
}

TEST_F(Damaged, WrongOrMissingPasswordIsRefusedWithoutShowingPasswords) {
    Make("s3cret!");
    session.RemoveAllPasswords();
    std::string message = ReadAll();
    EXPECT_NE(message.find("Invalid password"), std::string::npos) << message;
    session.AddPassword("guess");
    message = ReadAll();
    EXPECT_NE(message.find("Invalid password"), std::string::npos);
    EXPECT_EQ(message.find("guess"), std::string::npos);
    session.AddPassword("s3cret!");
    EXPECT_EQ(ReadAll(), "");
    // The blocks are not readable as plain text on disk.
    EXPECT_EQ(PxTestFolder::Read(Db()).find(std::string(100, 'n')), std::string::npos);
}

TEST_F(Damaged, CorruptBlobReferencesGiveErrors) {
    Make();
    // Row 2 (RawID 2) holds a 26-byte memo in the .MB; point it elsewhere.
    std::string db = PxTestFolder::Read(Db());
    const size_t recordSize = 4 + 8 + 14;
    const size_t pointer = 0x800 + 6 + recordSize + 12 + 4;
    for (uint32_t wrong : {0xFFFFFF00u, 0x00001000u + 7u, 0x00000100u}) {
        std::string copy = db;
        std::memcpy(copy.data() + pointer, &wrong, 4);
        PxTestFolder::Write(Db(), copy);
        EXPECT_NE(ReadAll().find("Blob file"), std::string::npos) << std::hex << wrong;
    }
    PxTestFolder::Write(Db(), db);
    std::filesystem::remove(folder.File("RAW.MB"));
    EXPECT_NE(ReadAll().find("missing"), std::string::npos);
}

// Random damage anywhere in the table's files is met with EDatabaseError or
// wrong values, never a crash or another exception.
TEST_F(Damaged, RandomDamageNeverCrashes) {
    Make();
    std::mt19937 random(17);
    const std::vector<std::string> names = {"RAW.DB", "RAW.PX", "RAW.MB"};
    std::map<std::string, std::string> good;
    for (const std::string& name : names) {
        good[name] = PxTestFolder::Read(folder.File(name));
    }
    for (int round = 0; round < 300; ++round) {
        for (const std::string& name : names) {
            PxTestFolder::Write(folder.File(name), good[name]);
        }
        const std::string& name = names[random() % names.size()];
        std::string bytes = good[name];
        int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // Headers most of the time: that is where sizes and counts live.
            size_t at = random() % 2 == 0 ? random() % 0x100 : random() % bytes.size();
            bytes[at] = static_cast<char>(random());
        }
        if (random() % 5 == 0) {
            bytes.resize(random() % bytes.size());
        }
        PxTestFolder::Write(folder.File(name), bytes);
        ReadAll(random() % 2 == 0);
    }
}

// A write that fails (here: the file may not grow) reports an error and leaves
// every stored row readable.
TEST_F(Damaged, FailedWritesLoseNothingStored) {
    Make();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto table = Table();
        table->Open();
        LimitFileSize(std::filesystem::file_size(Db()));
        int failures = 0;
        for (int i = 0; i < 200; ++i) {
            try {
                table->AppendRecord({1000 + i, 1.0, std::string(5000, 'x')});
            } catch (const EDatabaseError&) {
                table->Cancel();
                ++failures;
            }
        }
        _exit(failures > 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no write failed";
    auto table = Table();
    table->Open();
    for (int i = 1; i <= 300; ++i) {
        ASSERT_TRUE(table->FindKey({i}));
        EXPECT_EQ(table->FieldByName("Note").AsString(),
                  std::string(static_cast<size_t>(i * 13 % 3000), 'n'));
    }
}

// A table that cannot be written whole (here: its files may not grow past a
// limit, as on a full card) is not left behind in part: the folder has the
// whole table or none of its files.
TEST_F(Damaged, ATableIsCreatedWholeOrNotAtAll) {
    for (const rlim_t limit : {0, 100, 2100, 4200, 6200}) {
        PxTestFolder fresh;
        const int status = RunWithFileSizeLimit(limit, [&] {
            TTable table(nullptr);
            table.SetSession(&session);
            table.SetDatabaseName(fresh.Path());
            table.SetTableName("RAW.DB");
            table.FieldDefs().Add("RawID", ftInteger);
            table.FieldDefs().Add("Note", ftMemo, 4);
            table.IndexDefs().Add("", "RawID", ixPrimary);
            try {
                table.CreateTable();
            } catch (const EDatabaseError&) {
                return 1;
            }
            return 0;
        });
        ASSERT_TRUE(status == 0 || status == 1) << limit << " ended with " << status;
        const bool made = status == 0;
        if (made) {
            TTable table(nullptr);
            table.SetSession(&session);
            table.SetDatabaseName(fresh.Path());
            table.SetTableName("RAW.DB");
            EXPECT_NO_THROW(table.Open()) << limit;
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(fresh.Path())) << limit;
        }
    }
}

// What was flushed survives the program being killed in the middle of writing.
TEST_F(Damaged, FlushedRowsSurviveKill9) {
    Make();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        auto table = Table();
        table->SetExclusive(true);
        table->Open();
        for (int i = 1;; ++i) {
            ASSERT_TRUE(table->FindKey({i % 300 + 1}));
            table->Edit();
            table->FieldByName("Lati").SetAsFloat(-i);
            table->Post();
            table->AppendRecord({100000 + i, static_cast<double>(i),
                                 std::string(static_cast<size_t>(i % 4000), 'k')});
            if (i == 150) {
                table->FlushBuffers();
                char done = 1;
                if (write(pipeEnds[1], &done, 1) != 1) {
                    _exit(2);
                }
            }
        }
    }
    close(pipeEnds[1]);
    char done = 0;
    ASSERT_EQ(read(pipeEnds[0], &done, 1), 1);
    usleep(20000); // let it write on, unflushed
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(pipeEnds[0]);

    auto table = Table();
    table->Open();
    for (int i = 1; i <= 150; ++i) {
        ASSERT_TRUE(table->FindKey({100000 + i})) << i;
        EXPECT_EQ(table->FieldByName("Note").AsString(),
                  std::string(static_cast<size_t>(i % 4000), 'k'));
    }
    ASSERT_TRUE(table->FindKey({151}));
    EXPECT_LE(table->FieldByName("Lati").AsFloat(), -150.0);
    int count = table->RecordCount();
    EXPECT_GE(count, 450);
    for (table->First(); !table->Eof(); table->Next()) {
        table->FieldByName("Note").AsString();
    }
}

} // namespace
