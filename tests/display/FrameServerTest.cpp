/*
 * Tests two things: the frame grid arithmetic that turns a latitude and longitude into frame rows
 * and columns and back, and the frame server that reads frames from a "frames.db" table into a
 * cache. The server is built over a folder or an alias holding that table. Fetches return nothing
 * until MapBaseEnabled is set. Each cache entry keeps the stored bytes and a bit for every sheet
 * that fetched it, so releasing a sheet drops only the entries that no other sheet still holds.
 * The background bitmap is read from a program resource while the server is being built.
 */
#include "DisplayTestUtil.h"
#include "display/FrameGrid.h"
#include "display/ProgramResources.h"
#include "display/Tframeserver.h"
#include "platform/paradox/TSession.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace displaytest;

TEST(FrameGrid, RowsColumnsAndEdges) {
    // At scale 32 a row spans 32 / 512 = 1/16 degree, and row 2228 has 2228 / 16 - 90 = 49.25 as
    // its north edge. 49.21 lies between 49.1875 and 49.25, so it falls in that row.
    EXPECT_EQ(FrameLatIndex(32, 49.21), 2228);
    EXPECT_DOUBLE_EQ(FrameLatitude(32, 2228), 49.25);
    // On a row edge, (lat + 90) x 512 / s = k, and k + 0.5 rounds to the even neighbour.
    EXPECT_EQ(FrameLatIndex(1, -90 + 100.0 / 512), 100);
    // 100.5 rounds to 100 and 101.5 rounds to 102, so an exact edge always lands on the even
    // index.
    EXPECT_EQ(FrameLatIndex(1, -90 + 101.0 / 512), 102);

    // A longitude inside column j gives j back; the column's west edge is FrameLongitude.
    for (int32_t s : {1, 32, 256}) {
        // The test expects FrameLatitude to give a row's north edge, since the point must lie
        // above the edge of the row below it.
        const int32_t row = FrameLatIndex(s, 49.21);
        const int32_t col = FrameLongIndex(s, row, -122.69);
        EXPECT_LE(FrameLongitude(s, col, row), -122.69) << s;
        EXPECT_GT(FrameLongitude(s, col + 1, row), -122.69) << s;
        EXPECT_GE(FrameLatitude(s, row), 49.21) << s;
        EXPECT_LT(FrameLatitude(s, row - 1), 49.21) << s;
    }
    // From index 5 to index 8 the factor falls eightfold, from 8192 to 1024.
    EXPECT_EQ(PixelFactorOf(FrameScaleOf(5)), 8192);
    EXPECT_EQ(PixelFactorOf(FrameScaleOf(8)), 1024);
    // Index 9 is past the last scale. A NaN latitude is rejected as well, rather than producing
    // some index.
    EXPECT_THROW(FrameScaleOf(9), EFrameGridError);
    EXPECT_THROW(FrameLatIndex(1, NAN), EFrameGridError);
}

TEST(FrameGrid, GeoBoundsFromPixelBounds) {
    TSheetBounds b;
    b.Left = 0;
    b.Right = 320;
    b.Top = 0;
    b.Bottom = 240;
    // A 320 x 240 pixel box is centred on 60 N 10 E at 8192 pixels a degree. The height becomes 2
    // x 240 / 8192 degrees. The width is divided by a further 0.5, the cosine of 60 degrees, so
    // east to west spans twice as many degrees.
    ComputeGeoBounds(b, TGeoPoint{60, 10, 0, 0}, 8192);
    EXPECT_NEAR(b.North - b.South, 2 * 240.0 / 8192, 1e-6);
    EXPECT_NEAR(b.East - b.West, 2 * 320.0 / 8192 / 0.5, 1e-6);
    EXPECT_NEAR((b.North + b.South) / 2, 60, 1e-9);
    EXPECT_NEAR((b.East + b.West) / 2, 10, 1e-9);
}

namespace {

// Scale 32, row 2228 holds a plain frame at column 100 and an RLE-coded frame at column 101. Scale
// 64 holds a plain frame at row 1114, half of 2228.
struct FrameServerTest : ::testing::Test {
    TempFolder folder;
    std::string plain = FrameBmp(10);
    std::string coded = RleEncode(FrameBmp(20));

    void SetUp() override {
        WriteFramesTable(folder.Path(), {{32, 2228, 100, plain, false},
                                         {32, 2228, 101, coded, true},
                                         {64, 1114, 50, plain, false}});
    }
};

} // namespace

