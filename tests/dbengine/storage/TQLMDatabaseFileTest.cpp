/*
 * Tests for the database file: how opening and creating apply share and access modes, which engine
 * codes each refusal raises, how reads past the end report the caller's code, how size changes
 * keep or zero bytes, and how a failed sync is counted. Most checks go through ErrorOf, which
 * turns a thrown EQLMException into its native code and message so each refusal can be compared to
 * a number. Tests that inject failures pass a TQLMFaultyFileSystem to the file. The last test
 * classifies exceptions raised outside the file by storage-failure kind.
 */
#include "dbengine/storage/TQLMDatabaseFile.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/storage/EQLMFileError.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "platform/os/EOSError.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"
#include "tests/platform/os/support/TPowerLossLog.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Returns the native code and message of an EQLMException the action throws, or {0, ""} when it
// returns normally; any other exception type propagates to the test.
std::pair<int32_t, std::string> ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EQLMException& e) {
        return {e.NativeError(), e.Message()};
    }
    return {0, ""};
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next call opens the file.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(TQLMDatabaseFile, OpensAndCreatesWithTheEnginesRules) {
    TQLMTestFolder folder;
    std::string name = folder.File("a.adb");
    // Existing contents make GetSize returning 0 below show that CreateFile replaced the file
    // rather than opening it.
    WriteText(name, "old contents");

    TQLMDatabaseFile creator;
    creator.CreateFile(name); // replaces the file, held exclusively
    EXPECT_EQ(creator.GetSize(), 0);
    EXPECT_EQ(creator.ShareMode(), TQLMDatabaseFile::smExclusive);
    TQLMDatabaseFile other;
    uint8_t access = TQLMDatabaseFile::amReadOnly, share = TQLMDatabaseFile::smShared;
    // The exclusive hold refuses even a read-only shared open with 30364, and the refused object
    // stays closed.
    EXPECT_EQ(ErrorOf([&] { other.OpenFile(name, access, share); }).first, 30364);
    EXPECT_FALSE(other.Opened());
    // Calling CreateFile again on an object whose file is still open raises 30377.
    EXPECT_EQ(ErrorOf([&] { creator.CreateFile(name); }).first, 30377);
    creator.CloseFile();

    // Shared openers coexist; byte locks never exclude anything.
    access = TQLMDatabaseFile::amReadWrite;
    creator.OpenFile(name, access, share);
    other.OpenFile(name, access, share);
    EXPECT_TRUE(other.LockByte(10, 1));
    EXPECT_TRUE(creator.LockByte(10, 1));
    EXPECT_FALSE(creator.IsByteLocked(10));
    EXPECT_FALSE(creator.IsRegionLocked(0, 100));
    EXPECT_TRUE(other.UnlockByte(10, 1));
    other.CloseFile();
    creator.CloseFile();

    // Write permission is removed for everyone before reopening.
    std::filesystem::permissions(name, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    access = TQLMDatabaseFile::amReadWrite;
    creator.OpenFile(name, access, share);
    // OpenFile takes access by reference: a read-write request on an unwritable file is lowered to
    // read-only instead of refused.
    EXPECT_EQ(access, TQLMDatabaseFile::amReadOnly);

    TQLMDatabaseFile fresh;
    access = 2;
    // Each bad argument is tried with the other one valid: access 2 raises 30366, share 7 raises
    // 30367.
    EXPECT_EQ(ErrorOf([&] { fresh.OpenFile(name, access, share); }).first, 30366);
    access = 1;
    share = 7;
    EXPECT_EQ(ErrorOf([&] { fresh.OpenFile(name, access, share); }).first, 30367);
    share = 1;
    // A missing file raises 11351, an empty name 30374 and a missing directory 30361.
    EXPECT_EQ(ErrorOf([&] { fresh.OpenFile(folder.File("none"), access, share); }).first, 11351);
    EXPECT_EQ(ErrorOf([&] { fresh.CreateFile(""); }).first, 30374);
    EXPECT_EQ(ErrorOf([&] { fresh.CreateFile(folder.File("no/such/dir")); }).first, 30361);
}

// Every listed call on a never-opened file raises 30376, and its message names the operation in
// parentheses, e.g. "(Seek)".
TEST(TQLMDatabaseFile, ClosedFilesNameTheOperation) {
    TQLMDatabaseFile file;
    char buffer[4];
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"Seek", [&] { file.Seek(0, 0); }},
        {"GetPosition", [&] { file.GetPosition(); }},
        {"SetSize", [&] { file.SetSize(0); }},
        {"GetSize", [&] { file.GetSize(); }},
        {"CloseFile", [&] { file.CloseFile(); }},
        {"ReadBuffer", [&] { file.ReadBuffer(buffer, 1, 0, 4); }},
        {"WriteBuffer", [&] { file.WriteBuffer(buffer, 1, 0, 4); }},
        {"FlushFileBuffers", [&] { file.FlushFileBuffers(); }},
        {"LockByte", [&] { file.LockByte(0, 1); }},
        {"IsRegionLocked", [&] { file.IsRegionLocked(0, 1); }},
    };
    for (const auto& [name, operation] : operations) {
        auto [code, message] = ErrorOf(operation);
        EXPECT_EQ(code, 30376) << name;
        EXPECT_NE(message.find(std::string("(") + name + ")"), std::string::npos) << message;
    }
}

