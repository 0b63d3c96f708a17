#include "dbengine/storage/TQLMDiskPageManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMPageCipher.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/TQLMDatabaseFileHeader.h"
#include "dbengine/storage/TQLMDatabaseFreeSpaceManager.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <thread>

namespace {

constexpr int32_t kEngine = -2; // the engine's own session

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Adds a page in the engine's session with `text` at the start of its data
// area and commits it; returns its number.
int32_t AddTextPage(TQLMDiskPageManager& manager, const std::string& text) {
    TQLMPage* page = manager.AddNewPage(kEngine);
    std::memcpy(page->GetData(), text.data(), text.size());
    int32_t pageNo = page->PageNo;
    manager.ReleasePage(page);
    manager.CommitSessionPages(kEngine);
    return pageNo;
}

// Creates the file `name` (ciphered when a password is given) with `count`
// pages, page i holding `text(i)`; returns their numbers.
std::vector<int32_t> CreateTextPages(const std::string& name, const std::string& password,
                                     int count, const std::function<std::string(int)>& text) {
    TQLMDiskPageManager creator;
    if (!password.empty()) {
        creator.CryptoInfo().Algorithm = craRijndael_128;
        creator.CryptoInfo().Mode = acmCBC;
        creator.CryptoInfo().Password = password;
    }
    creator.CreateFile(name, 512, 4);
    std::vector<int32_t> pageNos;
    for (int i = 0; i < count; ++i)
        pageNos.push_back(AddTextPage(creator, text(i)));
    return pageNos;
}

std::string PageText(TQLMPageManager& manager, int32_t pageNo, size_t length, int32_t session) {
    TQLMPage* page = manager.GetPage(session, pageNo);
    std::string text(reinterpret_cast<char*>(page->GetData()), length);
    manager.ReleasePage(page);
    return text;
}

void ChangeText(TQLMPageManager& manager, int32_t pageNo, const std::string& text,
                int32_t session) {
    TQLMPage* page = manager.GetPage(session, pageNo);
    std::memcpy(page->GetData(), text.data(), text.size());
    page->Dirty = true;
    manager.ReleasePage(page);
}

bool OpenFile(TQLMDiskPageManager& manager, const std::string& name, bool readOnly = false,
              bool exclusive = true) {
    manager.OpenFile(name, readOnly, exclusive, false);
    return readOnly;
}

// Opens `name` for writing with `password` (empty for a plain file).
void OpenWithPassword(TQLMDiskPageManager& manager, const std::string& name,
                      const std::string& password) {
    manager.CryptoInfo().Password = password;
    OpenFile(manager, name, false, false);
}

TEST(TQLMDiskPageManager, NewDatabaseHasHeaderMapsAndThenTheDirectoryPage) {
    TQLMTestFolder folder;
    std::string name = folder.File("new.adb");
    {
        TQLMDiskPageManager manager;
        manager.CreateFile(name);
        EXPECT_TRUE(manager.Exclusive());
        EXPECT_EQ(manager.GetPageCount(), 3);
        TQLMDatabaseImage image(name);
        EXPECT_EQ(image.FileSize(), 298 + 3 * 4096);
        EXPECT_EQ(image.Signature(), "ACS2");
        EXPECT_EQ(image.HeaderSize(), 294);
        EXPECT_EQ(image.Version(), 4.04);
        EXPECT_EQ(image.PageSize(), 4096);
        EXPECT_EQ(image.ExtentPageCount(), 8);
        EXPECT_EQ(image.PageCount(), 3);
        EXPECT_EQ(image.StateCounter(), 0);
        EXPECT_EQ(image.TrailerLength(), 2);
        EXPECT_EQ(image.CryptoAlgorithm(), 0);
        EXPECT_EQ(image.PagesStart(), 298);
        const int16_t types[] = {PageTypeIDPFS, PageTypeIDGAM, PageTypeIDSGAM};
        for (int32_t p = 0; p < 3; ++p) {
            auto page = image.Page(p);
            EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "ACSP");
            EXPECT_EQ(TQLMDatabaseImage::PageType(page), types[p]);
            EXPECT_EQ(TQLMDatabaseImage::PageOwner(page), -5);
            EXPECT_EQ(TQLMDatabaseImage::NextPage(page), -1);
            EXPECT_TRUE(image.PFSInUse(p));
        }
        EXPECT_FALSE(image.PFSInUse(3));
        EXPECT_TRUE(image.GAMExtentUsed(0, 0));
        EXPECT_FALSE(image.GAMExtentUsed(0, 1));
        EXPECT_FALSE(image.SGAMExtentFull(0, 0));

        // The system directory is the first page the engine adds.
        TQLMPage* directory = manager.AddNewPage(kEngine);
        EXPECT_EQ(directory->PageNo, 3);
        EXPECT_EQ(directory->PageType(), PageTypeIDEmpty);
        directory->SetPageType(PageTypeIDFileSystemDirectory);
        manager.ReleasePage(directory);
        manager.CommitSessionPages(kEngine);
        manager.Destroy();
    }
    TQLMDatabaseImage image(name);
    EXPECT_EQ(image.FileSize(), 298 + 4 * 4096);
    EXPECT_EQ(image.PageCount(), 4);
    EXPECT_EQ(image.StateCounter(), 1);
    EXPECT_TRUE(image.PFSInUse(3));
    EXPECT_FALSE(image.PFSInUse(4));
    EXPECT_FALSE(image.SGAMExtentFull(0, 0));
    auto directory = image.Page(3);
    EXPECT_EQ(TQLMDatabaseImage::PageType(directory), PageTypeIDFileSystemDirectory);
    EXPECT_EQ(TQLMDatabaseImage::PageOwner(directory), -1);
}

TEST(TQLMDiskPageManager, OpensADatabaseAppendedToAHostFile) {
    TQLMTestFolder folder;
    std::string database = folder.File("db.adb");
    {
        TQLMDiskPageManager manager;
        manager.CreateFile(database, 512, 4);
        AddTextPage(manager, "hello");
    }
    // Host lengths put the signature inside the first scan window, across
    // its end, and in the second one; a host may begin with a stray
    // signature whose version is not valid.
    for (size_t hostLength : {1000u, 65533u, 70000u}) {
        SCOPED_TRACE(hostLength);
        std::string host(hostLength, 'h');
        std::memcpy(host.data(), "ACS2\x26\x01\0\0\0\0\0\0\0\0", 14);
        std::string name = folder.File("host.exe");
        WriteAll(name, host + ReadAll(database));

        TQLMDiskPageManager manager;
        EXPECT_TRUE(manager.ContainsDatabase(name));
        OpenFile(manager, name);
        EXPECT_EQ(manager.HeaderOffset(), static_cast<int64_t>(hostLength));
        EXPECT_EQ(manager.GetPagePosition(0), static_cast<int64_t>(hostLength) + 298);
        EXPECT_EQ(PageText(manager, 3, 5, 1), "hello");
        EXPECT_EQ(AddTextPage(manager, "more"), 4);
        manager.CloseFile();

        manager.TruncateAtHeader(name);
        EXPECT_EQ(ReadAll(name), host);
    }
    TQLMDiskPageManager manager;
    manager.TruncateAtHeader(database);
    EXPECT_EQ(std::filesystem::file_size(database), 0u);
    EXPECT_FALSE(manager.ContainsDatabase(database));
    EXPECT_FALSE(manager.ContainsDatabase(folder.File("missing.adb")));
}

TEST(TQLMDiskPageManager, StraySignatureWithAValidVersionIsTakenAsTheHeader) {
    TQLMTestFolder folder;
    std::string name = folder.File("stray.bin");
    std::string bytes(2000, '\0');
    double version = 4.04;
    std::memcpy(&bytes[10], "ACS2", 4);
    std::memcpy(&bytes[16], &version, 8);
    WriteAll(name, bytes);
    TQLMDiskPageManager manager;
    uint8_t access = 0, share = 1;
    manager.DatabaseFile().OpenFile(name, access, share);
    EXPECT_EQ(manager.FindHeader(), 10);
    manager.DatabaseFile().CloseFile();
    // Its sizes make no database, which opening reports.
    EXPECT_EQ(CodeOf([&] { OpenFile(manager, name); }), 10472);
    EXPECT_FALSE(manager.DatabaseFile().Opened());
}

