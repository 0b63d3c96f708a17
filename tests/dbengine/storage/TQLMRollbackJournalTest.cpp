#include "dbengine/storage/TQLMRollbackJournal.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/storage/EQLMFileError.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMDatabaseFile.h"
#include "dbengine/storage/TQLMOSFileSystem.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace {

constexpr int64_t kHeaderOffset = 8;
constexpr int64_t kPagesStart = 64;
constexpr int32_t kPageSize = 512;
// More pages than one piece of the journal holds.
constexpr int32_t kPages = 2500;

uint8_t ByteOf(int32_t pageNo, int32_t i) {
    return static_cast<uint8_t>(pageNo * 31 + i * 7 + pageNo / 256);
}

template <class T>
void AppendLE(std::vector<uint8_t>& bytes, T value) {
    bytes.resize(bytes.size() + sizeof(T));
    PutLE<T>(bytes.data() + bytes.size() - sizeof(T), value);
}

std::vector<uint8_t> FileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A journal holds the header area and each page the commit names that the
// file has, in the commit's order, with the bytes the file held, and plays
// them back: pages in and out of order, neighbours in the file or not, over
// several pieces of the journal.
TEST(TQLMRollbackJournal, HoldsThePagesInTheCommitsOrderAsTheFileHeldThem) {
    TQLMTestFolder folder;
    const std::string name = folder.File("journal.db");
    TQLMOSFileSystem files;
    TQLMDatabaseFile database(&files);
    database.CreateFile(name);
    std::vector<uint8_t> original(static_cast<size_t>(kPagesStart + int64_t{kPages} * kPageSize));
    for (size_t i = 0; i < static_cast<size_t>(kPagesStart); ++i)
        original[i] = static_cast<uint8_t>(200 + i);
    for (int32_t pageNo = 0; pageNo < kPages; ++pageNo)
        for (int32_t i = 0; i < kPageSize; ++i)
            original[static_cast<size_t>(kPagesStart + int64_t{pageNo} * kPageSize + i)] =
                ByteOf(pageNo, i);
    database.WriteBuffer(original.data(), 0, 0, static_cast<int64_t>(original.size()));

    // Runs of three neighbours, forwards or backwards, in a scattered order,
    // single pages between them, and a page past the end of the file.
    std::vector<int32_t> pageNos;
    for (int32_t i = 0; i < 800; ++i) {
        const int32_t run = (i * 37) % 800 * 3;
        for (int32_t k = 0; k < 3; ++k)
            pageNos.push_back(i % 2 ? run + k : run + 2 - k);
        if (i % 5 == 0)
            pageNos.push_back(kPages - 1 - i / 5);
    }
    pageNos.push_back(kPages + 10);

    TQLMRollbackJournal journal(files);
    journal.Begin(database, kHeaderOffset, kPagesStart, kPageSize, pageNos);

    std::vector<uint8_t> expected = {'Q', 'J', 'N', 'L'};
    AppendLE<int32_t>(expected, 1);
    AppendLE<int64_t>(expected, kHeaderOffset);
    AppendLE<int64_t>(expected, static_cast<int64_t>(original.size()));
    AppendLE<int32_t>(expected, kPageSize);
    AppendLE<int32_t>(expected, static_cast<int32_t>(kPagesStart - kHeaderOffset));
    AppendLE<int32_t>(expected, static_cast<int32_t>(pageNos.size() - 1));
    expected.insert(expected.end(), original.begin() + kHeaderOffset,
                    original.begin() + kPagesStart);
    for (int32_t pageNo : pageNos) {
        if (pageNo >= kPages)
            continue;
        AppendLE<int32_t>(expected, pageNo);
        const auto at = original.begin() + kPagesStart + int64_t{pageNo} * kPageSize;
        expected.insert(expected.end(), at, at + kPageSize);
    }
    AppendLE<uint32_t>(expected, CalcCrc32(0, expected.data(), expected.size()));
    expected.insert(expected.end(), {'Q', 'J', 'N', 'E'});
    EXPECT_EQ(FileBytes(TQLMRollbackJournal::JournalName(name)), expected);

    const std::vector<uint8_t> scribble(static_cast<size_t>(kPageSize), 0xEE);
    for (int32_t pageNo : {0, 1, 700, kPages - 1})
        database.WriteBuffer(scribble.data(), 0, kPagesStart + int64_t{pageNo} * kPageSize,
                             kPageSize);
    database.WriteBuffer(scribble.data(), 0, kHeaderOffset, kPagesStart - kHeaderOffset);
    EXPECT_TRUE(journal.Abort(database));
    database.CloseFile();
    EXPECT_EQ(FileBytes(name), original);
    EXPECT_TRUE(FileBytes(TQLMRollbackJournal::JournalName(name)).empty());
}

// A call on the journal's own file that the system refuses fails the
// commit's start with the journal's error, of the kind of that call.
TEST(TQLMRollbackJournal, ARefusedCallOfItsFileCarriesItsKind) {
    using TCall = TQLMFaultyFileSystem::TCall;
    using TKind = TQLMStorageFailureKind;
    const struct {
        TCall call;
        int error;
        TKind kind;
    } cases[] = {
        {TCall::Write, EIO, TKind::Write},
        {TCall::Write, ENOSPC, TKind::Full},
        {TCall::Sync, EIO, TKind::Sync},
    };
    for (const auto& c : cases) {
        TQLMTestFolder folder;
        TQLMFaultyFileSystem files;
        TQLMDatabaseFile database(&files);
        database.CreateFile(folder.File("kind.db"));
        const std::vector<uint8_t> pages(static_cast<size_t>(kPagesStart + 4 * kPageSize), 7);
        database.WriteBuffer(pages.data(), 0, 0, static_cast<int64_t>(pages.size()));
        files.FailNth(c.call, 1, c.error, false);
        TQLMRollbackJournal journal(files);
        try {
            journal.Begin(database, kHeaderOffset, kPagesStart, kPageSize, {0, 1, 2});
            ADD_FAILURE() << "not refused: " << static_cast<int>(c.kind);
        } catch (const EQLMFileError& e) {
            EXPECT_EQ(e.NativeError(), QLMNativeErrors::kJournalFailed);
            EXPECT_EQ(e.Kind(), c.kind) << e.what();
        }
        files.Heal();
        journal.Close();
        database.CloseFile();
    }
}

} // namespace