// The second argument of ReadBuffer and WriteBuffer is the code raised if that call fails, so
// callers choose their own error.
TEST(TQLMDatabaseFile, ShortReadsAreErrorsWithTheCallersCode) {
    TQLMTestFolder folder;
    TQLMDatabaseFile file;
    file.CreateFile(folder.File("b.adb"));
    file.WriteBuffer("0123456789", 777, 0, 10);
    file.FlushFileBuffers();
    char buffer[8] = {};
    file.ReadBuffer(buffer, 778, 6, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // Reading 4 bytes from position 6 leaves the position at 10, the end.
    EXPECT_EQ(file.GetPosition(), 10);

    // Only 2 of the 4 bytes asked for at 8 exist; the short read raises the caller's 779, and the
    // message gives position, count, file position and size.
    auto [code, message] = ErrorOf([&] { file.ReadBuffer(buffer, 779, 8, 4); });
    EXPECT_EQ(code, 779);
    EXPECT_NE(message.find("Position = 8, Count = 4, FilePosition = 10, FileSize = 10"),
              std::string::npos)
        << message;
    EXPECT_EQ(ErrorOf([&] { file.ReadBuffer(buffer, 780, 20, 1); }).first, 780);
    // Seek raises its caller's code for a negative position, while SetPosition raises the fixed
    // 30372.
    EXPECT_EQ(ErrorOf([&] { file.Seek(781, -1); }).first, 781);
    EXPECT_EQ(ErrorOf([&] { file.SetPosition(-1); }).first, 30372);
    // A count of 2^32 is refused as a math error rather than a read error.
    EXPECT_THROW(file.ReadBuffer(buffer, 782, 0, int64_t{1} << 32), EQLMMathError);

    file.SetSize(3);
    EXPECT_EQ(file.GetSize(), 3);
    // Cutting the size to 3 below the position of 10 moves the position to the new end.
    EXPECT_EQ(file.GetPosition(), 3);
}

// Growing adds zeros after the bytes kept, cutting drops the tail, and a
// file open only to read refuses a new size with the file's name.
TEST(TQLMDatabaseFile, SizeChangesKeepTheBytesBeforeTheEnd) {
    TQLMTestFolder folder;
    const std::string name = folder.File("c.adb");
    {
        TQLMDatabaseFile file;
        file.CreateFile(name);
        file.WriteBuffer("abcdef", 1, 0, 6);
        // Growing 6 bytes to 9 appends three zero bytes.
        file.SetSize(9);
        char grown[9];
        file.ReadBuffer(grown, 2, 0, 9);
        EXPECT_EQ(std::string(grown, 9), std::string("abcdef\0\0\0", 9));
        file.SetSize(4);
        EXPECT_EQ(file.GetSize(), 4);
        file.WriteBuffer("XY", 3, 6, 2); // past the end: the gap reads as zeros
        char cut[8];
        file.ReadBuffer(cut, 4, 0, 8);
        // After cutting to 4 and writing 2 bytes at 6, the file is 8 bytes: 4 kept, 2 zeros, then
        // XY.
        EXPECT_EQ(std::string(cut, 8), std::string("abcd\0\0XY", 8));
        file.CloseFile();
    }
    TQLMDatabaseFile reader;
    uint8_t access = TQLMDatabaseFile::amReadOnly, share = TQLMDatabaseFile::smShared;
    reader.OpenFile(name, access, share);
    auto [code, message] = ErrorOf([&] { reader.SetSize(2); });
    EXPECT_EQ(code, 30370);
    EXPECT_NE(message.find("c.adb"), std::string::npos) << message;
    // The refused resize leaves the size at 8.
    EXPECT_EQ(reader.GetSize(), 8);
}

// A failed sync is counted apart and raises 30379, and the same error can
// be raised again for work the failure undid. On a system that drops what a
// failed sync could not write and then needs the memory, the file reads
// those writes as the medium holds them: the bytes synced before, zeros past
// them; what is written afterwards reads as written.
TEST(TQLMDatabaseFile, AFailedSyncIsCountedAndWhatItLostReadsAsTheMediumHoldsIt) {
    TQLMTestFolder folder;
    TQLMFaultyFileSystem files;
    files.PowerCutAfter(int64_t{1} << 40, TPowerLossLog::kKeepAll);
    // Failed syncs are set to drop their unwritten data, so the lost writes read back as the
    // medium holds them.
    files.EvictFailedSyncs();
    TQLMDatabaseFile file(&files);
    file.CreateFile(folder.File("d.adb"));
    // Prefilling with '?' makes any byte the read did not fill visible in the comparison.
    const auto read = [&file](int64_t count) {
        std::string bytes(static_cast<size_t>(count), '?');
        file.ReadBuffer(bytes.data(), 1, 0, count);
        return bytes;
    };
    file.WriteBuffer("synced--", 1, 0, 8);
    file.FlushFileBuffers();
    file.WriteBuffer("lost", 1, 2, 4);
    file.WriteBuffer("grown", 1, 8, 5);
    // Before the sync, reads see the unsynced writes over the synced bytes: "sy", "lost", "--",
    // "grown".
    EXPECT_EQ(read(13), "sylost--grown");
    // Only the next sync fails, with EIO.
    files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 1, EIO, false);
    auto [code, message] = ErrorOf([&] { file.FlushFileBuffers(); });
    EXPECT_EQ(code, 30379);
    EXPECT_EQ(ErrorOf([&] { file.RaiseLastSyncFailure(); }).second, message);
    // Syncs counts the one successful sync; the failed one is counted only in FailedSyncs.
    EXPECT_EQ(file.Syncs(), 1u);
    EXPECT_EQ(file.FailedSyncs(), 1u);
    // Bytes 0 to 7 read as last synced; bytes 8 to 12 stay in the 13-byte file but read as zeros.
    EXPECT_EQ(read(13), std::string("synced--\0\0\0\0\0", 13));
    file.WriteBuffer("again", 1, 8, 5);
    file.FlushFileBuffers();
    EXPECT_EQ(read(13), "synced--again");
    EXPECT_EQ(file.Syncs(), 2u);
    file.CloseFile();
}