TEST(TQLMDiskPageManager, DamagedHeadersAreRefusedBeforeUse) {
    TQLMTestFolder folder;
    std::string name = folder.File("d.adb");
    {
        TQLMDiskPageManager manager;
        manager.CreateFile(name, 1024, 4);
        AddTextPage(manager, "x");
    }
    std::string good = ReadAll(name);
    auto patched = [&](size_t offset, const void* value, size_t size) {
        std::string bytes = good;
        std::memcpy(&bytes[offset], value, size);
        return bytes;
    };
    const uint16_t tinyPage = 40, badExtent = 3, oddExtent = 10;
    const int32_t tooMany = 5, tooFew = 2;
    const double noVersion = 0;
    struct TCase {
        const char* What;
        std::string Bytes;
        int32_t Code;
        bool ReadOnly = false;
    } cases[] = {
        {"page size without data area", patched(14, &tinyPage, 2), 10472},
        {"extent below 4", patched(16, &badExtent, 2), 10472},
        {"extent splitting map pages", patched(16, &oddExtent, 2), 10472},
        {"more pages than the file holds", patched(18, &tooMany, 4), 10473, true},
        {"file cut inside the pages", good.substr(0, good.size() - 1), 10473, true},
        // A power cut lost the file's growth: it grows again.
        {"more pages than the file holds, opened to write", patched(18, &tooMany, 4), 0},
        {"file cut inside the pages, opened to write", good.substr(0, good.size() - 1), 0},
        {"fewer pages than the maps", patched(18, &tooFew, 4), 10473},
        {"file cut inside the header", good.substr(0, 200), 11289},
        {"version out of range", patched(6, &noVersion, 8), 11289},
        {"empty file", "", 11289},
    };
    for (const TCase& c : cases) {
        WriteAll(name, c.Bytes);
        TQLMDiskPageManager manager;
        EXPECT_EQ(CodeOf([&] { OpenFile(manager, name, c.ReadOnly); }), c.Code) << c.What;
    }
}

TEST(TQLMDiskPageManager, RangesAndStateErrors) {
    TQLMTestFolder folder;
    std::string name = folder.File("r.adb");
    TQLMDiskPageManager manager;
    EXPECT_EQ(CodeOf([&] { manager.ReadHeader(); }), 10459);
    EXPECT_EQ(CodeOf([&] { manager.CreateFile(name, 4096, 2); }), 50028);
    manager.CreateFile(name, 4096, 8);
    EXPECT_EQ(CodeOf([&] { manager.CreateFile(name); }), 10461);
    bool readOnly = false;
    EXPECT_EQ(CodeOf([&] { manager.OpenFile(name, readOnly, true, false); }), 10462);
    EXPECT_EQ(CodeOf([&] { manager.ContainsDatabase(name + "x"); }), 11296);
    EXPECT_EQ(CodeOf([&] { manager.GetPagePosition(-1); }), 10471);
    char buffer[4096];
    EXPECT_EQ(CodeOf([&] { manager.ReadPageBuffer(buffer, 0, 4057, 0); }), 10476);
    EXPECT_EQ(CodeOf([&] { manager.ReadPageBuffer(buffer, 0, 1, -41); }), 10476);
    EXPECT_EQ(CodeOf([&] { manager.WritePageBuffer(buffer, 0, 4056, 1); }), 10477);
    EXPECT_NO_THROW(manager.ReadPageBuffer(buffer, 0, 4096, -40));
    // A page beyond the end of the file is an error, not stale bytes.
    EXPECT_EQ(CodeOf([&] { manager.GetPage(1, 3); }), 10466);
}

TEST(TQLMDiskPageManager, SharedOpenersSeeEachOthersCommits) {
    TQLMTestFolder folder;
    std::string name = folder.File("s.adb");
    {
        TQLMDiskPageManager creator;
        creator.CreateFile(name);
        AddTextPage(creator, "first");
    }
    TQLMDiskPageManager a, b;
    OpenFile(a, name, false, false);
    OpenFile(b, name, false, false);
    EXPECT_FALSE(b.Exclusive());
    EXPECT_EQ(PageText(b, 3, 5, 1), "first"); // now cached in b

    TQLMPage* page = a.GetPage(1, 3);
    std::memcpy(page->GetData(), "again", 5);
    page->Dirty = true;
    a.ReleasePage(page);
    a.CommitSessionPages(1);
    AddTextPage(a, "new");

    EXPECT_EQ(b.GetPageCount(), 5);
    EXPECT_EQ(b.GetStateCounter(), 3);
    EXPECT_EQ(PageText(b, 3, 5, 1), "again"); // the cached page was read again

    // An exclusive open is refused while they hold the file.
    TQLMDiskPageManager c;
    EXPECT_EQ(CodeOf([&] { OpenFile(c, name, false, true); }), 30364);
}

TEST(TQLMDiskPageManager, ReadOnlyFilesOpenReadOnlyAndWriteNothing) {
    TQLMTestFolder folder;
    std::string name = folder.File("ro.adb");
    {
        TQLMDiskPageManager creator;
        creator.CreateFile(name);
    }
    std::filesystem::permissions(name, std::filesystem::perms::owner_read);
    std::string before = ReadAll(name);
    TQLMDiskPageManager manager;
    EXPECT_TRUE(OpenFile(manager, name, false, false));
    EXPECT_TRUE(manager.ReadOnly());
    manager.IncrementStateCounter();
    manager.WriteHeader();
    manager.CloseFile();
    EXPECT_EQ(ReadAll(name), before);
}

TEST(TQLMDiskPageManager, EncryptedDatabasesCheckTheKeyAndEncipherPages) {
    TQLMTestFolder folder;
    std::string name = folder.File("enc.adb");
    TQLMCryptoInfo crypto;
    crypto.Algorithm = craRijndael_128;
    crypto.Mode = acmCBC;
    crypto.Password = "secret";
    {
        TQLMDiskPageManager manager;
        manager.CryptoInfo() = crypto;
        manager.CreateFile(name, 512, 4);
        AddTextPage(manager, "plain text");
        int32_t spare = AddTextPage(manager, "spare");
        manager.FreePageInSession(kEngine, spare);
        manager.CommitSessionPages(kEngine);
    }
    TQLMDatabaseImage image(name);
    EXPECT_EQ(image.CryptoAlgorithm(), craRijndael_128);
    EXPECT_EQ(image.CryptoMode(), acmCBC);
    EXPECT_EQ(image.HasPasswordFlag(), 1);
    EXPECT_EQ(image.PageCount(), 4);
    auto raw = image.Page(3);
    EXPECT_EQ(std::string(raw.begin(), raw.end()).find("plain text"), std::string::npos);
    // Map pages are stored enciphered twice.
    auto decipher = [&](uint8_t* bytes, size_t size) { DecryptBuffer(crypto, bytes, size); };
    auto pfs = image.Page(0, decipher, 2);
    EXPECT_EQ(std::string(pfs.begin(), pfs.begin() + 4), "ACSP");
    EXPECT_EQ(TQLMDatabaseImage::PageType(pfs), PageTypeIDPFS);
    EXPECT_EQ(pfs[40], 0x0F); // pages 0-3 in use
    auto data = image.Page(3, decipher, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&data[40]), 10), "plain text");

    TQLMDiskPageManager wrong;
    wrong.CryptoInfo().Password = "guess";
    bool readOnly = true;
    EXPECT_EQ(CodeOf([&] { wrong.OpenFile(name, readOnly, false, false); }), 10712);
    EXPECT_NO_THROW(wrong.OpenFile(name, readOnly, false, true)); // header facts only
    EXPECT_TRUE(wrong.Encrypted());
    wrong.CloseFile();

    TQLMDiskPageManager right;
    right.CryptoInfo().Password = "secret";
    OpenFile(right, name);
    EXPECT_EQ(right.CryptoInfo().Algorithm, craRijndael_128); // taken from the file
    EXPECT_EQ(PageText(right, 3, 10, 1), "plain text");
    EXPECT_EQ(right.FreeSpaceManager()->GetFreePageCount(), 0);
    EXPECT_EQ(AddTextPage(right, "again"), 4);
}

// The keyed cipher a file's pages were ciphered with, and what keys it, go
// with the file as it closes, also from threads that used the same settings.
TEST(TQLMDiskPageManager, ClosingAnEncryptedFileWipesTheKeptCiphers) {
    TQLMTestFolder folder;
    std::string name = folder.File("enc.adb");
    CreateTextPages(name, "closing", 1, [](int) { return std::string("first"); });
    TQLMCryptoInfo crypto;
    crypto.Algorithm = craRijndael_128;
    crypto.Mode = acmCBC;
    crypto.Password = "closing";
    EXPECT_EQ(HeldPageCipherCount(crypto), 0u);
    std::promise<void> keyed, finish;
    std::thread reader([&, done = finish.get_future()] {
        std::vector<uint8_t> page(512);
        DecryptBuffer(crypto, page.data(), page.size());
        keyed.set_value();
        done.wait();
    });
    keyed.get_future().wait();
    {
        TQLMDiskPageManager manager;
        OpenWithPassword(manager, name, "closing");
        AddTextPage(manager, "second");
        EXPECT_EQ(HeldPageCipherCount(crypto), 2u);
        manager.CloseFile();
        EXPECT_EQ(HeldPageCipherCount(crypto), 0u);
        OpenWithPassword(manager, name, "closing");
        EXPECT_EQ(PageText(manager, 4, 6, 1), "second");
        EXPECT_EQ(HeldPageCipherCount(crypto), 1u);
    }
    EXPECT_EQ(HeldPageCipherCount(crypto), 0u);
    finish.set_value();
    reader.join();
}

