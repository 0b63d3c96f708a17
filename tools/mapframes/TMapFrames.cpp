/*
 * Draws a synthetic landscape around a job and stores it as RLE-coded bitmap frames in the map
 * folder's frames.db. The constructor finds the bags' bounding box, widens it by a margin in
 * metres, and builds a TLandscape in metres about the box's centre. Write walks each frame index
 * from first to last and takes that index's scale. It covers the box with that scale's grid of
 * frames, renders each frame with FrameBitmap, and inserts or updates the frame's row.
 */
#include "tools/mapframes/TMapFrames.h"

#include "display/FrameGrid.h"
#include "display/RleCode.h"
#include "platform/paradox/TTable.h"
#include "tools/common/HostPath.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace {

constexpr double MetresPerDegree = 111195.0;
constexpr int FramePixels = 260;

double CosDegrees(double degrees) {
    return std::cos(degrees * std::numbers::pi / 180);
}

} // namespace

// Each LineID becomes one TLine. Its East is the easting of the line's first bag, while South and
// North span the northings of all its bags; later bags do not move East. The std::map keeps the
// lines in LineID order.
TLandscape TMapFrames::LandscapeOf(const std::vector<TBagPosition>& bags, double lati,
                                   double longi) {
    const double perDegreeEast = MetresPerDegree * CosDegrees(lati);
    std::map<int32_t, TLandscape::TLine> lines;
    for (const TBagPosition& bag : bags) {
        const double east = (bag.Longi - longi) * perDegreeEast;
        const double north = (bag.Lati - lati) * MetresPerDegree;
        auto [it, added] = lines.try_emplace(bag.LineID, TLandscape::TLine{east, north, north});
        it->second.South = std::min(it->second.South, north);
        it->second.North = std::max(it->second.North, north);
    }
    std::vector<TLandscape::TLine> list;
    for (const auto& [id, line] : lines)
        list.push_back(line);
    return TLandscape(std::move(list));
}

// Landscape is first built with no lines, because TLandscape has no default constructor; it is
// replaced once the centre is known.
TMapFrames::TMapFrames(const std::vector<TBagPosition>& bags, double marginMetres) : Landscape({}) {
    if (bags.empty())
        throw std::invalid_argument("the job has no bags to draw a map around");
    auto [south, north] = std::minmax_element(bags.begin(), bags.end(),
                                              [](auto& a, auto& b) { return a.Lati < b.Lati; });
    auto [west, east] = std::minmax_element(bags.begin(), bags.end(),
                                            [](auto& a, auto& b) { return a.Longi < b.Longi; });
    CentreLati = (south->Lati + north->Lati) / 2;
    CentreLongi = (west->Longi + east->Longi) / 2;
    const double marginLati = marginMetres / MetresPerDegree;
    // A margin in metres spans more degrees of longitude away from the equator. Example: at 60
    // degrees latitude, 100 m is about 0.0009 degrees north but 0.0018 degrees east.
    const double marginLongi = marginLati / CosDegrees(CentreLati);
    South = south->Lati - marginLati;
    North = north->Lati + marginLati;
    West = west->Longi - marginLongi;
    East = east->Longi + marginLongi;
    Landscape = LandscapeOf(bags, CentreLati, CentreLongi);
}

std::string TMapFrames::FrameBitmap(int32_t scale, int32_t latIndex, int32_t longIndex) const {
    // Half the scale's pixel factor is used as pixels per degree of latitude.
    const double pixelsPerDegree = PixelFactorOf(scale) / 2.0;
    const double north = FrameLatitude(scale, latIndex);
    const double west = FrameLongitude(scale, longIndex, latIndex);
    // Longitude pixels are narrowed by the cosine of the frame's north edge, while metres east use
    // the centre latitude, matching LandscapeOf.
    const double cosRow = CosDegrees(north);
    const double perDegreeEast = MetresPerDegree * CosDegrees(CentreLati);
    // Measured north-south, this is what keeps thin features at least a pixel wide.
    const double metresPerPixel = MetresPerDegree / pixelsPerDegree;
    QImage image(FramePixels, FramePixels, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (uint32_t rgb : TLandscape::Palette)
        colours.push_back(qRgb(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    image.setColorTable(colours);
    for (int y = 0; y < FramePixels; ++y) {
        // Each pixel samples its centre (+0.5); rows go south from the frame's north edge and
        // columns go east from its west edge.
        const double lati = north - (y + 0.5) / pixelsPerDegree;
        uchar* row = image.scanLine(y);
        for (int x = 0; x < FramePixels; ++x) {
            const double longi = west + (x + 0.5) / (pixelsPerDegree * cosRow);
            // The TColour value is stored directly as the pixel's index, because the colour table
            // was filled in TColour order.
            row[x] = Landscape.At((longi - CentreLongi) * perDegreeEast,
                                  (lati - CentreLati) * MetresPerDegree, metresPerPixel);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding into a QBuffer leaves the whole BMP file in memory, ready to be RLE-coded.
    if (!image.save(&buffer, "BMP"))
        throw std::runtime_error("a map frame could not be made a bitmap");
    return bytes.toStdString();
}

int TMapFrames::Write(const std::string& mapFolder, int first, int last) const {
    TTable table(nullptr);
    table.SetTableName(JoinPath(mapFolder, "frames.db"));
    // The table is held exclusively for the whole run.
    table.SetExclusive(true);
    table.Open();
    int written = 0;
    for (int index = first; index <= last; ++index) {
        const int32_t s = FrameScaleOf(index);
        // The index ranges come from the box edges at each scale. FrameLongIndex takes the row as
        // well, so each row has its own column range.
        for (int32_t i = FrameLatIndex(s, South); i <= FrameLatIndex(s, North); ++i) {
            for (int32_t j = FrameLongIndex(s, i, West); j <= FrameLongIndex(s, i, East); ++j) {
                const std::string bitmap = FrameBitmap(s, i, j);
                std::istringstream in(bitmap);
                std::ostringstream coded;
                int32_t sum = 0;
                RleCode(coded, in, static_cast<int32_t>(bitmap.size()), false, sum);
                // An existing row with the same scale and indices is edited instead of appended,
                // so running Write again replaces frames rather than duplicating them.
                if (table.Locate("scale;LatIndex;LongIndex", {s, i, j}))
                    table.Edit();
                else
                    table.Append();
                table.FieldByName("scale").SetAsInteger(s);
                table.FieldByName("LatIndex").SetAsInteger(i);
                table.FieldByName("LongIndex").SetAsInteger(j);
                // The RLE-coded frame is stored, not the raw bitmap, and IsRLE is set to match.
                table.FieldByName("Frame").SetAsString(coded.str());
                table.FieldByName("IsRLE").SetAsBoolean(true);
                table.Post();
                // Counts every frame posted, whether it is new or replaced.
                ++written;
            }
        }
    }
    table.FlushBuffers();
    table.Close();
    return written;
}