// Each call the system refuses raises its error with the kind of the call
// as a value, no room being a full disk whatever the call; the codes and
// the texts are the calls' own.
TEST(TQLMDatabaseFile, ARefusedCallCarriesItsKind) {
    using TCall = TQLMFaultyFileSystem::TCall;
    using TKind = TQLMStorageFailureKind;
    struct TCase {
        const char* what;
        std::function<void(TQLMFaultyFileSystem&)> arm;
        std::function<void(TQLMDatabaseFile&)> call;
        int32_t code;
        TKind kind;
    };
    char buffer[4] = {};
    // Builds an arm step that makes the first call of that kind fail with the given errno.
    const auto failing = [](TCall call, int error) {
        return [call, error](TQLMFaultyFileSystem& files) { files.FailNth(call, 1, error, false); };
    };
    const TCase cases[] = {
        {"a read",
         [](TQLMFaultyFileSystem& files) {
             // Read failures are injected through a hook that throws an EOSError, not through
             // FailNth.
             files.SetReadHook([](int64_t) { throw EOSError("Simulated read error", EIO); });
         },
         [&](TQLMDatabaseFile& file) { file.ReadBuffer(buffer, 701, 0, 4); }, 701, TKind::Read},
        {"a write", failing(TCall::Write, EIO),
         [&](TQLMDatabaseFile& file) { file.WriteBuffer(buffer, 702, 0, 4); }, 702, TKind::Write},
        {"a write on a full disk", failing(TCall::Write, ENOSPC),
         [&](TQLMDatabaseFile& file) { file.WriteBuffer(buffer, 703, 0, 4); }, 703, TKind::Full},
        {"a size change", failing(TCall::Resize, EIO),
         [](TQLMDatabaseFile& file) { file.SetSize(4096); }, 30370, TKind::Write},
        {"a size change on a full disk", failing(TCall::Resize, ENOSPC),
         [](TQLMDatabaseFile& file) { file.SetSize(4096); }, 30370, TKind::Full},
        {"a sync", failing(TCall::Sync, EIO),
         [](TQLMDatabaseFile& file) { file.FlushFileBuffers(); }, 30379, TKind::Sync},
    };
    for (const TCase& c : cases) {
        // Each case gets a new folder, file system and file, so one armed failure cannot reach the
        // next case.
        TQLMTestFolder folder;
        TQLMFaultyFileSystem files;
        TQLMDatabaseFile file(&files);
        file.CreateFile(folder.File("e.adb"));
        // Four bytes are written before arming, so the 4-byte read would succeed without the
        // fault.
        file.WriteBuffer("abcd", 1, 0, 4);
        c.arm(files);
        try {
            c.call(file);
            // Reached only if the call returned; an exception of another type leaves the loop and
            // fails the test.
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const EQLMFileError& e) {
            EXPECT_EQ(e.NativeError(), c.code) << c.what;
            EXPECT_EQ(e.Kind(), c.kind) << c.what;
            // StorageFailureKind of the caught exception must agree with the exception's own Kind.
            EXPECT_EQ(StorageFailureKind(e), c.kind) << c.what;
        }
        // The fault and the read hook are cleared first, so CloseFile itself is not refused.
        files.Heal();
        files.SetReadHook(nullptr);
        file.CloseFile();
    }
}