// Gives the file `name`, made with `from`, the key of `to` in place: the
// check block and every page are deciphered and enciphered again (the map
// pages, pages 0 to 2 of a new file, are stored enciphered twice), as a file
// another writer made with that key would be.
void ChangeKeyInPlace(const std::string& name, const TQLMCryptoInfo& from,
                      const TQLMCryptoInfo& to) {
    const TQLMDatabaseImage image(name);
    std::string bytes = ReadAll(name);
    auto rekey = [&](size_t offset, size_t size, int rounds) {
        uint8_t* at = reinterpret_cast<uint8_t*>(bytes.data()) + offset;
        for (int i = 0; i < rounds; ++i)
            DecryptBuffer(from, at, size);
        for (int i = 0; i < rounds; ++i)
            EncryptBuffer(to, at, size);
    };
    rekey(TQLMDatabaseFileHeader::kCheckBlockOffset, 256, 1);
    bytes[TQLMDatabaseFileHeader::kHasPasswordOffset] = to.Password.empty() ? 0 : 1;
    for (int32_t pageNo = 0; pageNo < image.PageCount(); ++pageNo)
        rekey(size_t(image.PagesStart() + int64_t{pageNo} * image.PageSize()), image.PageSize(),
              pageNo < 3 ? 2 : 1);
    WriteAll(name, bytes);
}

// No password and no key is the all-zero key: a file that has it opens and
// is written as the key says, but no new file is made with it.
TEST(TQLMDiskPageManager, AFileWithoutPasswordOrKeyOpensButIsNotMade) {
    TQLMTestFolder folder;
    const std::string name = folder.File("zero.adb");
    TQLMCryptoInfo keyless;
    keyless.Algorithm = craRijndael_128;
    keyless.Mode = acmCBC;
    {
        TQLMDiskPageManager creator;
        creator.CryptoInfo() = keyless;
        EXPECT_EQ(CodeOf([&] { creator.CreateFile(name, 512, 4); }), 10704);
    }
    TQLMCryptoInfo keyed = keyless;
    keyed.Password = "made";
    {
        TQLMDiskPageManager creator;
        creator.CryptoInfo() = keyed;
        creator.CreateFile(name, 512, 4);
        ASSERT_EQ(TQLMDatabaseImage(name).PageCount(), 3); // the maps only
    }
    ChangeKeyInPlace(name, keyed, keyless);

    TQLMDiskPageManager guessed;
    guessed.CryptoInfo().Password = "made";
    bool readOnly = false;
    EXPECT_EQ(CodeOf([&] { guessed.OpenFile(name, readOnly, false, false); }), 10712);
    int32_t pageNo = 0;
    {
        TQLMDiskPageManager manager;
        OpenFile(manager, name);
        EXPECT_EQ(manager.CryptoInfo().Algorithm, craRijndael_128);
        EXPECT_EQ(manager.FreeSpaceManager()->GetFreePageCount(), 0);
        pageNo = AddTextPage(manager, "zero key");
    }
    TQLMDiskPageManager reopened;
    OpenFile(reopened, name);
    EXPECT_EQ(PageText(reopened, pageNo, 8, 1), "zero key");
}

// What a commit costs in writes and syncs: nothing for a commit that changed
// nothing; the journal, the database file and the emptied journal synced
// once each for a durable one (a flush right after needs no sync of its
// own); the journal and the database file for one that was not asked to be
// durable, which a power cut may then undo but never tear.
TEST(TQLMDiskPageManager, CommitsWriteAndSyncOnlyWhatTheyNeed) {
    struct TCase {
        const char* what;
        bool change;
        bool durable;
        bool writes;
        int64_t syncs;
    };
    const TCase cases[] = {
        {"nothing changed", false, true, false, 0},
        {"a durable commit", true, true, true, 3},
        {"a commit without flush", true, false, true, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TQLMTestFolder folder;
        const std::string name = folder.File("sync.adb");
        TQLMFaultyFileSystem files;
        int32_t pageNo;
        {
            TQLMDiskPageManager manager({1, 0}, &files);
            manager.CreateFile(name, 512, 4);
            pageNo = AddTextPage(manager, "before");
            manager.Flush();
            const int64_t writes = files.Writes();
            const int64_t syncs = files.Syncs();
            if (c.change) {
                TQLMPage* page = manager.GetPage(kEngine, pageNo);
                std::memcpy(page->GetData(), "after!", 6);
                page->Dirty = true;
                manager.ReleasePage(page);
            } else {
                manager.ReleasePage(manager.GetPage(kEngine, pageNo));
            }
            manager.CommitSessionPages(kEngine, c.durable);
            if (c.durable)
                manager.Flush();
            EXPECT_EQ(files.Writes() > writes, c.writes);
            EXPECT_EQ(files.Syncs() - syncs, c.syncs);
            manager.Destroy();
        }
        TQLMDiskPageManager reopened;
        OpenFile(reopened, name);
        EXPECT_EQ(PageText(reopened, pageNo, 6, kEngine), c.change ? "after!" : "before");
        reopened.Destroy();
    }
}

// A transaction of more changed pages than it may keep in memory: the ones
// past the limit wait in the spill file, come back when used again, and are
// committed or dropped like the others.
TEST(TQLMDiskPageManager, LargeTransactionsSpillTheirPagesAndKeepThem) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        TQLMTestFolder folder;
        const std::string name = folder.File("spill.adb");
        std::vector<int32_t> pageNos;
        int32_t first;
        {
            TQLMDiskPageManager manager;
            manager.CreateFile(name, 512, 4);
            first = AddTextPage(manager, "kept");
            manager.SetSpillLimit(4);
            TQLMPage* changed = manager.GetPage(kEngine, first);
            std::memcpy(changed->GetData(), "gone", 4);
            changed->Dirty = true;
            manager.ReleasePage(changed);
            for (int i = 0; i < 40; ++i) {
                TQLMPage* page = manager.AddNewPage(kEngine);
                const std::string text = "page " + std::to_string(i);
                std::memcpy(page->GetData(), text.data(), text.size() + 1);
                pageNos.push_back(page->PageNo);
                manager.ReleasePage(page);
            }
            EXPECT_LE(manager.SessionPages(kEngine)->ResidentPages, 4);
            manager.CheckInvariants();
            const TQLMSessionPages& session = *manager.SessionPages(kEngine);
            EXPECT_EQ(session.DirtyPages.size() + session.PlacedPages.Size(), 41u);
            EXPECT_EQ(PageText(manager, first, 4, kEngine), "gone");
            for (int i = 0; i < 40; i += 7)
                EXPECT_EQ(PageText(manager, pageNos[i], 8, kEngine),
                          ("page " + std::to_string(i) + std::string(3, '\0')).substr(0, 8));
            manager.CheckInvariants();
            if (commit)
                manager.CommitSessionPages(kEngine);
            else
                manager.RollbackSessionPages(kEngine);
            manager.CheckInvariants();
            manager.Destroy();
        }
        TQLMDiskPageManager reopened;
        OpenFile(reopened, name);
        EXPECT_EQ(PageText(reopened, first, 4, kEngine), commit ? "gone" : "kept");
        for (int i = 0; commit && i < 40; ++i)
            EXPECT_EQ(PageText(reopened, pageNos[i], 8, kEngine),
                      ("page " + std::to_string(i) + std::string(3, '\0')).substr(0, 8));
        reopened.Destroy();
    }
}

