// The demo's card tools write exactly what the cockpit reads: the job into the
// bag tables, the landscape into the frames table, coded as the map decodes it.

#include "core/MakeMissingTables.h"
#include "core/TSchemaTables.h"
#include "display/FrameGrid.h"
#include "display/RleCode.h"
#include "display/Tframeserver.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TGuiHost.h"
#include "platform/paradox/TTable.h"
#include "tests/platform/paradox/PxTestFolder.h"
#include "tests/tools/ProgramRun.h"
#include "tools/demojob/TDemoJob.h"
#include "tools/mapframes/TMapFrames.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace {

class DemoCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TGuiHost::Start(); }

    DemoCardTest() {
        for (const char* text : {"bagtables.txt", "maptables.txt"})
            MakeMissingTables(TSchemaTables::Load(std::string(SKYROW_SOURCE_DIR) + "/data/" + text),
                              card.Path());
    }

    // (AreaID, LineID, PointID, IsPlaced) of every bag row.
    std::vector<std::tuple<int, int, int, bool>> BagRows() const {
        TTable table(nullptr);
        table.SetTableName(card.File("BAGS/BAG.DB"));
        table.SetReadOnly(true);
        table.Open();
        std::vector<std::tuple<int, int, int, bool>> rows;
        for (table.First(); !table.Eof(); table.Next())
            rows.emplace_back(table.FieldByName("AreaID").AsInteger(),
                              table.FieldByName("LineID").AsInteger(),
                              table.FieldByName("PointID").AsInteger(),
                              table.FieldByName("IsPlaced").AsBoolean());
        return rows;
    }

    PxTestFolder card;
};

} // namespace

TEST_F(DemoCardTest, TheJobReplacesItsOwnAreaAndLeavesOthers) {
    TDemoJob other;
    other.AreaID = 7;
    other.AreaName = "Other";
    other.Lines = 1;
    other.BagsPerLine = 2;
    other.Write(card.Path());
    TDemoJob job;
    job.Write(card.Path());
    job.Write(card.Path()); // written twice: still one set of rows
    const auto rows = BagRows();
    ASSERT_EQ(rows.size(), 3u * 6 + 2);
    EXPECT_EQ(rows.front(), std::make_tuple(1, 1, 101, false));
    EXPECT_EQ(rows[17], std::make_tuple(1, 3, 106, false));
    EXPECT_EQ(rows.back(), std::make_tuple(7, 1, 102, false));

    // The first bag lies FirstBag metres north of the origin, lines LineSpacing apart.
    const auto bags = job.Bags();
    EXPECT_NEAR((bags[0].Lati - job.OriginLati) * 111195, job.FirstBag, 0.01);
    EXPECT_DOUBLE_EQ(bags[0].Longi, job.OriginLongi);
    EXPECT_NEAR((bags[6].Longi - job.OriginLongi) * 111195 * std::cos(job.OriginLati * M_PI / 180),
                job.LineSpacing, 0.01);
}

TEST_F(DemoCardTest, MapFramesDecodeAsTheMapDoesAndShowTheJobsLines) {
    TDemoJob job;
    std::vector<TMapFrames::TBagPosition> bags;
    for (const TDemoJob::TBag& bag : job.Bags())
        bags.push_back({bag.LineID, bag.Lati, bag.Longi});
    const std::string maps = card.File("map");
    EXPECT_GT(TMapFrames(bags, 2500).Write(maps, 3, 8), 6);

    Tframeserver server(nullptr, maps);
    server.MapBaseEnabled = true;
    for (int index = 3; index <= 8; ++index) {
        // The frame under line 1's middle bag, read and decoded as a map sheet does.
        const TDemoJob::TBag bag = job.Bags()[2]; // a copy: Bags() gives a new list
        const int32_t s = FrameScaleOf(index);
        const int32_t row = FrameLatIndex(s, bag.Lati);
        const int32_t col = FrameLongIndex(s, row, bag.Longi);
        TFrameCacheEntry* entry = server.FetchFrame(1, s, row, col);
        ASSERT_NE(entry, nullptr) << "scale " << s;
        ASSERT_TRUE(server.lastFrameIsRLE);
        std::istringstream coded(*entry->FrameData);
        std::ostringstream decoded;
        int32_t sum = 0;
        RleCode(decoded, coded, static_cast<int32_t>(entry->FrameData->size()), true, sum);
        const std::string bytes = decoded.str();
        TBitmap frame;
        frame.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ASSERT_EQ(frame.Width(), 260);
        ASSERT_EQ(frame.Height(), 260);
        const double pixelsPerDegree = PixelFactorOf(s) / 2.0;
        const double north = FrameLatitude(s, row);
        const int y = static_cast<int>((north - bag.Lati) * pixelsPerDegree);
        const int x = static_cast<int>((bag.Longi - FrameLongitude(s, col, row)) * pixelsPerDegree *
                                       std::cos(north * M_PI / 180));
        const uint32_t line = TLandscape::Palette[TLandscape::JobLine];
        EXPECT_EQ(ColorToRGB(frame.Canvas()->Pixel(x, y)),
                  static_cast<uint32_t>(RGB(line >> 16, (line >> 8) & 0xFF, line & 0xFF)))
            << "scale " << s << " pixel " << x << "," << y;
    }
}

// A table named without a drive is a file of the folder the tool runs in.
TEST_F(DemoCardTest, PxdumpReadsATableOfTheCurrentFolder) {
    const TProgramRun run(card.File("BAGS"), PXDUMP_PATH, "--structure BAG.DB");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(run.Output.rfind("Table: " + card.File("BAGS/BAG.DB") + "\n", 0), 0u) << run.Output;
}
