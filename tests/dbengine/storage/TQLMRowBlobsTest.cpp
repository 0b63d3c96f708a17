#include "dbengine/storage/TQLMRowBlobs.h"

#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/storage/QLMBlobSlot.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Column 2 of a two-byte null bitmap's buffer: its 8-byte slot at offset 8.
constexpr int32_t kColumn = 2;
constexpr int32_t kSlot = 8;
const TQLMRecordID kItem{40, 3};

// A buffer whose column 2 holds the reference of item 40/3.
std::vector<uint8_t> RowBuffer() {
    std::vector<uint8_t> buffer(24, 0);
    SetBlobSlotReference(buffer.data() + kSlot, kItem);
    return buffer;
}

// A load into `buffer` that read "note" (the item of 40/3) for column 2.
void LoadNote(TQLMRowBlobs& blobs, const std::vector<uint8_t>& buffer,
              const std::atomic<uint64_t>& changes, bool plain = true) {
    blobs.StartLoad(buffer.data(), changes);
    ASSERT_TRUE(blobs.Wanted(kColumn));
    blobs.Load(kColumn);
    const std::string note = "note";
    blobs.Loaded(kColumn, kItem, kSlot, plain, 0, static_cast<int64_t>(note.size()),
                 reinterpret_cast<const uint8_t*>(note.data()), static_cast<int64_t>(note.size()));
}

// A value read with its row stands for its column only while the buffer
// holds what the load put there and no row of the table changed.
TEST(TQLMRowBlobs, AValueServesOnlyTheColumnOfTheRowItWasReadWith) {
    struct TCase {
        const char* what;
        void (*change)(std::vector<uint8_t>& buffer, std::vector<uint8_t>& other,
                       std::atomic<uint64_t>& changes, TQLMRowBlobs& blobs);
        bool served;
    };
    const TCase cases[] = {
        {"as loaded", [](auto&, auto&, auto&, auto&) {}, true},
        {"another item in the column",
         [](auto& buffer, auto&, auto&, auto&) {
             SetBlobSlotReference(buffer.data() + kSlot, TQLMRecordID{40, 4});
         },
         false},
        {"the column null",
         [](auto& buffer, auto&, auto&, auto&) { SetNullBit(buffer.data(), kColumn, true); },
         false},
        {"a value of the buffer's own in the column",
         [](auto& buffer, auto&, auto&, auto&) {
             const uint16_t inMemory = QLMBlobInMemoryMarker;
             std::memcpy(buffer.data() + kSlot + QLMBlobMarkerOffset, &inMemory, 2);
         },
         false},
        {"a row of the table changed", [](auto&, auto&, auto& changes, auto&) { ++changes; },
         false},
        {"a load into the buffer since",
         [](auto& buffer, auto&, auto& changes, auto& blobs) {
             blobs.StartLoad(buffer.data(), changes);
         },
         false},
        {"a load into another buffer since",
         [](auto&, auto& other, auto& changes, auto& blobs) {
             blobs.StartLoad(other.data(), changes);
         },
         false},
    };
    for (const TCase& c : cases) {
        TQLMRowBlobs blobs;
        std::atomic<uint64_t> changes{5};
        std::vector<uint8_t> buffer = RowBuffer();
        std::vector<uint8_t> other = RowBuffer();
        blobs.StartLoad(buffer.data(), changes);
        blobs.Ask(kColumn, buffer.data());
        LoadNote(blobs, buffer, changes);
        c.change(buffer, other, changes, blobs);
        const TQLMRowBlobs::TValue* value = blobs.Served(kColumn, buffer.data(), true);
        EXPECT_EQ(value != nullptr, c.served) << c.what;
        if (value != nullptr) {
            EXPECT_EQ(value->Bytes(), "note") << c.what;
        }
        // The same bytes in another buffer are no row the load read.
        EXPECT_EQ(blobs.Served(kColumn, other.data(), true), nullptr) << c.what;
    }
}

// A plain read takes only a value stored uncompressed and whole; the
// stored form serves any.
TEST(TQLMRowBlobs, APlainReadTakesOnlyAPlainValue) {
    TQLMRowBlobs blobs;
    std::atomic<uint64_t> changes{0};
    std::vector<uint8_t> buffer = RowBuffer();
    blobs.StartLoad(buffer.data(), changes);
    blobs.Ask(kColumn, buffer.data());
    LoadNote(blobs, buffer, changes, false);
    EXPECT_EQ(blobs.Served(kColumn, buffer.data(), true), nullptr);
    ASSERT_NE(blobs.Served(kColumn, buffer.data(), false), nullptr);

    // Stored bytes shorter than the value's length are no whole value.
    blobs.StartLoad(buffer.data(), changes);
    blobs.Load(kColumn);
    const std::string part = "no";
    blobs.Loaded(kColumn, kItem, kSlot, true, 0, 4, reinterpret_cast<const uint8_t*>(part.data()),
                 2);
    EXPECT_EQ(blobs.Served(kColumn, buffer.data(), true), nullptr);
    EXPECT_NE(blobs.Served(kColumn, buffer.data(), false), nullptr);
}

// A column is read with the rows while their reader reads it; a few rows
// running that leave it unread, and the loads read it no more. Reads of
// buffers the loads did not fill ask for nothing.
TEST(TQLMRowBlobs, TheLoadsReadWhatTheReaderReads) {
    TQLMRowBlobs blobs;
    std::atomic<uint64_t> changes{0};
    std::vector<uint8_t> buffer = RowBuffer();
    std::vector<uint8_t> copy = RowBuffer();
    blobs.StartLoad(buffer.data(), changes);
    EXPECT_FALSE(blobs.Wanted());
    blobs.Ask(kColumn, copy.data());
    EXPECT_FALSE(blobs.Wanted()) << "a copy of a row asks for nothing";
    blobs.Ask(kColumn, buffer.data());
    EXPECT_TRUE(blobs.Wanted());
    EXPECT_FALSE(blobs.Wanted(kColumn + 1));

    // Served on every row: wanted on and on.
    for (int row = 0; row < 20; ++row) {
        LoadNote(blobs, buffer, changes);
        ASSERT_NE(blobs.Served(kColumn, buffer.data(), true), nullptr) << row;
    }
    // Unread: a few more rows, then no more.
    int loads = 0;
    for (; loads < 20; ++loads) {
        blobs.StartLoad(buffer.data(), changes);
        if (!blobs.Wanted(kColumn))
            break;
        blobs.Load(kColumn);
    }
    EXPECT_GT(loads, 1);
    EXPECT_LT(loads, 8);
    EXPECT_FALSE(blobs.Wanted());
    blobs.Clear();
    EXPECT_EQ(blobs.Served(kColumn, buffer.data(), true), nullptr);
}

} // namespace