// Pages a large transaction adds wait in their own places in the file when
// they spill, those that follow one another in one write: the commit reads
// none of them back and leaves the same pages as with the spill file, the
// pages changed again after their spill too. Encrypted pages go each
// enciphered on its own.
TEST(TQLMDiskPageManager, FreshPagesSpillToTheirPlacesInTheFile) {
    using QLMShortcuts::TShortcut;
    const bool before = QLMShortcuts::On(TShortcut::SpillInPlace);
    struct TRestore {
        bool on;
        ~TRestore() { QLMShortcuts::Set(TShortcut::SpillInPlace, on); }
    } restore{before};
    const auto text = [](int i, bool changed) {
        return std::string(changed ? "again " : "page ") + std::to_string(i);
    };
    for (const std::string password : {"", "cellar"}) {
        std::string files[2];
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(password.empty() ? "plain" : "encrypted") +
                         (inPlace ? ", in place" : ", spill file"));
            QLMShortcuts::Set(TShortcut::SpillInPlace, inPlace && before);
            TQLMTestFolder folder;
            const std::string name = folder.File("place.adb");
            CreateTextPages(name, password, 1, [](int) { return "kept"; });
            TQLMFaultyFileSystem faulty;
            std::vector<int32_t> pageNos;
            {
                TQLMDiskPageManager manager({}, &faulty);
                OpenWithPassword(manager, name, password);
                // A spill sends several pages at once.
                manager.SetSpillLimit(16);
                for (int i = 0; i < 40; ++i) {
                    TQLMPage* page = manager.AddNewPage(kEngine);
                    std::memcpy(page->GetData(), text(i, false).data(), text(i, false).size());
                    pageNos.push_back(page->PageNo);
                    manager.ReleasePage(page);
                }
                for (int i = 0; i < 40; i += 9)
                    ChangeText(manager, pageNos[i], text(i, true), kEngine);
                for (int i = 1; i < 40; i += 9)
                    EXPECT_EQ(PageText(manager, pageNos[i], text(i, false).size(), kEngine),
                              text(i, false));
                manager.CheckInvariants();
                const int64_t reads = faulty.Reads();
                const int64_t writes = faulty.Writes();
                manager.CommitSessionPages(kEngine);
                manager.CheckInvariants();
                if (inPlace && QLMShortcuts::AllOn()) {
                    EXPECT_LE(faulty.Reads() - reads, 2) << "the header and the journal's";
                    EXPECT_LE(faulty.Writes() - writes, 12);
                }
                manager.Destroy();
            }
            TQLMDiskPageManager reopened;
            OpenWithPassword(reopened, name, password);
            for (int i = 0; i < 40; ++i) {
                const std::string expected = text(i, i % 9 == 0);
                EXPECT_EQ(PageText(reopened, pageNos[i], expected.size(), 1), expected);
                TQLMPage* page = reopened.GetPage(1, pageNos[i]);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(page->GetBuffer()), 4), "ACSP");
                reopened.ReleasePage(page);
            }
            reopened.Destroy();
            files[inPlace] = ReadAll(name);
        }
        EXPECT_EQ(files[0].size(), files[1].size());
        if (password.empty()) {
            EXPECT_TRUE(files[0] == files[1]) << "the files differ";
        }
    }
}

// A large transaction's pages spilled to their own places keep no page
// object: a few runs of numbers stand for them, whose pages come back with
// their bytes when asked for again, go into the file with the commit and
// are free again after a rollback.
TEST(TQLMDiskPageManager, PagesSpilledToTheirPlacesKeepOnlyTheirNumbers) {
    SKIP_WITHOUT_SHORTCUTS();
    const auto text = [](int i) { return "page " + std::to_string(i); };
    constexpr int kPages = 2000;
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        TQLMTestFolder folder;
        const std::string name = folder.File("numbers.adb");
        CreateTextPages(name, "", 1, [](int) { return "kept"; });
        std::vector<int32_t> pageNos;
        {
            TQLMDiskPageManager manager;
            OpenFile(manager, name);
            manager.SetSpillLimit(16);
            const int32_t pagesBefore = manager.GetPageCount();
            for (int i = 0; i < kPages; ++i) {
                TQLMPage* page = manager.AddNewPage(kEngine);
                std::memcpy(page->GetData(), text(i).data(), text(i).size());
                pageNos.push_back(page->PageNo);
                manager.ReleasePage(page);
            }
            const TQLMSessionPages& session = *manager.SessionPages(kEngine);
            EXPECT_LE(session.DirtyPages.size(), 16u);
            EXPECT_EQ(session.DirtyPages.size() + session.PlacedPages.Size(), size_t{kPages});
            EXPECT_LE(session.PlacedPages.RunCount(), 2u);
            for (int i = 0; i < kPages; i += 97)
                EXPECT_EQ(PageText(manager, pageNos[i], text(i).size(), kEngine), text(i));
            ChangeText(manager, pageNos[500], "again", kEngine);
            manager.CheckInvariants();
            if (commit)
                manager.CommitSessionPages(kEngine);
            else
                manager.RollbackSessionPages(kEngine);
            EXPECT_TRUE(session.PlacedPages.Empty());
            EXPECT_TRUE(session.DirtyPages.empty());
            EXPECT_EQ(manager.GetPageCount() == pagesBefore, !commit);
            manager.Destroy();
        }
        TQLMDiskPageManager reopened;
        OpenFile(reopened, name);
        for (int i = 0; commit && i < kPages; ++i) {
            const std::string expected = i == 500 ? "again" : text(i);
            EXPECT_EQ(PageText(reopened, pageNos[i], expected.size(), 1), expected);
        }
        reopened.Destroy();
    }
}

// Keeping spilled pages as numbers changes nothing in the file: a large
// transaction with pages brought back, changed and freed, committed or
// rolled back and followed by a small one, leaves the bytes it leaves with
// an object kept for each page.
TEST(TQLMDiskPageManager, PagesKeptAsNumbersLeaveTheFileOfPagesKeptAsObjects) {
    const QLMShortcuts::TScope scope(true);
    TQLMTestFolder folder;
    size_t placed = 0;
    const auto run = [&](const std::string& name, bool commit) {
        CreateTextPages(name, "", 3, [](int i) { return "kept " + std::to_string(i); });
        TQLMDiskPageManager manager;
        OpenFile(manager, name);
        manager.SetSpillLimit(8);
        std::vector<int32_t> pageNos;
        for (int i = 0; i < 300; ++i) {
            TQLMPage* page = manager.AddNewPage(kEngine);
            const std::string text = "page " + std::to_string(i);
            std::memcpy(page->GetData(), text.data(), text.size());
            pageNos.push_back(page->PageNo);
            manager.ReleasePage(page);
        }
        placed = std::max(placed, manager.SessionPages(kEngine)->PlacedPages.Size());
        for (int i = 0; i < 300; i += 37)
            ChangeText(manager, pageNos[static_cast<size_t>(i)], "again", kEngine);
        for (int i = 5; i < 300; i += 50)
            manager.FreePageInSession(kEngine, pageNos[static_cast<size_t>(i)]);
        manager.CheckInvariants();
        if (commit) {
            manager.CommitSessionPages(kEngine);
        } else {
            manager.RollbackSessionPages(kEngine);
            for (int i = 0; i < 5; ++i)
                AddTextPage(manager, "after " + std::to_string(i));
        }
        manager.Destroy();
        return ReadAll(name);
    };
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        QLMShortcuts::Set(QLMShortcuts::TShortcut::PlacedPages, false);
        const std::string objects = run(folder.File(commit ? "o1.adb" : "o2.adb"), commit);
        QLMShortcuts::Set(QLMShortcuts::TShortcut::PlacedPages, true);
        const std::string numbers = run(folder.File(commit ? "n1.adb" : "n2.adb"), commit);
        EXPECT_GT(objects.size(), size_t{300 * 512} * commit);
        EXPECT_TRUE(objects == numbers);
        EXPECT_GT(placed, 250u); // the pages were kept as numbers
    }
}

