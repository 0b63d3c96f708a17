/*
 * Keeps a list of coverage frames sorted by column, then row, using binary searches for inserts
 * and column lookups. It also converts between pixels and frame indexes. The conversions use floor
 * division, so negative coordinates fall into the frames left of or below zero rather than into
 * frame 0.
 */
#include "display/TCoverageFrames.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t IndexLimit = 32000;

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division truncates toward zero, so this steps down when the signs differ and there is a
    // remainder: -1 / 64 gives -1, and FloorMod(-1, 64) gives 63.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}

bool Before(const TCoverageFrame& f, int32_t column, int32_t row) {
    return f.Column < column || (f.Column == column && f.Row < row);
}

} // namespace

void TCoverageFrames::Put(const TCoverageFrame& frame) {
    const auto at = std::lower_bound(List.begin(), List.end(), frame,
                                     [](const TCoverageFrame& f, const TCoverageFrame& g) {
                                         return Before(f, g.Column, g.Row);
                                     });
    if (at != List.end() && at->Column == frame.Column && at->Row == frame.Row)
        *at = frame;
    else
        List.insert(at, frame);
}

size_t TCoverageFrames::FirstOfColumn(int32_t column) const {
    const auto at =
        std::lower_bound(List.begin(), List.end(), column,
                         [](const TCoverageFrame& f, int32_t c) { return f.Column < c; });
    if (at == List.end() || at->Column != column)
        return List.size();
    return static_cast<size_t>(at - List.begin());
}

TPixelPair TCoverageFrames::FrameIndexOfPixel(int32_t x, int32_t y) {
    const int64_t column = FloorDiv(x, TCoverageFrame::Size);
    // A frame row covers y from 64r + 1 to 64(r + 1): y = 64 is row 0 and y = 65 is row 1, so a
    // PixelOfFrame result maps back to its own frame.
    const int64_t row = y == 0 ? -1 : FloorDiv(int64_t{y} - 1, TCoverageFrame::Size);
    // The 32000 limit keeps the indexes within the int16_t Column and Row of a frame.
    if (std::llabs(column) > IndexLimit || std::llabs(row) > IndexLimit)
        return {0, 0};
    return {static_cast<int32_t>(column), static_cast<int32_t>(row)};
}

TPixelPair TCoverageFrames::PixelOfFrame(int32_t column, int32_t row) {
    return {TCoverageFrame::Size * column, TCoverageFrame::Size * (row + 1)};
}

TSwathLocation TCoverageFrames::LocateSwath(const TPixelScale& grid, int32_t swath) {
    const int32_t pixel = grid.CellToPixel(swath);
    const auto inFrame = static_cast<int>(FloorMod(pixel, TCoverageFrame::Size));
    TSwathLocation location;
    location.FrameColumn = static_cast<int32_t>(FloorDiv(pixel, TCoverageFrame::Size));
    location.ByteColumn = inFrame / 8;
    location.Mask = static_cast<uint8_t>(0x80 >> (inFrame % 8));
    return location;
}