TEST_F(FrameServerTest, FetchesPlainAndCodedFramesOnce) {
    Tframeserver server(nullptr, folder.Path());
    EXPECT_TRUE(server.HasIsRLEField());
    // The RLE flag starts set before any fetch, and the map base starts switched off.
    EXPECT_TRUE(server.lastFrameIsRLE);
    EXPECT_FALSE(server.MapBaseEnabled);
    EXPECT_EQ(server.BackGroundImage().Width(), 260);

    // Switched off: nothing is fetched and the cache stays empty.
    EXPECT_EQ(server.FetchFrame(1, 32, 2228, 100), nullptr);
    EXPECT_FALSE(server.lastFrameIsRLE);
    EXPECT_EQ(server.CacheCount(), 0u);

    server.MapBaseEnabled = true;
    TFrameCacheEntry* entry = server.FetchFrame(1, 32, 2228, 100);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*entry->FrameData, plain);
    EXPECT_FALSE(server.lastFrameIsRLE);
    entry = server.FetchFrame(1, 32, 2228, 101);
    ASSERT_NE(entry, nullptr);
    // The entry holds the stored RLE stream undecoded, and lastFrameIsRLE tells the caller that it
    // must be decoded.
    EXPECT_EQ(*entry->FrameData, coded);
    EXPECT_TRUE(server.lastFrameIsRLE);
    EXPECT_EQ(server.FramesRead(), 2);

    // A second sheet gets the cached entry; the fetch serial counts cache hits.
    EXPECT_EQ(server.FetchFrame(2, 32, 2228, 100), server.FindCached(32, 2228, 100));
    EXPECT_EQ(server.FramesRead(), 2);
    EXPECT_EQ(server.FetchSerial(), 1);
    // Sheet n sets bit 1 << n, so sheets 1 and 2 give 0b110.
    EXPECT_EQ(server.FindCached(32, 2228, 100)->Sheets, 0b110);

    // A missing frame is searched once and stays cached as missing.
    server.lastFrameIsRLE = true;
    // A miss clears the flag that was set just before it. The repeated fetch is then a cache hit,
    // which raises the serial to 2.
    EXPECT_EQ(server.FetchFrame(1, 32, 9, 9), nullptr);
    EXPECT_FALSE(server.lastFrameIsRLE);
    EXPECT_EQ(server.FetchFrame(1, 32, 9, 9), nullptr);
    EXPECT_EQ(server.FetchSerial(), 2);
    ASSERT_NE(server.FindCached(32, 9, 9), nullptr);
    EXPECT_FALSE(server.FindCached(32, 9, 9)->FrameData);
}

TEST_F(FrameServerTest, SheetNumbersRotateAndReleaseTheirFrames) {
    Tframeserver server(nullptr, folder.Path());
    server.MapBaseEnabled = true;
    std::vector<int> numbers;
    for (int i = 0; i < 5; ++i)
        numbers.push_back(server.NextSheetNumber());
    // Sheet numbers cycle through three values, starting at 1.
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 0, 1, 2}));

    server.FetchFrame(1, 32, 2228, 100);
    server.FetchFrame(2, 32, 2228, 100); // shared by sheets 1 and 2
    server.FetchFrame(1, 32, 2228, 101);
    server.FetchFrame(1, 32, 5, 5); // missing, cached for sheet 1
    // The frames at column 101 and at (5, 5) belong only to sheet 1 and go. The frame at column
    // 100 is still held by sheet 2 and is kept.
    server.ReleaseSheetFrames(1);
    EXPECT_EQ(server.KeptEntries(), 1);
    EXPECT_EQ(server.CacheCount(), 1u);
    EXPECT_NE(server.FindCached(32, 2228, 100), nullptr);

    // A number not in use changes nothing, not even the kept count.
    server.ReleaseSheetFrames(1);
    server.ReleaseSheetFrames(7);
    EXPECT_EQ(server.KeptEntries(), 1);
    EXPECT_EQ(server.CacheCount(), 1u);

    server.ClearCache();
    EXPECT_EQ(server.CacheCount(), 0u);
    EXPECT_EQ(server.SheetsInUse(), 0);
}

TEST(FrameServer, TableWithoutIsRLEFieldHoldsPlainFrames) {
    TempFolder folder;
    WriteFramesTable(folder.Path(), {{32, 1, 1, FrameBmp(5)}}, false);
    Tframeserver server(nullptr, folder.Path());
    EXPECT_FALSE(server.HasIsRLEField());
    // 10 is the size that WriteFramesTable gives the Frame blob field. Without the IsRLE field,
    // every frame is reported as plain.
    EXPECT_EQ(server.FrameFieldSize(), 10);
    server.MapBaseEnabled = true;
    ASSERT_NE(server.FetchFrame(0, 32, 1, 1), nullptr);
    EXPECT_FALSE(server.lastFrameIsRLE);
}

TEST(FrameServer, OpensThroughAnAliasAndFailsClearlyWithoutTable) {
    TempFolder folder;
    WriteFramesTable(folder.Path(), {{32, 1, 1, FrameBmp(5)}});
    // The alias is removed only after the server has left its scope.
    TSession::Default().AddStandardAlias("mapclips", folder.Path());
    {
        Tframeserver server(nullptr, "mapclips");
        server.MapBaseEnabled = true;
        EXPECT_NE(server.FetchFrame(0, 32, 1, 1), nullptr);
    }
    TSession::Default().DeleteAlias("mapclips");

    TempFolder empty;
    try {
        Tframeserver server(nullptr, empty.Path());
        FAIL() << "no frames table";
    } catch (const EFrameTableOpenFail& e) {
        EXPECT_STREQ(e.what(), "The frames table failed to open. The mapclips alias may not be "
                               "properly set.");
    }
}

TEST(FrameServer, BackgroundComesFromTheProgramResource) {
    TempFolder folder;
    WriteFramesTable(folder.Path(), {});
    TBitmap tile(260, 260, pf1bit);
    tile.Canvas()->Brush.Color = clWhite;
    tile.Canvas()->FillRect(Rect(0, 0, 260, 260));
    // The resource exists only while the server is being built. After ClearProgramResources the
    // server still shows white, so it keeps its own copy.
    RegisterBitmapResource("BACKGRND", tile.SaveToBytes());
    Tframeserver server(nullptr, folder.Path());
    ClearProgramResources();
    EXPECT_EQ(server.BackGroundImage().Canvas()->Pixel(100, 100), clWhite);
    TBitmap missing;
    EXPECT_FALSE(LoadBitmapResource("backgrnd", missing));
}