// Pages of a file that a transaction changes past its limit wait in the
// spill file, several in one write, and come back several in one read. A
// page brought back, changed again and spilled again to its slot comes back
// with its last bytes, also when a read of the slots around it came before.
TEST(TQLMDiskPageManager, SpilledPagesChangedAgainComeBackWithTheirLastBytes) {
    const auto text = [](int i, char round) { return std::string(1, round) + std::to_string(i); };
    for (const std::string password : {"", "cellar"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        TQLMTestFolder folder;
        const std::string name = folder.File("again.adb");
        constexpr int kPages = 60;
        const std::vector<int32_t> pageNos =
            CreateTextPages(name, password, kPages, [&](int i) { return text(i, 'a'); });
        {
            TQLMDiskPageManager manager;
            OpenWithPassword(manager, name, password);
            manager.SetSpillLimit(8);
            for (int i = 0; i < kPages; ++i)
                ChangeText(manager, pageNos[i], text(i, 'b'), kEngine);
            for (int i = 10; i < 13; ++i)
                EXPECT_EQ(PageText(manager, pageNos[i], 3, kEngine), text(i, 'b'));
            for (int i = 13; i < 21; ++i)
                ChangeText(manager, pageNos[i], text(i, 'c'), kEngine);
            // New pages push the changed ones out to their slots again.
            for (int i = 0; i < 20; ++i)
                manager.ReleasePage(manager.AddNewPage(kEngine));
            for (int i = 13; i < 21; ++i)
                EXPECT_EQ(PageText(manager, pageNos[i], 3, kEngine), text(i, 'c'));
            for (int i = 40; i < kPages; ++i)
                ChangeText(manager, pageNos[i], text(i, 'd'), kEngine);
            manager.CheckInvariants();
            manager.CommitSessionPages(kEngine);
            manager.Destroy();
        }
        TQLMDiskPageManager reopened;
        OpenWithPassword(reopened, name, password);
        for (int i = 0; i < kPages; ++i) {
            const std::string expected = text(i, i >= 40 ? 'd' : i >= 13 && i < 21 ? 'c' : 'b');
            EXPECT_EQ(PageText(reopened, pageNos[i], expected.size(), 1), expected);
        }
        reopened.Destroy();
    }
}

// While a transaction holds changed pages, the page images yield to them:
// the two together stay within one limit, and the images take their full
// room again once the transaction ends.
TEST(TQLMDiskPageManager, ChangedPagesAndPageImagesShareOneLimit) {
    SKIP_WITHOUT_SHORTCUTS();
    TQLMTestFolder folder;
    const std::string name = folder.File("limit.adb");
    const auto text = [](int i) { return "page " + std::to_string(100 + i); };
    const std::vector<int32_t> pageNos = CreateTextPages(name, "", 60, text);
    TQLMDiskPageManager manager;
    OpenFile(manager, name);
    manager.SetSpillLimit(8);
    manager.SetTransactionLimit(20);
    for (int32_t pageNo : pageNos)
        PageText(manager, pageNo, 8, kEngine);
    EXPECT_GE(manager.PageImagesHeld(), pageNos.size() - 1);
    const auto held = [&] {
        return manager.SessionPages(kEngine)->ResidentPages + manager.PageImagesHeld();
    };
    for (int i = 0; i < 30; ++i) {
        ChangeText(manager, pageNos[i], "chg  " + std::to_string(100 + i), kEngine);
        EXPECT_LE(held(), 20u) << "after change " << i;
        EXPECT_EQ(PageText(manager, pageNos[59 - i], 8, kEngine), text(59 - i));
        EXPECT_LE(held(), 20u) << "after read " << i;
    }
    manager.CommitSessionPages(kEngine);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(PageText(manager, pageNos[i], 8, kEngine),
                  (i < 30 ? "chg  " : "page ") + std::to_string(100 + i));
    EXPECT_GT(manager.PageImagesHeld(), 20u);
    manager.Destroy();
}

// A page a session changes holds the session's bytes until the transaction
// ends: the image of its committed bytes goes, its buffer with it, so that
// a large transaction does not hold each page twice. Another session, a
// rollback and a commit still see the bytes they should.
TEST(TQLMDiskPageManager, AChangedPageGivesUpItsImage) {
    SKIP_WITHOUT_SHORTCUTS();
    TQLMTestFolder folder;
    const std::string name = folder.File("changed.adb");
    const auto text = [](int i) { return "page " + std::to_string(100 + i); };
    const std::vector<int32_t> pageNos = CreateTextPages(name, "", 12, text);
    TQLMDiskPageManager manager;
    OpenFile(manager, name);
    for (int32_t pageNo : pageNos)
        PageText(manager, pageNo, 8, kEngine);
    const size_t held = manager.PageImagesHeld();
    EXPECT_GE(held, pageNos.size());
    for (int i = 0; i < 4; ++i)
        ChangeText(manager, pageNos[i], "chg  " + std::to_string(100 + i), kEngine);
    EXPECT_EQ(manager.PageImagesHeld(), held - 4);
    constexpr int32_t kOther = 7;
    EXPECT_EQ(PageText(manager, pageNos[0], 8, kOther), text(0));
    EXPECT_EQ(PageText(manager, pageNos[0], 8, kEngine), "chg  100");
    manager.RollbackSessionPages(kEngine);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PageText(manager, pageNos[i], 8, kEngine), text(i));
    ChangeText(manager, pageNos[5], "chg  105", kEngine);
    manager.CommitSessionPages(kEngine);
    EXPECT_EQ(PageText(manager, pageNos[5], 8, kOther), "chg  105");
    manager.Destroy();
}

// An open that holds the file lock reads the header once for the hold and
// takes pages it read before at the same change counter from memory, also
// past its cache list; another open's commit moves the counter, and every
// page is read again once.
TEST(TQLMDiskPageManager, ReadersHoldingTheLockSeeWhatOtherOpensCommit) {
    SKIP_WITHOUT_SHORTCUTS();
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TQLMTestFolder folder;
        const std::string name = folder.File("r.adb");
        const std::string password = encrypted ? "secret" : "";
        auto text = [](int i, bool changed) {
            return std::string(changed ? "new " : "old ") + char('0' + i / 10) + char('0' + i % 10);
        };
        const std::vector<int32_t> pageNos =
            CreateTextPages(name, password, 40, [&](int i) { return text(i, false); });
        TQLMFaultyFileSystem files;
        TQLMDiskPageManager writer, reader({}, &files);
        OpenWithPassword(writer, name, password);
        OpenWithPassword(reader, name, password);
        // The reads of one hold of the lock, and what they saw.
        auto hold = [&](int64_t& reads) {
            const int64_t start = files.Reads();
            reader.BeginFileRead();
            std::string seen;
            for (int32_t pageNo : pageNos)
                seen += PageText(reader, pageNo, 6, 1) + ",";
            reader.EndFileRead();
            reads = files.Reads() - start;
            return seen;
        };
        auto expected = [&](bool changed) {
            std::string all;
            for (int i = 0; i < 40; ++i)
                all += text(i, changed && (i == 0 || i == 39)) + ",";
            return all;
        };
        int64_t reads = 0;
        EXPECT_EQ(hold(reads), expected(false));
        EXPECT_EQ(hold(reads), expected(false));
        EXPECT_EQ(reads, 1) << "the header only";
        // Page 0 has left the reader's cache list since, page 39 is in it.
        ChangeText(writer, pageNos[0], "new 00", 1);
        ChangeText(writer, pageNos[39], "new 39", 1);
        writer.CommitSessionPages(1);
        EXPECT_EQ(hold(reads), expected(true));
        EXPECT_EQ(reads, 41);
        EXPECT_EQ(hold(reads), expected(true));
        EXPECT_EQ(reads, 1);
    }
}

// A scan through many pages reads the pages that come next with the one it
// asks for, and what it reads is what an open of its own reads; images read
// ahead are not taken once another open commits.
TEST(TQLMDiskPageManager, ScansReadAheadAndSeeWhatOtherOpensCommit) {
    SKIP_WITHOUT_SHORTCUTS();
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TQLMTestFolder folder;
        const std::string name = folder.File("a.adb");
        const std::string password = encrypted ? "secret" : "";
        constexpr int kPages = 300;
        const std::vector<int32_t> pageNos = CreateTextPages(
            name, password, kPages, [](int i) { return "old " + std::to_string(100 + i); });
        TQLMFaultyFileSystem files;
        TQLMDiskPageManager writer, reader({}, &files);
        OpenWithPassword(writer, name, password);
        OpenWithPassword(reader, name, password);
        auto scan = [&](TQLMDiskPageManager& manager) {
            manager.BeginFileRead();
            std::string seen;
            for (int32_t pageNo : pageNos)
                seen += PageText(manager, pageNo, 7, 1) + ",";
            manager.EndFileRead();
            return seen;
        };
        auto fresh = [&] {
            TQLMDiskPageManager other;
            OpenWithPassword(other, name, password);
            return scan(other);
        };
        int64_t start = files.Reads();
        const std::string first = scan(reader);
        EXPECT_LT(files.Reads() - start, kPages / 2) << "pages read ahead";
        EXPECT_EQ(first, fresh());
        EXPECT_NE(first.find("old 399,"), std::string::npos);

        // Pages the reader has read ahead and not yet asked for change.
        for (int i : {0, 150, 299})
            ChangeText(writer, pageNos[i], "new " + std::to_string(100 + i), 1);
        writer.CommitSessionPages(1);
        const std::string second = scan(reader);
        EXPECT_EQ(second, fresh());
        for (const char* changed : {"new 100,", "new 250,", "new 399,"})
            EXPECT_NE(second.find(changed), std::string::npos) << changed;
    }
}