// Storage failures raised outside the database file's calls have a kind
// too: an operating-system error by its class and code, a commit not
// confirmed a sync; an error of the statement at hand has none.
TEST(TQLMDatabaseFile, StorageFailuresOutsideTheFileHaveAKind) {
    using TKind = TQLMStorageFailureKind;
    // Operating-system errors are classed by exception type, and ENOSPC makes a write a full disk.
    EXPECT_EQ(StorageFailureKind(EReadError("spill read", EIO)), TKind::Read);
    EXPECT_EQ(StorageFailureKind(EWriteError("spill write", EIO)), TKind::Write);
    EXPECT_EQ(StorageFailureKind(EWriteError("spill write", ENOSPC)), TKind::Full);
    // Engine code 11641 classes as a sync failure and 11640 as a write failure.
    EXPECT_EQ(StorageFailureKind(EQLMException(11641, "not confirmed")), TKind::Sync);
    EXPECT_EQ(StorageFailureKind(EQLMException(11640, "not undone")), TKind::Write);
    // Code 10519 has no kind, and IsStorageFailure agrees by returning false.
    EXPECT_EQ(StorageFailureKind(EQLMException(10519, "Error loading record")), std::nullopt);
    EXPECT_FALSE(IsStorageFailure(EQLMException(10519, "Error loading record")));
}

} // namespace
