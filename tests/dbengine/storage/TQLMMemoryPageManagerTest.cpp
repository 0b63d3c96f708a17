/*
 * Exercises the page managers through their shared page interface. Pages are added and filled in
 * session 0, released, and made permanent by CommitSessionPages; they are then read back, freed
 * and committed again. The memory manager keeps pages in slot buffers that grow in steps, with a
 * used-page bitmap that it writes to a stream and reads back. The temporary manager keeps up to
 * its limit of pages in memory and writes the rest to a nameless temporary file. Destroy is
 * refused while pages remain allocated, so each test frees every page it added before it ends.
 */
#include "dbengine/storage/TQLMMemoryPageManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/TQLMTemporaryPageManager.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/base/support/QLMTestTemporaryFiles.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Adds `count` pages in session 0, each filled with its own number plus `salt`.
std::vector<int32_t> AddPages(TQLMPageManager& manager, int count, uint8_t salt = 0) {
    std::vector<int32_t> numbers;
    for (int i = 0; i < count; ++i) {
        TQLMPage* page = manager.AddNewPage(0);
        // The fill byte is PageNo + salt cut to 8 bits, so the first byte tells which page a slot
        // holds: page 2 with salt 10 reads 12.
        std::memset(page->GetData(), page->PageNo + salt, static_cast<size_t>(page->GetDataSize()));
        numbers.push_back(page->PageNo);
        manager.ReleasePage(page);
    }
    manager.CommitSessionPages(0);
    return numbers;
}

// Pairs GetPage with ReleasePage so no page stays held after the read.
uint8_t FirstByte(TQLMPageManager& manager, int32_t pageNo) {
    TQLMPage* page = manager.GetPage(0, pageNo);
    uint8_t value = page->GetData()[0];
    manager.ReleasePage(page);
    return value;
}

// Freeing and committing every page is what lets Destroy pass and empties the manager before it
// goes.
void FreeAll(TQLMPageManager& manager, const std::vector<int32_t>& numbers) {
    for (int32_t pageNo : numbers)
        manager.FreePageInSession(0, pageNo);
    manager.CommitSessionPages(0);
}

TEST(TQLMMemoryPageManager, ReusesFreedNumbersWithTheirContent) {
    TQLMMemoryPageManager manager;
    EXPECT_EQ(manager.PageDataOffset(), 0);
    auto numbers = AddPages(manager, 5);
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    manager.FreePageInSession(0, 3);
    manager.CommitSessionPages(0);
    EXPECT_EQ(manager.GetPageCount(), 4);
    EXPECT_EQ(CodeOf([&] { manager.GetPage(0, 3); }), 10392);

    // The next added page takes the freed number 3 instead of a new 5, and the bytes page 3 had
    // are still there.
    TQLMPage* page = manager.AddNewPage(0);
    EXPECT_EQ(page->PageNo, 3);
    EXPECT_EQ(page->GetData()[0], 3); // the old content is still in the slot
    EXPECT_FALSE(page->OwnsBuffer());
    manager.ReleasePage(page);
    manager.CommitSessionPages(0);

    // Pages 0 to 4 are still allocated here, so Destroy refuses until FreeAll has freed them.
    EXPECT_EQ(CodeOf([&] { manager.Destroy(); }), 20023);
    FreeAll(manager, numbers);
    EXPECT_NO_THROW(manager.Destroy());
}

TEST(TQLMMemoryPageManager, GrowsInStepsAndKeepsResizedPages) {
    TQLMMemoryPageManager manager;
    auto numbers = AddPages(manager, 51);
    // 51 pages overflow the first 50 slots, so capacity grows by one step of 50, to 100.
    EXPECT_EQ(manager.Capacity(), 100);
    // A page rebuilt in a larger buffer of its own is copied back on commit.
    TQLMPage* page = manager.GetPage(0, 50);
    // Resize gives page 50 a 5000-byte buffer of its own and keeps its content, so byte 0 is still
    // 50 after the reload. Marking the page Dirty makes the commit copy it back into slot 50,
    // which is why byte 1 reads 77 later.
    page->Resize(5000);
    page->GetData()[1] = 77;
    page->Dirty = true;
    manager.ReleasePage(page);
    manager.CommitSessionPages(0);
    TQLMMemoryStream stream;
    manager.SaveToStream(stream);
    FreeAll(manager, numbers);

    TQLMMemoryPageManager loaded;
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.GetPageCount(), 51);
    page = loaded.GetPage(0, 50);
    EXPECT_EQ(page->GetData()[0], 50);
    EXPECT_EQ(page->GetData()[1], 77);
    loaded.ReleasePage(page);
    FreeAll(loaded, numbers);
}