// A table's rows lie on every third to fifth page of the file, its items
// and index pages between them: a walk over them reads ahead as a walk
// over every page does, and gets the pages an open of its own gets.
TEST(TQLMDiskPageManager, ScansThatStepOverPagesReadAhead) {
    SKIP_WITHOUT_SHORTCUTS();
    TQLMTestFolder folder;
    const std::string name = folder.File("a.adb");
    constexpr int kPages = 1200;
    std::vector<int32_t> pageNos;
    {
        TQLMDiskPageManager creator;
        creator.CreateFile(name, 512, 4);
        for (int i = 0; i < kPages; ++i) {
            TQLMPage* page = creator.AddNewPage(kEngine);
            const std::string text = "p" + std::to_string(1000 + i);
            std::memcpy(page->GetData(), text.data(), text.size());
            pageNos.push_back(page->PageNo);
            creator.ReleasePage(page);
        }
        creator.CommitSessionPages(kEngine);
    }
    const struct {
        const char* name;
        std::vector<int> steps;
    } cases[] = {{"every page", {1}}, {"steps of 3 to 5", {4, 3, 5, 4, 5, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQLMFaultyFileSystem files;
        TQLMDiskPageManager reader({}, &files);
        OpenFile(reader, name);
        const int64_t start = files.Reads();
        int asked = 0;
        reader.BeginFileRead();
        for (size_t i = 0, k = 0; i < pageNos.size(); i += c.steps[k++ % c.steps.size()]) {
            ASSERT_EQ(PageText(reader, pageNos[i], 5, 1), "p" + std::to_string(1000 + i));
            ++asked;
        }
        reader.EndFileRead();
        EXPECT_LT(files.Reads() - start, asked / 2) << "pages read ahead";
    }
}

// Two opens of one file of 40 text pages ("old 10" to "old 49"): one that
// writes, and one whose lock tests and takes are counted.
class TQLMDiskPageManagerWriteHold : public ::testing::Test {
    TQLMTestFolder folder_; // first in, last out: the opens close before it goes

protected:
    TQLMFaultyFileSystem files;
    TQLMDiskPageManager writer;
    TQLMDiskPageManager reader{{}, &files};
    std::vector<int32_t> pageNos;

    TQLMDiskPageManagerWriteHold() {
        const std::string name = folder_.File("wr.adb");
        {
            TQLMDiskPageManager creator;
            creator.CreateFile(name, 512, 4);
            for (int i = 0; i < 40; ++i)
                pageNos.push_back(AddTextPage(creator, "old " + std::to_string(10 + i)));
        }
        OpenFile(writer, name, false, false);
        OpenFile(reader, name, false, false);
    }
    // Every page read once: the first ones leave the cache list, their
    // images stay.
    std::vector<std::string> ReadAll() {
        std::vector<std::string> texts;
        for (int32_t pageNo : pageNos)
            texts.push_back(PageText(reader, pageNo, 6, 1));
        return texts;
    }
};

// A peek within this open's write hold sees what another open committed
// before the hold, and once the hold has looked at the file under the lock
// its peeks test and take no lock.
TEST_F(TQLMDiskPageManagerWriteHold, PeeksSeeEarlierCommitsWithoutLocks) {
    SKIP_WITHOUT_SHORTCUTS();
    ReadAll();
    auto peek = [&](int32_t pageNo) {
        const uint8_t* image = reader.PeekStoredPage(1, pageNo);
        return image
                   ? std::string(reinterpret_cast<const char*>(image) + reader.PageDataOffset(), 6)
                   : std::string("(none)");
    };
    EXPECT_EQ(peek(pageNos[0]), "old 10");

    ChangeText(writer, pageNos[0], "new 10", 1);
    writer.CommitSessionPages(1);
    reader.BeginWrite();
    EXPECT_NE(peek(pageNos[0]), "old 10") << "an image older than the commit";
    EXPECT_EQ(PageText(reader, pageNos[0], 6, 1), "new 10");
    ReadAll();
    const int64_t tests = files.LockTests();
    const int64_t takes = files.LockTakes();
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(peek(pageNos[i]), "old " + std::to_string(10 + i));
    EXPECT_EQ(files.LockTests(), tests);
    EXPECT_EQ(files.LockTakes(), takes);
    reader.EndWrite();
}

// Page reads within this open's write hold see what another open committed
// before the hold; once the hold has read under the lock, pages whose images
// are kept are read again without testing or taking a lock.
TEST_F(TQLMDiskPageManagerWriteHold, PageReadsSeeEarlierCommitsWithoutLocks) {
    SKIP_WITHOUT_SHORTCUTS();
    ReadAll();
    ChangeText(writer, pageNos[1], "new 11", 1);
    writer.CommitSessionPages(1);

    reader.BeginWrite();
    std::vector<std::string> expected = ReadAll();
    EXPECT_EQ(expected[1], "new 11");
    const int64_t tests = files.LockTests();
    const int64_t takes = files.LockTakes();
    EXPECT_EQ(ReadAll(), expected);
    EXPECT_EQ(files.LockTests(), tests);
    EXPECT_EQ(files.LockTakes(), takes);
    reader.EndWrite();
}

// A commit cut off at any write is undone, and nothing it wrote is taken
// from memory later, not even once the next commit takes the same counter.
// Where the file could not be undone (the writes keep failing), the open
// refuses every page (11640) until the file is opened again, which undoes
// the commit; an open for reading only says so.
TEST(TQLMDiskPageManager, AFailedCommitLeavesNoPageBehindInMemory) {
    int readOnlyRefusals = 0;
    bool failed = true;
    for (int64_t writes = 0; failed; ++writes) {
        SCOPED_TRACE("failing after " + std::to_string(writes) + " writes");
        TQLMTestFolder folder;
        TQLMFaultyFileSystem files;
        auto manager = std::make_unique<TQLMDiskPageManager>(TQLMLockParams{1, 0}, &files);
        manager->CreateFile(folder.File("f.adb"), 512, 4);
        std::vector<int32_t> pageNos;
        for (int i = 0; i < 40; ++i)
            pageNos.push_back(AddTextPage(*manager, "old"));
        // The first of them is out of the cache list, the last in it.
        ChangeText(*manager, pageNos[0], "cut", kEngine);
        ChangeText(*manager, pageNos[39], "cut", kEngine);
        files.FailAfter(writes);
        failed = CodeOf([&] { manager->CommitSessionPages(kEngine); }) != 0;
        files.Heal();
        if (!failed)
            break;
        EXPECT_EQ(manager->SessionPages(kEngine)->DirtyPages.size(), 0u);
        if (manager->Refused()) {
            EXPECT_EQ(CodeOf([&] { PageText(*manager, pageNos[0], 3, kEngine); }), 11640);
            EXPECT_EQ(CodeOf([&] { manager->AddNewPage(kEngine); }), 11640);
            manager->Destroy();
            manager = std::make_unique<TQLMDiskPageManager>(TQLMLockParams{1, 0}, &files);
            // Where the journal was written whole, a reader cannot undo it.
            const std::string readOnly =
                MessageOf([&] { OpenFile(*manager, folder.File("f.adb"), true); });
            if (readOnly.empty()) {
                manager->CloseFile();
            } else {
                ++readOnlyRefusals;
                EXPECT_NE(readOnly.find("open it once for writing"), std::string::npos) << readOnly;
                EXPECT_NE(readOnly.find("11628"), std::string::npos) << readOnly;
            }
            OpenFile(*manager, folder.File("f.adb"));
        }
        ChangeText(*manager, pageNos[1], "new", kEngine);
        manager->CommitSessionPages(kEngine);
        EXPECT_EQ(PageText(*manager, pageNos[0], 3, kEngine), "old");
        EXPECT_EQ(PageText(*manager, pageNos[39], 3, kEngine), "old");
        EXPECT_EQ(PageText(*manager, pageNos[1], 3, kEngine), "new");
        manager->Destroy();
    }
    EXPECT_GT(readOnlyRefusals, 0);
}

// A commit counts once its journal is emptied, and is durable once that
// emptying is on the medium: where its sync fails, the journal's head is
// zeroed and synced instead. Where that fails too, the commit stands, in the
// file and in memory, but raises 11641 instead of returning, and the page it
// freed stays out of free space: a power cut may still bring the journal
// back, and the state it restores uses that page. The next commit goes on as
// usual, and once it is durable the page goes back to free space.
TEST(TQLMDiskPageManager, ACommitWhoseEmptiedJournalMayNotBeOnTheMediumSaysSo) {
    for (const int64_t failures : {1, 2}) {
        SCOPED_TRACE(std::to_string(failures) + " failed syncs");
        TQLMTestFolder folder;
        TQLMFaultyFileSystem files;
        TQLMDiskPageManager manager(TQLMLockParams{1, 0}, &files);
        manager.CreateFile(folder.File("f.adb"), 512, 4);
        std::vector<int32_t> pageNos;
        for (int i = 0; i < 5; ++i)
            pageNos.push_back(AddTextPage(manager, "old"));
        const int32_t free = manager.FreeSpaceManager()->GetFreePageCount();
        ChangeText(manager, pageNos[0], "new", kEngine);
        manager.FreePageInSession(kEngine, pageNos[1]);
        // The third sync of the commit is the emptied journal's.
        files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 3, EIO, false, failures);
        const int32_t code = CodeOf([&] { manager.CommitSessionPages(kEngine); });
        EXPECT_TRUE(files.Tripped());
        files.Heal();
        EXPECT_EQ(code, failures == 1 ? 0 : 11641);
        EXPECT_EQ(manager.CommitState(), TQLMCommitState::Idle);
        EXPECT_EQ(PageText(manager, pageNos[0], 3, kEngine), "new");
        EXPECT_EQ(manager.FreeSpaceManager()->GetFreePageCount(), free + (failures == 1 ? 1 : 0));
        EXPECT_EQ(manager.WithheldPages(), failures == 1 ? 0u : 1u);
        ChangeText(manager, pageNos[2], "two", kEngine);
        manager.CommitSessionPages(kEngine);
        EXPECT_EQ(manager.FreeSpaceManager()->GetFreePageCount(), free + 1);
        EXPECT_EQ(manager.WithheldPages(), 0u);
        manager.CheckInvariants();
        manager.Destroy();
        TQLMDiskPageManager reopened(TQLMLockParams{1, 0});
        OpenFile(reopened, folder.File("f.adb"));
        EXPECT_EQ(PageText(reopened, pageNos[0], 3, kEngine), "new");
        EXPECT_EQ(PageText(reopened, pageNos[2], 3, kEngine), "two");
        reopened.Destroy();
    }
}

// While the medium fails every emptied journal's sync, each commit that
// frees a page withholds it, and a file whose rows move to new pages grows
// by a page a commit. A commit without syncs confirms nothing; the first
// durable commit the medium confirms gives every withheld page back, and the
// file's next pages are those.
TEST(TQLMDiskPageManager, PagesWithheldWhileTheMediumFailsGoBackOnceACommitIsConfirmed) {
    TQLMTestFolder folder;
    TQLMFaultyFileSystem files;
    TQLMDiskPageManager manager(TQLMLockParams{1, 0}, &files);
    manager.CreateFile(folder.File("f.adb"), 512, 4);
    int32_t current = AddTextPage(manager, "v0");
    // The text moves to a new page and the old one is freed; the commit's
    // third and fourth syncs (the emptied journal's and the zeroed head's)
    // fail when `failing`.
    const auto move = [&](int round, bool failing, bool durable = true) {
        const std::string text = "v" + std::to_string(round % 10);
        TQLMPage* page = manager.AddNewPage(kEngine);
        std::memcpy(page->GetData(), text.data(), text.size());
        const int32_t next = page->PageNo;
        manager.ReleasePage(page);
        manager.FreePageInSession(kEngine, current);
        if (failing)
            files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 3, EIO, false, 2);
        const int32_t code = CodeOf([&] { manager.CommitSessionPages(kEngine, durable); });
        EXPECT_EQ(code, failing ? 11641 : 0) << round;
        current = next;
        EXPECT_EQ(PageText(manager, current, 2, kEngine), text);
    };
    move(1, false);
    move(2, false);
    const int32_t settled = manager.GetPageCount();
    for (int round = 3; round < 13; ++round)
        move(round, true);
    EXPECT_EQ(manager.WithheldPages(), 10u);
    EXPECT_GE(manager.GetPageCount(), settled + 9);
    // A commit that frees nothing and takes no syncs confirms nothing.
    ChangeText(manager, current, "v2", kEngine);
    manager.CommitSessionPages(kEngine, false);
    EXPECT_EQ(manager.WithheldPages(), 10u);
    move(13, false);
    EXPECT_EQ(manager.WithheldPages(), 0u);
    EXPECT_GE(manager.FreeSpaceManager()->GetFreePageCount(), 10);
    // The pages given back take the next pages the file needs.
    const int32_t grown = manager.GetPageCount();
    for (int i = 0; i < 10; ++i)
        AddTextPage(manager, "new");
    EXPECT_EQ(manager.GetPageCount(), grown);
    manager.CheckInvariants();
    manager.Destroy();
}

