#pragma once

#include "core/TPixelScale.h"

#include <array>
#include <cstdint>
#include <vector>

// One 64 x 64 frame of the spray coverage plane: a bit per pixel, 8 bytes per
// row, rows from the top, bit masks 0x80 down to 0x01 from the left. Frame
// (column c, row r) spans x from 64c and y from 64r upwards; y grows upwards
// along the swaths. The flags mark frames that are wholly covered or wholly
// empty, whose bits need not be read.
struct TCoverageFrame {
    static constexpr int Size = 64;
    static constexpr int RowBytes = Size / 8;

    int16_t Column = 0;
    int16_t Row = 0;
    bool Covered = false;
    bool Empty = false;
    std::array<uint8_t, Size * RowBytes> Bits{};

    // Row k counted from the bottom of the frame (0 to 63).
    bool BitFromBottom(int k, int byteColumn, uint8_t mask) const {
        return (Bits[(Size - 1 - k) * RowBytes + byteColumn] & mask) != 0;
    }
    // Positions along a swath where the frame starts and where the next row starts.
    int32_t Bottom() const { return Size * Row; }
    int32_t Top() const { return Size * (Row + 1); }
};

// Where a swath lies in the frames: the frame column and, inside a frame, the
// byte of a row and the bit in it.
struct TSwathLocation {
    int32_t FrameColumn = 0;
    int ByteColumn = 0;
    uint8_t Mask = 0x80;
};

// The frames of one coverage view, kept in order of column, then row.
class TCoverageFrames {
public:
    const std::vector<TCoverageFrame>& Frames() const { return List; }
    bool Empty() const { return List.empty(); }
    void Clear() { List.clear(); }
    // Adds a frame in its place; a frame already there is replaced.
    void Put(const TCoverageFrame& frame);
    // Index of the first frame of a column; Frames().size() when none.
    size_t FirstOfColumn(int32_t column) const;

    // The frame holding pixel (x, y): column floor(x / 64), row -1 for y = 0,
    // else floor((y - 1) / 64); (0, 0) when either is beyond 32000 in size.
    static TPixelPair FrameIndexOfPixel(int32_t x, int32_t y);
    // The pixel a frame is placed at: (64c, 64(r + 1)).
    static TPixelPair PixelOfFrame(int32_t column, int32_t row);
    // The swath's pixel column in the cell grid, as a frame column and bit.
    static TSwathLocation LocateSwath(const TPixelScale& grid, int32_t swath);

private:
    std::vector<TCoverageFrame> List;
};