TEST(TQLMMemoryPageManager, StreamFormHeadAndDamage) {
    TQLMMemoryPageManager manager;
    auto numbers = AddPages(manager, 2);
    TQLMMemoryStream stream;
    manager.SaveToStream(stream);
    // capacity 50, highest 1, step 50, page size 4096, offset 0, count 2,
    // then 50 bits with 2 set, then 50 buffers.
    const uint8_t head[] = {50, 0, 0, 0, 1, 0,  0, 0, 50, 0, 0, 0, 0, 16, 0,
                            0,  2, 0, 0, 0, 50, 0, 0, 0,  2, 0, 0, 0, 3};
    ASSERT_GE(stream.GetSize(), static_cast<int64_t>(sizeof head));
    EXPECT_EQ(std::memcmp(stream.Memory(), head, sizeof head), 0);
    // 7 bytes hold the 50 bits (50 / 8 rounded up), and each of the 50 slots writes its 4096-byte
    // buffer, used or not.
    EXPECT_EQ(stream.GetSize(), 20 + 8 + 7 + 50 * 4096);

    // A stream cut short fails with the buffers' read code.
    stream.SetSize(stream.GetSize() - 1);
    stream.SetPosition(0);
    TQLMMemoryPageManager loaded;
    EXPECT_EQ(CodeOf([&] { loaded.LoadFromStream(stream); }), 10375);
    FreeAll(manager, numbers);
}

TEST(TQLMTemporaryPageManager, SpillsPagesBeyondTheLimitIntoAFile) {
    const int held = HeldTemporaryFiles();
    {
        // With a limit of 2, pages 0 and 1 stay in memory slots and page 2 spills to the file.
        TQLMTemporaryPageManager manager(2);
        auto numbers = AddPages(manager, 3, 10);
        EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2}));
        ASSERT_NE(manager.TemporaryFile(), nullptr);
        EXPECT_TRUE(IsNamelessTemporaryFile(*manager.TemporaryFile()));
        const std::string file = TemporaryFileBytes(*manager.TemporaryFile());
        // The file has room for three 4096-byte pages.
        ASSERT_EQ(file.size(), 3u * 4096);
        EXPECT_EQ(file[2 * 4096], 12); // page 2 at offset 2 x 4096

        // Memory pages are shared slots; the file page is read back.
        EXPECT_EQ(FirstByte(manager, 1), 11);
        EXPECT_EQ(FirstByte(manager, 2), 12);
        EXPECT_EQ(CodeOf([&] { manager.GetPage(0, 3); }), 10396);

        TQLMMemoryStream stream;
        manager.SaveToStream(stream);
        // The constructor's limit of 100 is replaced by the saved limit, and the copy gets a
        // temporary file of its own.
        TQLMTemporaryPageManager loaded(100);
        stream.SetPosition(0);
        loaded.LoadFromStream(stream);
        EXPECT_EQ(loaded.MemoryPageLimit(), 2); // taken from the stream
        EXPECT_EQ(loaded.GetPageCount(), 3);
        for (int32_t pageNo : numbers)
            EXPECT_EQ(FirstByte(loaded, pageNo), pageNo + 10);
        EXPECT_NE(loaded.TemporaryFile(), manager.TemporaryFile());

        // Destroy is refused while the three pages are allocated.
        EXPECT_EQ(CodeOf([&] { manager.Destroy(); }), 20036);
        FreeAll(manager, numbers);
        FreeAll(loaded, numbers);
        manager.Destroy();
        EXPECT_EQ(HeldTemporaryFiles(), held + 1) << "the loaded copy's file is left";
    }
    // Leaving the scope destroys the loaded copy and releases its file, which brings the count
    // back.
    EXPECT_EQ(HeldTemporaryFiles(), held);
}

} // namespace