// A failed sync of the file may drop what it could not write and mark it
// written, while the file still reads it, or, once the system needs the
// memory, reads it as the medium holds it. What the open wrote outside the
// journal before it (a page written straight to the file as internal files
// are, with the maps and the header that its allocation wrote, and a large
// transaction's fresh pages spilled to their places) is written again, as it
// was written, before a later sync counts for it: by the commit of the
// transaction, a flush or the close that follows the failure of another
// session's commit or of a flush. After a power cut the page reads as
// written and the maps do not give it out again. Nothing shows that the
// transaction's spilled pages are still there as written: reading one back
// and the commit raise the sync's error.
TEST(TQLMDiskPageManager, WritesOutsideTheJournalThatAFailedSyncDroppedAreWrittenAgain) {
    constexpr int64_t kNoCut = int64_t{1} << 40;
    constexpr int32_t kOther = 1;
    enum class TThen { Commit, Flush, Close };
    const auto text = [](int i) { return "placed " + std::to_string(i); };
    const std::string internal = "internal";
    using TCall = TQLMFaultyFileSystem::TCall;
    for (const bool evicted : {false, true})
        for (const bool commitFails : {true, false})
            for (const TThen then : {TThen::Commit, TThen::Flush, TThen::Close})
                for (const std::string password : {"", "cellar"}) {
                    SCOPED_TRACE(std::string(evicted ? "evicted" : "kept in the cache") + ", " +
                                 (commitFails ? "another commit" : "a flush") + " failing, then " +
                                 std::to_string(static_cast<int>(then)) + ", " +
                                 (password.empty() ? "plain" : "encrypted"));
                    TQLMTestFolder folder;
                    const std::string name = folder.File("lost.adb");
                    const int32_t kept =
                        CreateTextPages(name, password, 1, [](int) { return "kept"; })[0];
                    TQLMFaultyFileSystem files;
                    files.PowerCutAfter(kNoCut, TPowerLossLog::kLoseAll);
                    if (evicted)
                        files.EvictFailedSyncs();
                    else
                        files.LoseFailedSyncs();
                    int32_t internalPage = -1;
                    std::vector<int32_t> placed;
                    bool committed = false;
                    {
                        TQLMDiskPageManager manager({1, 0}, &files);
                        OpenWithPassword(manager, name, password);
                        internalPage = manager.AllocatePageNo();
                        std::vector<uint8_t> page(static_cast<size_t>(manager.PageSize()));
                        std::memcpy(&page[QLMPageHeaderSize], internal.data(), internal.size());
                        manager.WritePageBuffer(page.data(), internalPage, manager.PageSize(),
                                                -QLMPageHeaderSize);
                        manager.SetSpillLimit(8);
                        for (int i = 0; i < 40; ++i) {
                            TQLMPage* added = manager.AddNewPage(kEngine);
                            std::memcpy(added->GetData(), text(i).data(), text(i).size());
                            placed.push_back(added->PageNo);
                            manager.ReleasePage(added);
                        }
                        if (commitFails) {
                            ChangeText(manager, kept, "gone", kOther);
                            // The commit's second sync is the file's.
                            files.FailNth(TCall::Sync, 2, EIO, false);
                            EXPECT_EQ(CodeOf([&] { manager.CommitSessionPages(kOther); }), 30379);
                        } else {
                            files.FailNth(TCall::Sync, 1, EIO, false);
                            EXPECT_EQ(CodeOf([&] { manager.Flush(); }), 30379);
                        }
                        EXPECT_TRUE(files.Tripped());
                        if (then == TThen::Commit) {
                            // With that shortcut off the pages wait in a spill file.
                            const bool lost =
                                QLMShortcuts::On(QLMShortcuts::TShortcut::SpillInPlace);
                            EXPECT_EQ(CodeOf([&] {
                                          EXPECT_EQ(
                                              PageText(manager, placed[0], text(0).size(), kEngine),
                                              text(0));
                                      }),
                                      lost ? 30379 : 0);
                            const int32_t code =
                                CodeOf([&] { manager.CommitSessionPages(kEngine); });
                            EXPECT_EQ(code, lost ? 30379 : 0);
                            committed = code == 0;
                        } else {
                            manager.RollbackSessionPages(kEngine);
                        }
                        if (then == TThen::Flush)
                            manager.Flush();
                        manager.Destroy();
                    }
                    files.LosePower();
                    TQLMDiskPageManager reopened;
                    OpenWithPassword(reopened, name, password);
                    EXPECT_EQ(PageText(reopened, kept, 4, kEngine), "kept");
                    EXPECT_EQ(PageText(reopened, internalPage, internal.size(), kEngine), internal);
                    std::vector<int32_t> used = {kept, internalPage};
                    for (size_t i = 0; committed && i < placed.size(); ++i) {
                        EXPECT_EQ(PageText(reopened, placed[i], text(i).size(), kEngine), text(i));
                        used.push_back(placed[i]);
                    }
                    const int32_t next = reopened.AllocatePageNo();
                    EXPECT_EQ(std::count(used.begin(), used.end(), next), 0) << next;
                    reopened.Destroy();
                }
}

// Once a write hold of an open that shares its file ends, another open may
// write where it wrote outside the journal: here the maps and the header,
// after a page the first open took and gave back, which the second one then
// takes and commits. A failed sync of the first open writes those places
// again as the file reads them, not as it wrote them: the second open's
// page stays in use.
TEST(TQLMDiskPageManager, AFailedSyncAfterAWriteHoldKeepsWhatAnotherOpenWroteSince) {
    TQLMTestFolder folder;
    const std::string name = folder.File("two.adb");
    CreateTextPages(name, "", 1, [](int) { return "kept"; });
    TQLMFaultyFileSystem files;
    files.PowerCutAfter(int64_t{1} << 40, TPowerLossLog::kKeepAll);
    files.LoseFailedSyncs();
    TQLMDiskPageManager first({1, 0}, &files);
    TQLMDiskPageManager second;
    OpenFile(first, name, false, false);
    OpenFile(second, name, false, false);
    first.BeginWrite();
    TQLMPage* page = first.AddNewPage(kEngine);
    const int32_t given = page->PageNo;
    first.ReleasePage(page);
    first.RollbackSessionPages(kEngine);
    first.EndWrite();
    second.BeginWrite();
    const int32_t taken = AddTextPage(second, "second");
    second.EndWrite();
    ASSERT_EQ(taken, given) << "the page given back is taken again";
    files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 1, EIO, false);
    EXPECT_EQ(CodeOf([&] { first.Flush(); }), 30379);
    first.Flush();
    EXPECT_EQ(PageText(first, taken, 6, kEngine), "second");
    EXPECT_NE(first.AllocatePageNo(), taken);
    first.Destroy();
    second.Destroy();
}

// Within a write hold a file that keeps growing grows by more than the page
// asked for, and is cut to the pages its header counts before a commit's
// journal, when pages go back, when the hold ends and when it closes: the
// file never stays longer than its pages, as when it grows page by page.
TEST(TQLMDiskPageManager, AWriteHoldGrowsTheFileAheadAndCutsItToItsPages) {
    enum class TEnd { Commit, Rollback, HoldEnds, Close };
    for (const TEnd end : {TEnd::Commit, TEnd::Rollback, TEnd::HoldEnds, TEnd::Close}) {
        SCOPED_TRACE(static_cast<int>(end));
        TQLMTestFolder folder;
        const std::string name = folder.File("ahead.adb");
        const int32_t first = CreateTextPages(name, "", 1, [](int) { return "first"; })[0];
        const auto pagesOnly = [&] {
            TQLMDatabaseImage image(name);
            return image.FileSize() == image.PagesStart() + int64_t{image.PageCount()} * 512;
        };
        TQLMDiskPageManager manager;
        OpenWithPassword(manager, name, "");
        manager.BeginWrite();
        for (int i = 0; i < 60; ++i)
            manager.ReleasePage(manager.AddNewPage(kEngine));
        if (QLMShortcuts::AllOn()) {
            EXPECT_FALSE(pagesOnly()) << "grown ahead";
        }
        switch (end) {
        case TEnd::Commit:
            manager.CommitSessionPages(kEngine);
            EXPECT_TRUE(pagesOnly());
            manager.EndWrite();
            break;
        case TEnd::Rollback:
            manager.RollbackSessionPages(kEngine);
            EXPECT_TRUE(pagesOnly());
            manager.EndWrite();
            break;
        case TEnd::HoldEnds:
            manager.EndWrite();
            EXPECT_TRUE(pagesOnly());
            manager.RollbackSessionPages(kEngine);
            break;
        case TEnd::Close:
            manager.CloseFile();
            EXPECT_TRUE(pagesOnly());
            continue; // the changed pages go with the manager
        }
        EXPECT_TRUE(pagesOnly());
        manager.Destroy();
        TQLMDiskPageManager reopened;
        OpenFile(reopened, name);
        EXPECT_EQ(PageText(reopened, first, 5, kEngine), "first");
        reopened.Destroy();
    }
}

// A page added to the file grows it and writes the header that counts it:
// the header and its trailer word go in one write. A header that cannot be
// written is named, and the file opens with the pages it held before.
TEST(TQLMDiskPageManager, AGrowingFileWritesItsHeaderOnceAndNamesAFailedHeader) {
    using QLMShortcuts::TShortcut;
    const bool before = QLMShortcuts::On(TShortcut::HeaderWrites);
    struct TRestore {
        bool on;
        ~TRestore() { QLMShortcuts::Set(TShortcut::HeaderWrites, on); }
    } restore{before};
    int64_t growth[2] = {0, 0};
    for (const bool oneWrite : {false, true}) {
        SCOPED_TRACE(oneWrite ? "one write" : "two writes");
        QLMShortcuts::Set(TShortcut::HeaderWrites, oneWrite);
        TQLMTestFolder folder;
        const std::string name = folder.File("grow.adb");
        TQLMFaultyFileSystem files;
        {
            TQLMDiskPageManager manager({1, 0}, &files);
            manager.CreateFile(name, 512, 4);
            const int32_t first = AddTextPage(manager, "first");
            const int64_t writes = files.Writes();
            manager.ReleasePage(manager.AddNewPage(kEngine));
            growth[oneWrite] = files.Writes() - writes;
            manager.RollbackSessionPages(kEngine);
            // The size change goes through, the header write after it not.
            files.FailAfter(1);
            EXPECT_EQ(CodeOf([&] { manager.AddNewPage(kEngine); }), 10462);
            files.Heal();
            manager.RollbackSessionPages(kEngine);
            manager.Destroy();
            TQLMDiskPageManager reopened;
            OpenFile(reopened, name);
            EXPECT_EQ(PageText(reopened, first, 5, kEngine), "first");
            reopened.Destroy();
        }
    }
    EXPECT_EQ(growth[true], growth[false] - 1);
}

} // namespace

// Pages read from the file and then evicted lend their buffers to the pages
// read or added after them: a new page starts zeroed whatever its buffer
// held, a page cut short at the end of the file is refused every time and
// leaves nothing in the cache, and the pages read after it are whole.
TEST(TQLMDiskPageManager, ReusedBuffersHoldOnlyWhatTheirPageHolds) {
    TQLMTestFolder folder;
    const std::string name = folder.File("reuse.adb");
    auto text = [](int i) { return "page " + std::to_string(100 + i); };
    const int count = QLMPageCacheCapacity + 10;
    const std::vector<int32_t> pageNos = CreateTextPages(name, "", count, text);
    TQLMDiskPageManager manager;
    OpenFile(manager, name);
    for (int i = 0; i + 1 < count; ++i)
        ASSERT_EQ(PageText(manager, pageNos[i], 8, kEngine), text(i));

    TQLMPage* added = manager.AddNewPage(kEngine);
    const std::vector<uint8_t> data(added->GetData(), added->GetData() + added->GetDataSize());
    EXPECT_EQ(data, std::vector<uint8_t>(data.size(), 0));
    EXPECT_EQ(added->NextPageNo(), -1);
    manager.ReleasePage(added);
    manager.RollbackSessionPages(kEngine);

    const int32_t last = pageNos.back();
    std::filesystem::resize_file(name, static_cast<uintmax_t>(manager.GetPagePosition(last) + 100));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(CodeOf([&] { manager.GetPage(kEngine, last); }), 10466);
        for (const auto& page : manager.CacheList())
            EXPECT_NE(page->PageNo, last);
        for (int i = 0; i + 1 < count; ++i)
            EXPECT_EQ(PageText(manager, pageNos[i], 8, kEngine), text(i));
    }
    manager.CheckInvariants();
    manager.Destroy();
}
